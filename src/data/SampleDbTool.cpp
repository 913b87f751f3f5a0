// tocsinet-sampledb URL: creates the demonstration tables in the database the URL names.
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SampleDatabase.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "Usage: tocsinet-sampledb sqlite:FILE | postgresql://USER@HOST/DATABASE\n");
        return 2;
    }
    try {
        TConnection connection(args[1]);
        CreateSampleDatabase(connection);
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    std::printf("Created %d cities and %d customers in %s\n", SampleCityCount, SampleCustomerCount,
                qPrintable(args[1]));
    return 0;
}
