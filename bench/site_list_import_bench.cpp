// Reading a site list of 100,000 entries in each format, against a list that already holds
// 10,000 of them: the import preview must come up without keeping the user waiting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/site_list_export.h"
#include "exchange/site_list_import.h"

namespace {

// Any value turns smoke mode on, even "0".
bool Smoke() { return std::getenv("ORVALIS_BENCH_SMOKE") != nullptr; }

std::size_t Entries() { return Smoke() ? 1000 : 100'000; }

std::vector<orvalis::ExportSite> Sites() {
    std::vector<orvalis::ExportSite> sites;
    for (std::size_t i = 0; i < Entries(); ++i) {
        sites.push_back(
            {"https://site" + std::to_string(i) + ".example/page?id=" + std::to_string(i * 7),
             "OK 12:00:00"});
    }
    return sites;
}

void BM_ImportSiteList(benchmark::State& state) {
    const auto format = static_cast<orvalis::SiteListFormat>(state.range(0));
    const std::vector<orvalis::ExportSite> sites = Sites();
    std::string content;
    std::string error;
    // Formatted once, outside the timed loop; its outcome is not checked here, and a bad round
    // trip shows up in the loop's check below.
    orvalis::FormatSiteList(format, sites, content, error);
    std::vector<std::string> listed;
    // Every tenth address counts as already listed: 100,000 entries give 10,000 listed ones
    // (indices 0, 10, 20, …).
    for (std::size_t i = 0; i < sites.size(); i += 10) {
        listed.push_back(sites[i].address);
    }
    for (auto _ : state) {
        const orvalis::ImportResult result =
            orvalis::ParseSiteList(content, listed, [](std::size_t, std::size_t) { return true; });
        // Listed addresses must still come back, so anything short of every entry is an error and
        // ends the run.
        if (!result.ok || result.entries.size() != sites.size()) {
            state.SkipWithError("the list did not read back whole");
            break;
        }
        benchmark::DoNotOptimize(result.entries.data());
    }
    // Bytes are iterations times the formatted size, so the report reads as throughput of the text
    // itself.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
    state.SetLabel(std::string(orvalis::SiteListFormatName(format)));
}
// Runs the formats cast from 0 to 3, each labelled by SiteListFormatName.
BENCHMARK(BM_ImportSiteList)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
