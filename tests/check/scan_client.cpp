// One PC of a shared list, for the tests that run several at once: in the data folder given,
// opens the check-list core (the settings there name the server), scans the numbers
// FIRST..FIRST+COUNT-1 as fast as it can, then waits until none of them waits for the server.
//
//   check_scan_client DATA_FOLDER FIRST COUNT
// Exit code 0 when every scan is on the server; prints one line per scan that had to be
// repeated because the server refused it for the moment.
#include "ScriptedInteraction.h"

#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "data/TDM.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: check_scan_client DATA_FOLDER FIRST COUNT\n");
        return 2;
    }
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);

    ScriptedInteraction script; // answers the alerts; nobody reads them
    TDM dm;
    DM = &dm;
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    CheckList list(dm);
    openAndWait(list);
    if (!serverOf(list))
        return 3;
    for (int n = first; n < first + count; ++n) {
        // As the librarian does: Enter again on a scan that was not recorded.
        for (int attempt = 0;; ++attempt) {
            const ScanOutcome outcome = list.scan(QString::number(n));
            if (outcome.recorded)
                break;
            std::printf("repeat %d: %s\n", n, qPrintable(outcome.error));
            if (attempt == 100)
                return 4;
            QThread::msleep(50);
        }
        script.clear();
    }
    QDeadlineTimer deadline(180000);
    while (list.waiting() > 0 && !deadline.hasExpired()) {
        QThread::msleep(100);
        followOnce(list);
    }
    const int left = list.waiting();
    list.close();
    DM = nullptr;
    std::printf("waiting %d\n", left);
    return left == 0 ? 0 : 5;
}
