// The checking thread: the pass, its side-by-side checks, the down list's hand-off, the history and
// the certificate warnings. Long because each step of a pass is kept beside the others it orders.
#include "engine/site_checker.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <system_error>

#include "engine/check_interval.h"
#include "engine/site_status.h"
#include "engine/url_host.h"
#include "platform/thread_start.h"

namespace orvalis {

SiteChecker::SiteChecker(CheckerPorts ports) : ports_(std::move(ports)) {}

SiteChecker::~SiteChecker() {
    RequestStop();
    Join();
}

bool SiteChecker::StartChecker() {
    // Refused before the reset, so a running thread's stop request stays in force.
    if (thread_.joinable()) {
        return false;
    }
    checkerStop_.Reset();
    return StartThread(thread_, checkerFinished_, [this] { Run(); });
}

void SiteChecker::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SiteChecker::Run() {
    std::time_t saveBase = ports_.clock.Now();
    if (ports_.settings.Get().BootStart) {
        ports_.clock.Sleep(kAutorunDelayMs, checkerStop_);
    }
    while (!StopRequested()) {
        if (ports_.network.isConnected()) {
            RunPass();
        } else {
            KeepOfflinePass();
        }
        if (StopRequested()) {
            break;
        }
        HandOff();
        if (StopRequested()) {
            break;
        }
        SaveIfDue(saveBase);
        WaitForNextPass();
    }
}

void SiteChecker::HandOff() {
    if (ports_.downLists.HandOff() && ports_.settings.Get().MailComplete()) {
        ports_.window.RequestAlertMail();
    }
}

void SiteChecker::SaveIfDue(std::time_t& saveBase) {
    const std::time_t now = ports_.clock.Now();
    if (now - saveBase <= kSavePeriodSeconds) {
        return;
    }
    // Claim the flag rather than just set it, so that this save and the close sequence's own
    // save never run at the same time; if the close is saving, try again next cycle.
    bool idle = false;
    if (!ports_.savingSites.compare_exchange_strong(idle, true)) {
        return;
    }
    if (ports_.saveSites) {
        ports_.saveSites();
    }
    saveBase = now;
    ports_.savingSites = false;
}

void SiteChecker::WaitForNextPass() {
    std::int64_t target = kWaitSliceMs;
    std::int64_t waited = 0;
    while (waited < target) {
        if (!ports_.clock.Sleep(kWaitSliceMs, checkerStop_) || StopRequested()) {
            return;
        }
        const AppSettings settings = ports_.settings.Get();
        target = WaitTargetMs(settings.UpdateInterval, settings.UpdateMetric);
        waited += kWaitSliceMs;
    }
}

void SiteChecker::RunPass() {
    references_.Clear();
    BeginPass();
    if (CheckPool* pool = Pool()) {
        RunPassSideBySide(*pool);
    } else {
        RunPassInTurn();
    }
    EndPass();
}

// The pool is made at the first pass and kept; without one (a pool of one, or no threads to be
// had) the rows are checked in turn on the calling thread.
CheckPool* SiteChecker::Pool() {
    if (pool_) {
        return pool_.get();
    }
    if (ports_.fetchesAtOnce <= 1 || poolRefused_) {
        return nullptr;
    }
    try {
        pool_ = std::make_unique<CheckPool>(ports_.fetchesAtOnce, kFetchesPerHost);
    } catch (const std::system_error&) {
        poolRefused_ = true;
    }
    return pool_.get();
}

void SiteChecker::RunPassInTurn() {
    for (int row = 0; !StopRequested() && row < ports_.list.CountRows(); ++row) {
        const RowSnapshot snapshot = ReadRow(row);
        if (snapshot.record && !CheckRow(snapshot)) {
            return;
        }
    }
}

// Each row is read only once a worker is free for it, with the row count read afresh, so the
// pass follows the list's changes as a pass in turn does. The pass ends when every check it
// started is over, however it ended.
void SiteChecker::RunPassSideBySide(CheckPool& pool) {
    for (int row = 0;; ++row) {
        pool.WaitForRoom();
        if (StopRequested() || row >= ports_.list.CountRows()) {
            break;
        }
        RowSnapshot snapshot = ReadRow(row);
        if (!snapshot.record) {
            continue;
        }
        const std::string host = snapshot.host;
        pool.Submit(host, [this, snapshot = std::move(snapshot)] {
            if (!StopRequested()) {
                CheckRow(snapshot);
            }
        });
    }
    pool.WaitUntilIdle();
}

SiteChecker::RowSnapshot SiteChecker::ReadRow(int row) {
    // One read, so the status, address and record all belong to the same row even when the user
    // deletes or inserts rows meanwhile.
    SiteEntry entry = ports_.list.CopyRow(row);
    RowSnapshot snapshot;
    snapshot.status = std::move(entry.status);
    snapshot.address = std::move(entry.address);
    snapshot.record = std::move(entry.fingerprint);
    if (snapshot.record) {
        snapshot.host = HostOfAddress(snapshot.address);
    }
    return snapshot;
}

ProbeResult SiteChecker::Probe(const std::string& address, FingerprintWords& words,
                               std::string& failure, ProbeMeasures& measures) {
    return ports_.network.probePage(
        address, words, ProbeContext{&checkerStop_, &ports_.clock, &failure, &measures});
}

bool SiteChecker::Reachable(const std::string& text) {
    return ports_.network.isReachable(text, ProbeContext{&checkerStop_, &ports_.clock});
}

bool SiteChecker::ReferenceAnswers(const std::string& site) {
    const bool answers =
        references_.Answer(site, ports_.clock.Now(), [&] { return Reachable(site); });
    std::lock_guard lock(passMutex_);
    const auto [entry, first] = referenceAnswers_.try_emplace(site, answers);
    if (!first && !answers) {
        entry->second = false;
    }
    return answers;
}

// Checks one row; false when a stop request ended the check (the row is then left unchanged).
bool SiteChecker::CheckRow(const RowSnapshot& row) {
    const std::string& status = row.status;
    const std::string& address = row.address;
    const std::shared_ptr<PageFingerprint>& record = row.record;
    const std::string& host = row.host;

    // The words go back only if nobody changed them meanwhile: an address edited during the check
    // empties the record, and the old page's words must not refill it.
    const FingerprintWords stored = record->Read();
    FingerprintWords first = stored;
    FingerprintWords second = stored;
    std::string failure;     // why the latest probe failed
    ProbeMeasures measures;  // what the latest fetch measured
    const std::int64_t time = ports_.clock.Now();
    ProbeResult result = Probe(address, first, failure, measures);
    if (StopRequested()) {
        return false;
    }
    if (result == ProbeChanged && !ports_.settings.Get().CheckForChanges) {
        result = ProbeUnchanged;
    }
    if (status == kStatusChanged) {
        Learned(row, time, result, measures);
        return true;
    }

    if (result == ProbeUnchanged) {
        record->WriteIf(stored, first);
    } else {
        // A change or failure counts only when a second fetch a moment later gives the same
        // result with the same fingerprint.
        if (!ports_.clock.Sleep(kConfirmationDelayMs, checkerStop_)) {
            return false;
        }
        const ProbeResult again = Probe(address, second, failure, measures);
        if (StopRequested()) {
            return false;
        }
        if (again == result && first == second) {
            record->WriteIf(stored, first);
        } else {
            result = ProbeUnchanged;
        }
    }

    switch (result) {
        case ProbeUnchanged:
            ports_.updates.MarkOk(address);
            break;
        case ProbeChanged:
            ports_.updates.MarkChanged(address);
            break;
        case ProbeFailed:
            if (status == kStatusServerDown) {
                break;
            }
            if (status == kStatusWasDown) {
                ports_.updates.MarkDownAgain(address, host, failure);
            } else {
                DownCheck(address, host, failure);
            }
            break;
    }
    if (StopRequested()) {
        return false;
    }
    Learned(row, time, result, measures);
    return true;
}

// Tells a silent server from a silent connection. The server is asked for its root page the way
// the page itself is reached (scheme, host and port), so an HTTPS-only server or one on another
// port is not taken for a silent one. A reachability test cut short by a stop request answers
// false, so no answer is acted on once a stop was requested.
void SiteChecker::DownCheck(const std::string& address, const std::string& host,
                            const std::string& failure) {
    const std::string root = RootOfAddress(address);
    const bool serverAnswers = Reachable(root);
    if (StopRequested()) {
        return;
    }
    ports_.updates.ClassifyFailure(address, serverAnswers, failure);
    if (serverAnswers) {
        return;
    }
    if (!ReferenceAnswers(ports_.referenceSites.first) || StopRequested()) {
        return;
    }
    if (!ReferenceAnswers(ports_.referenceSites.second) || StopRequested()) {
        return;
    }
    if (Reachable(root) || StopRequested()) {
        return;
    }
    ports_.updates.MarkServerDown(address, host, failure);
}

void SiteChecker::BeginPass() {
    std::lock_guard lock(passMutex_);
    pass_ = PassRecord{};
    pass_.time = ports_.clock.Now();
    referenceAnswers_.clear();
}

namespace {

CheckVerdict VerdictOf(ProbeResult result) {
    switch (result) {
        case ProbeChanged:
            return CheckVerdict::Changed;
        case ProbeFailed:
            return CheckVerdict::Failed;
        case ProbeUnchanged:
            break;
    }
    return CheckVerdict::Unchanged;
}

int Milliseconds(std::chrono::milliseconds time) {
    return static_cast<int>(std::clamp<std::int64_t>(time.count(), 0, INT_MAX));
}

}  // namespace

// Keeps what a finished check learned for the pass's end. Without a history or anyone taking the
// whole pass only what the certificate warnings need is kept.
void SiteChecker::Learned(const RowSnapshot& row, std::int64_t time, ProbeResult result,
                          const ProbeMeasures& measures) {
    if (!ports_.history && !ports_.passEnded && !measures.certificateExpiry) {
        return;
    }
    CheckRecord check;
    check.address = row.address;
    check.time = time;
    check.verdict = VerdictOf(result);
    check.httpCode = measures.httpStatus;
    check.totalMs = Milliseconds(measures.totalTime);
    check.firstByteMs = Milliseconds(measures.firstByteTime);
    check.finalAddress = measures.finalAddress;
    check.bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(measures.bytes, INT64_MAX));
    if (measures.certificateExpiry) {
        check.certificateExpiry = *measures.certificateExpiry;
    }
    std::optional<StatusEvent> event;
    if (ports_.history) {
        check.status = StatusNow(row);
        // A new time on an OK status is no change of state.
        if (check.status != row.status && !(IsOkStatus(check.status) && IsOkStatus(row.status))) {
            event = StatusEvent{row.address, 0, row.status, check.status};
        }
    }
    std::lock_guard lock(passMutex_);
    pass_.checks.push_back(std::move(check));
    if (event) {
        pass_.events.push_back(std::move(*event));
    }
}

