// tocsinet-sampledb URL [ROWS]: creates the demonstration tables in the database the URL names, and with ROWS the
// table "generated" of that many records.
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SampleDatabase.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool sized = args.size() == 3;
    const int rows = sized ? args[2].toInt(&sized) : 0;
    if ((args.size() != 2 && !sized) || rows < 0) {
        std::fprintf(stderr, "Usage: tocsinet-sampledb sqlite:FILE | postgresql://USER@HOST/DATABASE [ROWS]\n");
        return 2;
    }
    try {
        TConnection connection(args[1]);
        CreateSampleDatabase(connection);
        if (sized) {
            CreateGeneratedTable(connection, rows);
            std::printf("Created %d generated records\n", rows);
        }
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    std::printf("Created %d cities and %d customers in %s\n", SampleCityCount, SampleCustomerCount,
                qPrintable(args[1]));
    return 0;
}
