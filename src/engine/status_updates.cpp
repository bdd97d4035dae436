#include "engine/status_updates.h"

#include "engine/site_status.h"
#include "engine/url_host.h"

namespace orvalis {

StatusUpdates::StatusUpdates(SiteList& list, AlertTray& tray, MainWindowPort& window,
                             const SharedSettings& settings, DownLists& downLists, Clock& clock)
    : list_(list),
      tray_(tray),
      window_(window),
      settings_(settings),
      downLists_(downLists),
      clock_(clock) {}

// Sets `newStatus` and `reason` on every matching row whose status passes `mayChange`; returns
// how many rows were written, so the caller can raise one alert per row.
int StatusUpdates::Rewrite(const std::string& address, RowRule mayChange,
                           const std::string& newStatus, const std::string& reason) {
    int written = 0;
    list_.UpdateRowsWithAddress(address, [&](int, SiteEntry& row) {
        if (!mayChange(row.status)) {
            return false;
        }
        row.status = newStatus;
        row.reason = reason;
        ++written;
        return true;
    });
    return written;
}

void StatusUpdates::MarkOk(const std::string& address) {
    bool cameBack = false;
    list_.UpdateRowsWithAddress(address, [&](int, SiteEntry& row) {
        if (row.status == kStatusChanged || row.status == kStatusWasDown) {
            return false;
        }
        if (row.status == kStatusServerDown) {
            cameBack = true;
            row.status = kStatusWasDown;
        } else {
            row.status = FormatOkStatus(clock_.Now());
            row.reason.clear();
        }
        return true;
    });
    if (!cameBack) {
        return;
    }
    // The popup named the page when it was down again, its host when it first went down.
    tray_.WithdrawAlertPopup(address);
    tray_.WithdrawAlertPopup(HostOfAddress(address));
}

void StatusUpdates::ClassifyFailure(const std::string& address, bool serverAnswers,
                                    const std::string& reason) {
    const std::string status(serverAnswers ? kStatusPageNotFound : kStatusNoConnection);
    list_.UpdateRowsWithAddress(address, [&](int, SiteEntry& row) {
        if (IsOpenStatus(row.status)) {
            row.status = status;
        } else if (row.status != kStatusPageNotFound && row.status != kStatusNoConnection) {
            return false;
        } else if (row.reason == reason) {
            return false;
        }
        row.reason = reason;
        return true;
    });
}

void StatusUpdates::MarkDownAgain(const std::string& address, const std::string& host,
                                  const std::string& reason) {
    const int written = Rewrite(
        address, [](const std::string&) { return true; }, std::string(kStatusServerDown), reason);
    if (written == 0) {
        return;
    }
    // A second outage is an outage like the first: nobody away from the screen may miss it.
    const bool hidden = !window_.IsMainWindowVisible();
    const bool mail = settings_.Get().MailComplete();
    for (int i = 0; i < written; ++i) {
        tray_.ShowAlertPopup(kPopupServerDown, address, kAlertPopupSeconds, true);
        RaiseDown(hidden, mail, host);
    }
}

void StatusUpdates::MarkChanged(const std::string& address) {
    const int written = Rewrite(
        address, [](const std::string& status) { return IsOpenStatus(status); },
        std::string(kStatusChanged));
    for (int i = 0; i < written; ++i) {
        tray_.ShowAlertPopup(kPopupPageChanged, address, kAlertPopupSeconds, true);
        tray_.SignalEvent(TrayEvent::ChangedFlash);
    }
}

void StatusUpdates::MarkServerDown(const std::string& address, const std::string& host,
                                   const std::string& reason) {
    const int written = Rewrite(
        address, [](const std::string& status) { return status != kStatusServerDown; },
        std::string(kStatusServerDown), reason);
    if (written == 0) {
        return;
    }
    const bool hidden = !window_.IsMainWindowVisible();
    const bool mail = settings_.Get().MailComplete();
    for (int i = 0; i < written; ++i) {
        if (hidden) {
            tray_.ShowAlertPopup(kPopupServerDown, host, kAlertPopupSeconds, true);
        }
        RaiseDown(hidden, mail, host);
    }
}

void StatusUpdates::WarnCertificate(const std::string& address, int daysLeft) {
    tray_.WarnCertificate(address, daysLeft);
}

// What every row that goes down raises besides its popup: the flashing while the window is
// hidden, and the host on the down list when the alert mail is set up.
void StatusUpdates::RaiseDown(bool hidden, bool mail, const std::string& host) {
    if (hidden) {
        tray_.SignalEvent(TrayEvent::DownFlash);
    }
    if (mail) {
        downLists_.AppendHost(host);
    }
}

}  // namespace orvalis
