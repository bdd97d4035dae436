/*
 * Runs one checking pass without a window, through the same SiteChecker and StatusUpdates the
 * window uses, but with a tray that drops every alert and a window that always counts as shown. A
 * wrapped page probe records each fetch's measures in a MeasureBook keyed by address. Afterwards
 * each row's status, reason and its address's latest measures become one SiteCheck, and the rows'
 * outcomes give the exit code.
 */
#include "shell/one_pass.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "engine/alert_tray.h"
#include "engine/down_lists.h"
#include "engine/main_window_port.h"
#include "engine/site_checker.h"
#include "engine/site_status.h"
#include "engine/status_updates.h"

namespace orvalis {
namespace {

// Nobody watches a single pass: alerts go nowhere. The window counts as shown, so the status
// updates raise no popups and flash nothing.
class SilentTray : public AlertTray {
   public:
    bool ShowAlertPopup(const std::string&, const std::string&, int, bool) override {
        return false;
    }
    void WithdrawAlertPopup(const std::string&) override {}
    void SignalEvent(TrayEvent) override {}
    void WarnCertificate(const std::string&, int) override {}
};

class NoWindow : public MainWindowPort {
   public:
    bool IsMainWindowVisible() override { return true; }
    void RequestAlertMail() override {}
};

// The measures of each address's latest fetch, from whichever worker made it.
class MeasureBook {
   public:
    void Note(const std::string& address, const ProbeMeasures& measures) {
        std::lock_guard lock(mutex_);
        // A second fetch of the same address replaces the first one's measures, so only the latest
        // is kept.
        latest_[address] = measures;
    }
    ProbeMeasures Of(const std::string& address) const {
        std::lock_guard lock(mutex_);
        const auto found = latest_.find(address);
        return found == latest_.end() ? ProbeMeasures{} : found->second;
    }

   private:
    mutable std::mutex mutex_;
    std::map<std::string, ProbeMeasures> latest_;
};

}  // namespace

SiteOutcome OutcomeOfStatus(const std::string& status) {
    // WAS DOWN counts as OK because the page answered again; any status not matched here, the
    // empty one included, falls through to NoConnection.
    if (IsOkStatus(status) || status == kStatusWasDown) {
        return SiteOutcome::Ok;
    }
    if (status == kStatusChanged) {
        return SiteOutcome::Changed;
    }
    if (status == kStatusPageNotFound || status == kStatusServerDown) {
        return SiteOutcome::Failed;
    }
    return SiteOutcome::NoConnection;
}

OnePassReport RunOnePass(const SharedSettings& settings, SiteList& sites, OnePassPorts ports) {
    const auto started = std::chrono::steady_clock::now();
    SilentTray tray;
    NoWindow window;
    DownLists downLists;
    StatusUpdates updates(sites, tray, window, settings, downLists, ports.clock);
    std::atomic<bool> savingSites{false};
    MeasureBook book;

    // The probe as the checker uses it, noting what each fetch measured on the way.
    CheckerNetwork network = ports.network;
    // The lambda keeps its own copy of the original probe, so replacing network.probePage does not
    // make it call itself.
    network.probePage = [&book, probe = ports.network.probePage](const std::string& address,
                                                                 FingerprintWords& words,
                                                                 const ProbeContext& context) {
        ProbeMeasures measures;
        ProbeContext measured = context;
        // Measures always go to a local record, even when the caller passed none, so the book
        // learns of every fetch; a caller's own pointer still gets a copy.
        measured.measures = &measures;
        const ProbeResult result = probe(address, words, measured);
        book.Note(address, measures);
        if (context.measures != nullptr) {
            *context.measures = measures;
        }
        return result;
    };
    // Decided once before the pass: when offline, no checker is built and no row is fetched.
    const bool connected = network.isConnected();
    if (connected) {
        // The checker gets an empty saveSites and a savingSites flag that no other part shares.
        SiteChecker checker(CheckerPorts{
            .list = sites,
            .settings = settings,
            .updates = updates,
            .downLists = downLists,
            .window = window,
            .clock = ports.clock,
            .saveSites = {},
            .savingSites = savingSites,
            .network = network,
            .referenceSites = ports.referenceSites,
        });
        checker.RunPass();
    }

    OnePassReport report;
    for (int row = 0; row < sites.CountRows(); ++row) {
        const SiteEntry entry = sites.CopyRow(row);
        SiteCheck check;
        check.address = entry.address;
        check.status = entry.status;
        check.reason = entry.reason;
        check.checked = connected;
        // Offline, every row reports NoConnection whatever status it kept from before.
        check.outcome = connected ? OutcomeOfStatus(entry.status) : SiteOutcome::NoConnection;
        // Rows that share an address get the same measures, those of the latest fetch of that
        // address.
        check.measures = book.Of(entry.address);
        report.sites.push_back(std::move(check));
    }
    std::vector<SiteOutcome> outcomes;
    for (const SiteCheck& check : report.sites) {
        outcomes.push_back(check.outcome);
    }
    report.exitCode = ExitCodeForOutcomes(outcomes);
    report.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // The duration comes from the steady clock, but finishedAt comes from the injected clock, so a
    // test clock sets the reported end time.
    report.finishedAt = ports.clock.Now();
    return report;
}

}  // namespace orvalis
