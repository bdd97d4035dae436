#pragma once

#include <string>

#include "engine/alert_tray.h"
#include "engine/app_settings.h"
#include "engine/clock.h"
#include "engine/down_lists.h"
#include "engine/main_window_port.h"
#include "engine/site_list.h"

namespace orvalis {

/// Popup headings of the alerts.
inline constexpr const char* kPopupServerDown = "Server is down:";
inline constexpr const char* kPopupPageChanged = "Web page was changed:";
/// How long an alert popup stays, in seconds.
inline constexpr int kAlertPopupSeconds = 30;

/// The checker's verdicts turned into statuses and alerts. Each update rewrites, in one atomic
/// list call, every row whose address equals the page address byte for byte and whose status
/// allows the change; the alerts of the rows it wrote are raised after that call has returned.
class StatusUpdates {
   public:
    /// Every reference must outlive the updates.
    StatusUpdates(SiteList& list, AlertTray& tray, MainWindowPort& window,
                  const SharedSettings& settings, DownLists& downLists, Clock& clock);

    /// The page is fine: "OK %H:%M:%S" without a reason, or "WAS DOWN" over "SERVER DOWN", which
    /// keeps the outage's reason and takes back the page's "Server is down:" popups.
    void MarkOk(const std::string& address);
    /// The page failed for `reason`: "Page Not Found" when its server answers, else "No
    /// Connection"; a row already showing either takes the new reason.
    void ClassifyFailure(const std::string& address, bool serverAnswers, const std::string& reason);
    /// A page that was down fails again: "SERVER DOWN", a popup, and as for a first outage the
    /// flashing while the window is hidden and the host on the down list.
    void MarkDownAgain(const std::string& address, const std::string& host,
                       const std::string& reason);
    /// The page's content changed: "CHANGED", a popup and the changed flashing.
    void MarkChanged(const std::string& address);
    /// The page's server is down: "SERVER DOWN"; popup and flashing while the window is hidden;
    /// the host goes on the down list when the alert mail is set up.
    void MarkServerDown(const std::string& address, const std::string& host,
                        const std::string& reason);
    /// The page's certificate ends in `daysLeft` days: the tray warns of it.
    void WarnCertificate(const std::string& address, int daysLeft);

   private:
    using RowRule = bool (*)(const std::string& status);
    int Rewrite(const std::string& address, RowRule mayChange, const std::string& newStatus,
                const std::string& reason = {});
    void RaiseDown(bool hidden, bool mail, const std::string& host);

    SiteList& list_;
    AlertTray& tray_;
    MainWindowPort& window_;
    const SharedSettings& settings_;
    DownLists& downLists_;
    Clock& clock_;
};

}  // namespace orvalis
