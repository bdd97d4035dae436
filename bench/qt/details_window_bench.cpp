// Opening the Details window of a site with a year of minute checks, until it is painted, with
// the chart over the whole year.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <cstdlib>

#include "../history_simulation.h"
#include "shell/qt/details_window.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

// True only when ORVALIS_BENCH_SMOKE is exactly "1"; unset or any other value runs the full year.
bool Smoke() {
    const char* smoke = std::getenv("ORVALIS_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1";
}

void BM_OpenDetailsOfAYear(benchmark::State& state) {
    const std::int64_t days = Smoke() ? 2 : 365;
    test::TempDir dir;
    HistoryStore store;
    store.Open((dir.Path() / "history.sqlite").string());
    Simulation simulation(1);
    // The store is filled once, before the timed loop, so each iteration pays only for building
    // and painting the window.
    Simulate(store, simulation, 60, days);
    // The clock handed to the window reads the end of the simulated span, e.g. kStart plus 365
    // days, so the whole history lies in its past.
    const std::int64_t now = kStart + days * kDay;
    const std::string site = simulation.Address(0);
    const bool wholeYear = state.range(0) == 1;
    for (auto _ : state) {
        // Built inside the loop, so each iteration opens a fresh window; it is destroyed at the
        // end of the iteration.
        DetailsWindow window(
            store, site, [] { return std::string("OK 12:00:00"); }, [now] { return now; });
        if (wholeYear) {
            window.findChild<QComboBox*>("spanChoice")->setCurrentIndex(3);
        }
        // grab() renders the window into a pixmap, which forces the paint being measured;
        // DoNotOptimize keeps the result from being discarded.
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_OpenDetailsOfAYear)
    ->ArgName("whole_year_chart")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Smoke() ? 1 : 10);

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) {
    // Overwrite flag 0: a platform the caller already chose is kept, otherwise windows render
    // without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
