// The history store's costs: one pass of many rows, the file's size after long synthetic
// histories, reading a year of one site into the Details figures, and the memory an open
// history takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "history/history_store.h"
#include "history_simulation.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

bool Smoke() {
    const char* smoke = std::getenv("ORVALIS_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1";
}

double FileMiB(const fs::path& file) {
    std::error_code ignored;
    double bytes = static_cast<double>(fs::file_size(file, ignored));
    const auto wal = fs::file_size(file.string() + "-wal", ignored);
    if (!ignored) {
        bytes += static_cast<double>(wal);
    }
    return bytes / (1024.0 * 1024.0);
}

void BM_RecordPass(benchmark::State& state) {
    const int rows = Smoke() ? 100 : 10000;
    test::TempDir dir;
    HistoryStore store;
    store.Open((dir.Path() / "history.sqlite").string());
    Simulation simulation(rows);
    std::int64_t time = kStart;
    // A day of history first, so the pass lands in a file of some size.
    Simulate(store, simulation, 600, 1);
    time += kDay;
    std::vector<PassRecord> passes;
    for (int i = 0; i < 5; ++i) {
        passes.push_back(simulation.Pass(time + i * 600));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        PassRecord& pass = passes[next++ % passes.size()];
        for (CheckRecord& check : pass.checks) {
            check.time += 3000;
        }
        pass.time += 3000;
        if (!store.RecordPass(pass).ok) {
            state.SkipWithError("recording failed");
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RecordPass)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 3 : 30);

// The prune after a pass once an hour is complete: the hour of 10,000 sites is packed.
void BM_PruneAfterTheHour(benchmark::State& state) {
    const int rows = Smoke() ? 100 : 10000;
    for (auto _ : state) {
        state.PauseTiming();
        test::TempDir dir;
        HistoryStore store;
        store.Open((dir.Path() / "history.sqlite").string());
        Simulation simulation(rows);
        for (std::int64_t time = kStart; time < kStart + 3600; time += 600) {
            store.RecordPass(simulation.Pass(time));
        }
        state.ResumeTiming();
        const PruneOutcome pruned = store.Prune(kStart + 3600, std::chrono::seconds(60));
        if (!pruned.ok || !pruned.finished) {
            state.SkipWithError("pruning failed");
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PruneAfterTheHour)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 1 : 3);

// 100 sites every minute for a year (a few days under smoke), through the program's road.
void BM_SizeOf100SitesEveryMinute(benchmark::State& state) {
    const std::int64_t days = Smoke() ? 2 : 365;
    for (auto _ : state) {
        test::TempDir dir;
        const fs::path file = dir.Path() / "history.sqlite";
        HistoryStore store;
        store.Open(file.string());
        Simulation simulation(100);
        Simulate(store, simulation, 60, days);
        store.Close();
        state.counters["MiB"] = FileMiB(file);
        state.counters["days"] = static_cast<double>(days);
    }
}
BENCHMARK(BM_SizeOf100SitesEveryMinute)->Unit(benchmark::kSecond)->Iterations(1);

// 10,000 sites every 10 minutes: a few days simulated, the 90 days' size computed from the
// growth per day (the single checks are all kept for 90 days, so the growth is steady).
void BM_SizeOf10000SitesEvery10Minutes(benchmark::State& state) {
    const int sites = Smoke() ? 100 : 10000;
    const std::int64_t days = Smoke() ? 2 : 4;
    for (auto _ : state) {
        test::TempDir dir;
        const fs::path file = dir.Path() / "history.sqlite";
        HistoryStore store;
        store.Open(file.string());
        Simulation simulation(sites);
        Simulate(store, simulation, 600, 1);
        store.Close();
        const double firstDay = FileMiB(file);
        store.Open(file.string());
        Simulate(store, simulation, 600, days - 1, kStart + kDay);
        store.Close();
        const double perDay = (FileMiB(file) - firstDay) / static_cast<double>(days - 1);
        state.counters["MiB_per_day"] = perDay;
        state.counters["MiB_90_days"] = firstDay + perDay * 89;
    }
}
BENCHMARK(BM_SizeOf10000SitesEvery10Minutes)->Unit(benchmark::kSecond)->Iterations(1);

// Everything the Details window shows for one site with a year of minute checks.
void BM_DetailsOfAYear(benchmark::State& state) {
    const std::int64_t days = Smoke() ? 2 : 365;
    test::TempDir dir;
    HistoryStore store;
    store.Open((dir.Path() / "history.sqlite").string());
    Simulation simulation(1);
    Simulate(store, simulation, 60, days);
    const std::int64_t now = kStart + days * kDay;
    const std::string& site = simulation.Address(0);
    std::size_t points = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.LastCheck(site));
        benchmark::DoNotOptimize(store.LastCertificate(site));
        for (std::int64_t span : {kDay, 7 * kDay, 30 * kDay, 365 * kDay}) {
            benchmark::DoNotOptimize(store.UptimeOf(site, now - span, now));
        }
        const ResponseTimes times = store.ResponseTimesOf(site, now - 365 * kDay, now);
        points = times.points.size() + times.hours.size();
        benchmark::DoNotOptimize(store.Outages(site, now - 365 * kDay, now));
    }
    state.counters["points_and_hours"] = static_cast<double>(points);
}
BENCHMARK(BM_DetailsOfAYear)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 2 : 10);

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The resident memory an open history adds: a year of 1,000 sites checked every 10 minutes,
// opened, one pass kept and pruned, and one site's Details figures read.
void BM_MemoryOfAnOpenHistory(benchmark::State& state) {
    const int sites = 1000;
    const std::int64_t days = Smoke() ? 1 : 365;
    test::TempDir dir;
    const fs::path file = dir.Path() / "history.sqlite";
    Simulation simulation(sites);
    {
        HistoryStore store;
        store.Open(file.string());
        Simulate(store, simulation, 600, days);
    }
    const std::int64_t now = kStart + days * kDay;
    for (auto _ : state) {
        const PassRecord pass = simulation.Pass(now);
        malloc_trim(0);
        const double before = ResidentMiB();
        {
            HistoryStore store;
            store.Open(file.string());
            store.RecordPass(pass);
            store.Prune(now, std::chrono::milliseconds(50));
            const std::string& site = simulation.Address(0);
            benchmark::DoNotOptimize(store.UptimeOf(site, now - 365 * kDay, now));
            benchmark::DoNotOptimize(store.ResponseTimesOf(site, now - 365 * kDay, now));
            benchmark::DoNotOptimize(store.Outages(site, now - 365 * kDay, now));
            state.counters["added_MiB"] = ResidentMiB() - before;
        }
        state.counters["MiB_of_file"] = FileMiB(file);
    }
    state.counters["sites"] = sites;
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(BM_MemoryOfAnOpenHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orvalis
