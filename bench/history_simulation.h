#pragma once
// Synthetic check histories for the benchmarks: many sites checked again and again, through the
// same road the program takes (a pass, then a bounded prune).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace orvalis {

inline constexpr std::int64_t kStart = 1'800'000'000;
inline constexpr std::int64_t kDay = 86400;

inline std::string OkAt(std::int64_t time) {
    char text[16];
    const std::int64_t s = time % kDay;
    std::snprintf(text, sizeof text, "OK %02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return text;
}

// Passes of `sites` sites that mostly answer in 80-400 ms, fail now and then and sometimes
// change size; a site in 200 is down for a while every day.
class Simulation {
   public:
    explicit Simulation(int sites) : sites_(sites), statuses_(sites) {
        for (int i = 0; i < sites; ++i) {
            addresses_.push_back("https://www.site-" + std::to_string(i) + ".example.test/");
        }
    }

    PassRecord Pass(std::int64_t time) {
        PassRecord pass;
        pass.time = time;
        pass.checks.reserve(static_cast<std::size_t>(sites_));
        for (int i = 0; i < sites_; ++i) {
            CheckRecord check;
            check.address = addresses_[static_cast<std::size_t>(i)];
            check.time = time;
            const bool down = (i % 200 == 7 && time % kDay < 1200) || random_() % 1000 == 0;
            check.verdict = down ? CheckVerdict::Failed : CheckVerdict::Unchanged;
            check.status = down ? "No Connection" : OkAt(time);
            check.httpCode = down ? 0 : 200;
            check.totalMs = down ? 0 : 80 + static_cast<int>(random_() % 320);
            check.firstByteMs = check.totalMs / 3;
            check.finalAddress = down ? "" : check.address;
            check.bytes = down ? 0 : 20000 + (random_() % 10 == 0 ? random_() % 100 : 0);
            if (!down) {
                check.certificateExpiry = kStart + 200 * kDay;
            }
            std::string& before = statuses_[static_cast<std::size_t>(i)];
            if (down != (before == "No Connection")) {
                pass.events.push_back({check.address, 0, before, check.status});
            }
            before = check.status;
            pass.checks.push_back(std::move(check));
        }
        return pass;
    }

    const std::string& Address(int site) const {
        return addresses_[static_cast<std::size_t>(site)];
    }

   private:
    int sites_;
    std::vector<std::string> addresses_;
    std::vector<std::string> statuses_;
    std::mt19937 random_{42};
};

// Runs the program's road for `days`: a pass every `interval`, then a bounded prune.
inline void Simulate(HistoryStore& store, Simulation& simulation, std::int64_t interval,
                     std::int64_t days, std::int64_t start = kStart) {
    for (std::int64_t time = start; time < start + days * kDay; time += interval) {
        store.RecordPass(simulation.Pass(time));
        store.Prune(time, std::chrono::milliseconds(50));
    }
}

}  // namespace orvalis
