// Writes passes into a history file, for the tests that kill it or starve it of disk space.
//
//   history_writer PATH PASSES ROWS   opens PATH, records PASSES passes (-1: until killed) of
//                                     ROWS checks each, printing "open ok" or "open failed: ..."
//                                     and then "recorded N" or "failed N: ..." per pass; a finite
//                                     run ends with "integrity <PRAGMA integrity_check>" and
//                                     "stored A B": the passes stored of the first and last site
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/history_store.h"
#include "history/sqlite_db.h"

namespace {

constexpr std::int64_t kFirstPass = 1'800'000'000;

orvalis::PassRecord PassOf(long number, int rows) {
    orvalis::PassRecord pass;
    pass.time = kFirstPass + number * 60;
    for (int row = 0; row < rows; ++row) {
        orvalis::CheckRecord check;
        check.address = "https://site-" + std::to_string(row) + ".test/";
        check.time = pass.time;
        check.status = "OK 12:00:00";
        check.httpCode = 200;
        check.totalMs = 100 + row % 50;
        check.firstByteMs = 30;
        // A different final address each time keeps the file growing quickly.
        check.finalAddress =
            check.address + "?pass=" + std::to_string(number) + std::string(200, 'x');
        check.bytes = 1000 + number;
        pass.checks.push_back(check);
    }
    pass.events.push_back({"https://site-0.test/", 0, "No Connection", "OK 12:00:00"});
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_writer PATH PASSES ROWS\n");
        return 64;
    }
    const std::string path = argv[1];
    const long passes = std::atol(argv[2]);
    const int rows = std::atoi(argv[3]);
    orvalis::HistoryStore store;
    const orvalis::HistoryOutcome opened = store.Open(path);
    std::printf(opened.ok ? "open ok\n" : "open failed: %s\n", opened.error.c_str());
    std::fflush(stdout);
    for (long number = 1; passes < 0 || number <= passes; ++number) {
        const orvalis::HistoryOutcome recorded = store.RecordPass(PassOf(number, rows));
        if (recorded.ok) {
            std::printf("recorded %ld\n", number);
        } else {
            std::printf("failed %ld: %s\n", number, recorded.error.c_str());
        }
        std::fflush(stdout);
    }
    store.Close();
    orvalis::SqliteConnection check;
    if (!check.Open(path, true)) {
        std::printf("integrity cannot open: %s\n", check.Error().c_str());
        return 0;
    }
    orvalis::SqliteStatement integrity(check, "PRAGMA integrity_check");
    std::printf("integrity %s\n",
                integrity.Step() ? integrity.Text(0).c_str() : check.Error().c_str());
    // How many passes the first and the last site have stored.
    check.Close();
    orvalis::HistoryStore reread;
    if (reread.Open(path).ok) {
        const std::int64_t end = kFirstPass + (passes + 1) * 60;
        std::printf(
            "stored %zu %zu\n", reread.Checks("https://site-0.test/", 0, end).size(),
            reread.Checks("https://site-" + std::to_string(rows - 1) + ".test/", 0, end).size());
    }
    return 0;
}
