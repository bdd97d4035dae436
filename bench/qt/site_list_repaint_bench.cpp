// What a status change costs the site list on screen: for a list of 1,000 and of 10,000 rows
// with one status changing every 10 ms, the time from the change until the list has repainted,
// and how much of it was repainted. The time is split into the list hearing of the change
// (us_notify) and the event loop's repaint (us_paint). Rows in view must cost one row's repaint,
// rows out of view nothing, however long the list. The plain QTreeView the list is built on runs
// alongside for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/site_entry.h"
#include "shell/qt/site_list_view.h"
#include "shell/qt/site_table_model.h"

namespace orvalis {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kChangeEvery = std::chrono::milliseconds(10);

int ChangeCount() {
    const char* smoke = std::getenv("ORVALIS_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1" ? 20 : 500;
}

// Counts the repaints of a widget and the pixels they cover.
class PaintMeter : public QObject {
   public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                pixels += static_cast<long>(rect.width()) * rect.height();
            }
        }
        return false;
    }
    long paints = 0;
    long pixels = 0;
};

// Shows the list as the main window sets it up: its size, font and columns. False (and the
// benchmark skipped) when it never showed.
bool Show(QTreeView& view, SiteTableModel& sites, benchmark::State& state) {
    view.setModel(&sites);
    view.resize(746, 520);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QFont font("Tahoma");
    font.setPixelSize(12);
    view.setFont(font);
    QHeaderView* header = view.header();
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(false);
    header->resizeSection(kColumnAddress, 470);
    header->resizeSection(kColumnNumber, 1);
    header->resizeSection(kColumnStatus, 140);
    header->moveSection(header->visualIndex(kColumnNumber), 0);
    view.show();
    if (QTest::qWaitForWindowExposed(&view)) {
        return true;
    }
    state.SkipWithError("the list was not shown");
    return false;
}

enum Where { kInView = 0, kOutOfView = 1 };

template <class View>
void BM_StatusChange(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    const Where where = static_cast<Where>(state.range(1));
    SiteTableModel sites;
    for (int row = 0; row < rowCount; ++row) {
        sites.InsertRow(row, "http://site" + std::to_string(row) + ".example.com/");
        sites.SetRowText(row, kColumnNumber, std::to_string(row + 1));
    }
    View view;
    if (!Show(view, sites, state)) {
        return;
    }
    QTest::qWait(100);
    const int inView = view.indexAt(QPoint(0, view.viewport()->height() - 1)).row();
    view.selectionModel()->select(sites.index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    PaintMeter meter;
    view.viewport()->installEventFilter(&meter);
    // A few changes first, so that fonts and caches are warm when the count starts.
    for (int row = 0; row <= inView; ++row) {
        sites.SetRowText(row, kColumnStatus, "WAS DOWN");
    }
    QTest::qWait(20);
    meter.paints = meter.pixels = 0;

    const int changes = ChangeCount();
    Clock::duration notifying{}, painting{};
    for (auto _ : state) {
        for (int change = 0; change < changes; ++change) {
            // In view: the rows on screen in turn. Out of view: rows spread over the rest.
            const int row = where == kInView
                                ? change % (inView + 1)
                                : inView + 1 + (change * 7919) % (rowCount - inView - 1);
            const auto start = Clock::now();
            sites.SetRowText(row, kColumnStatus, "OK " + std::to_string(change));
            sites.FlushChanges();  // what the model's queued flush does: the list hears of it
            const auto notified = Clock::now();
            for (int round = 0; round < 2; ++round) {
                QCoreApplication::processEvents();
            }
            const auto painted = Clock::now();
            notifying += notified - start;
            painting += painted - notified;
            std::this_thread::sleep_until(start + kChangeEvery);
        }
        state.SetIterationTime(std::chrono::duration<double>(notifying + painting).count());
    }
    auto perChange = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / changes;
    };
    state.counters["us_per_change"] = perChange(notifying + painting);
    state.counters["us_notify"] = perChange(notifying);
    state.counters["us_paint"] = perChange(painting);
    state.counters["paints_per_change"] = static_cast<double>(meter.paints) / changes;
    state.counters["pixels_per_change"] = static_cast<double>(meter.pixels) / changes;
    state.counters["rows_in_view"] = inView + 1;
}

// The list's own share, on its own: hearing of one change to a row out of view, with no event
// loop around it, for lists of 1,000 to 100,000 rows.
template <class View>
void BM_ChangeNotice(benchmark::State& state) {
    const int rowCount = static_cast<int>(state.range(0));
    SiteTableModel sites;
    for (int row = 0; row < rowCount; ++row) {
        sites.InsertRow(row, "http://example.com/");
    }
    View view;
    if (!Show(view, sites, state)) {
        return;
    }
    QTest::qWait(50);
    long change = 0;
    for (auto _ : state) {
        const int row = 100 + static_cast<int>((change * 7919) % (rowCount - 100));
        emit sites.dataChanged(sites.index(row, 0), sites.index(row, 2));
        ++change;
    }
    QCoreApplication::processEvents();
}

void Register() {
    for (const char* name : {"SiteListView", "QTreeView"}) {
        const bool ours = std::string(name) == "SiteListView";
        auto* run = benchmark::RegisterBenchmark(
            (std::string("BM_StatusChange<") + name + ">").c_str(),
            ours ? BM_StatusChange<SiteListView> : BM_StatusChange<QTreeView>);
        run->ArgNames({"rows", "out_of_view"})
            ->Args({1000, kInView})
            ->Args({10000, kInView})
            ->Args({1000, kOutOfView})
            ->Args({10000, kOutOfView})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_ChangeNotice<") + name + ">").c_str(),
            ours ? BM_ChangeNotice<SiteListView> : BM_ChangeNotice<QTreeView>)
            ->ArgName("rows")
            ->Arg(1000)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    orvalis::Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
