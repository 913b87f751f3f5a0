// tocsinet-sampledb URL [ROWS]: creates the demonstration tables in the database the URL names, and with ROWS the
// table "generated" of that many records. The password need not be in the URL, where the process list shows it to
// every user of the machine: libpq takes it from PGPASSWORD or the password file (~/.pgpass) instead.
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/DatabaseUrl.h"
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
        std::fprintf(stderr, "Usage: tocsinet-sampledb sqlite:FILE | postgresql://USER@HOST/DATABASE [ROWS]\n"
                             "The PostgreSQL password is read from PGPASSWORD or ~/.pgpass; one written in the URL "
                             "can be seen by other users.\n");
        return 2;
    }
    QString shown;
    try {
        const TDatabaseUrl url = TDatabaseUrl::Parse(args[1]);
        shown = url.WithoutPassword();
        if (!url.Password.isEmpty())
            std::fprintf(stderr, "Note: a password written in the URL can be seen by other users of this machine; "
                                 "put it in PGPASSWORD or ~/.pgpass instead\n");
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
    std::printf("Created %d cities and %d customers in %s\n", SampleCityCount, SampleCustomerCount, qPrintable(shown));
    return 0;
}