// The status the check left on its own row, found by its record: rows of the same address may
// hold other statuses. A row deleted or edited meanwhile keeps the status it was read with.
std::string SiteChecker::StatusNow(const RowSnapshot& row) {
    std::string status = row.status;
    ports_.list.UpdateRowsWithAddress(row.address, [&](int, SiteEntry& entry) {
        if (entry.fingerprint == row.record) {
            status = entry.status;
        }
        return false;
    });
    return status;
}

// The own connection counts as down when both reference sites were silent. The checks ask the
// second only when the first answers, so it is asked here once when the pass found the first
// silent and never came to the second.
bool SiteChecker::OwnConnectionWasDown() {
    std::map<std::string, bool> answers;
    {
        std::lock_guard lock(passMutex_);
        answers = referenceAnswers_;
    }
    const auto first = answers.find(ports_.referenceSites.first);
    if (first == answers.end() || first->second) {
        return false;
    }
    const auto second = answers.find(ports_.referenceSites.second);
    if (second != answers.end()) {
        return !second->second;
    }
    return !ReferenceAnswers(ports_.referenceSites.second);
}

void SiteChecker::WarnOfCertificates(const PassRecord& pass) {
    const int threshold = ports_.settings.Get().CertificateWarningDays;
    const std::time_t now = ports_.clock.Now();
    for (const CheckRecord& check : pass.checks) {
        if (!check.certificateExpiry) {
            continue;
        }
        const std::optional<int> days = certificates_.Due(
            check.address, static_cast<std::time_t>(*check.certificateExpiry), now, threshold);
        if (days) {
            ports_.updates.WarnCertificate(check.address, *days);
        }
    }
}

void SiteChecker::EndPass() {
    PassRecord pass;
    {
        std::lock_guard lock(passMutex_);
        pass = std::move(pass_);
        pass_ = PassRecord{};
    }
    WarnOfCertificates(pass);
    // A pass cut short is neither kept nor handed on: what it left out would read as a gap in
    // every site.
    if (StopRequested()) {
        return;
    }
    if (ports_.passEnded) {
        ports_.passEnded(pass);
    }
    if (!ports_.history) {
        return;
    }
    pass.ownConnectionDown = OwnConnectionWasDown();
    if (StopRequested()) {
        return;
    }
    KeepPass(pass);
}

// Without any connection no page is checked, but the period still belongs to the own connection.
void SiteChecker::KeepOfflinePass() {
    if (!ports_.history || StopRequested()) {
        return;
    }
    PassRecord pass;
    pass.time = ports_.clock.Now();
    pass.ownConnectionDown = true;
    KeepPass(pass);
}

// The user hears of a history that cannot be written once, and again only when a pass was kept
// in between. Old history is tidied only after a pass was kept.
void SiteChecker::KeepPass(const PassRecord& pass) {
    std::string problem = ports_.history->RecordPass(pass);
    if (problem.empty()) {
        historyFailing_ = false;
        if (ports_.passKept) {
            ports_.passKept();
        }
        problem = ports_.history->Prune(ports_.clock.Now(), kHistoryPruneBudget);
        if (problem.empty()) {
            return;
        }
    }
    if (historyFailing_) {
        return;
    }
    historyFailing_ = true;
    if (ports_.historyProblem) {
        ports_.historyProblem(problem);
    }
}

}  // namespace orvalis
