#pragma once

#include <QDialog>
#include <atomic>
#include <chrono>

#include "engine/app_settings.h"
#include "shell/command_line.h"
#include "shell/profile_store.h"
#include "shell/qt/tray_presence.h"

class QPushButton;
class QTreeView;

namespace orvalis {

class AlertMailWorker;
class BrandingRecord;
class DialogUnits;
class DesktopShell;
class DownLists;
class MailPasswords;
class ProfileSaveNotice;
class ProfileStore;
class QtMainWindowPort;
class SiteChecker;
class SiteListSaver;
class SiteTableModel;
class TrayDock;
class TrayIcon;
class UserMessages;
struct TemporaryPages;

/// The close waits this long at most for the checking and animation threads.
inline constexpr std::chrono::milliseconds kCloseThreadWait{20000};

/// Everything the main window works with; each reference must outlive the window.
struct MonitorPorts {
    SharedSettings& settings;            ///< the user's settings
    ProfileStore& store;                 ///< where settings and sites are kept
    SiteTableModel& sites;               ///< the monitored pages
    TrayIcon& tray;                      ///< the tray icon's logic and animation thread
    SiteChecker& checker;                ///< the checking thread
    QtMainWindowPort& windowPort;        ///< the window as the engine sees it
    UserMessages& messages;              ///< message boxes
    DesktopShell& desktop;               ///< the user's browser
    const BrandingRecord& branding;      ///< the display name
    TemporaryPages& pages;               ///< pages written for the browser, deleted at close
    std::atomic<bool>& savingSites;      ///< claimed by whoever saves the sites
    TrayDock* dock = nullptr;            ///< the notification area; null: minimising never hides
    DownLists* downLists = nullptr;      ///< the hosts of the alert mail; null: no mail is sent
    AlertMailWorker* mail = nullptr;     ///< sends the alert mail; null: no mail is sent
    MailPasswords* passwords = nullptr;  ///< the mail login's password; null: none is known
    std::chrono::milliseconds threadWait = kCloseThreadWait;  ///< the close's wait for threads
};

/// Why an alert mail with a login went nowhere: no password is stored for the login, or the
/// keyring that would hold it does not answer.
inline constexpr const char* kMailPasswordMissing =
    "The mail server's login has no password yet: enter it under Settings, Mail server.";
inline constexpr const char* kMailPasswordLostWithKeyring =
    "No keyring answers, so the mail login's password lasts only for the run in which it was "
    "entered: enter it again under Settings, Mail server.";

class MonitorDialog;

/// Ends the process at once, with `code` and without destroying anything, when the close of
/// `dialog` left a thread running: the thread still uses the parts, and the sites are saved.
/// Returns when every thread has ended.
void EndNowIfThreadsRemain(const MonitorDialog& dialog, int code);

/// The main window: the site list, its ten buttons, start-up and the orderly close.
class MonitorDialog : public QDialog {
    Q_OBJECT

   public:
    explicit MonitorDialog(MonitorPorts ports, QWidget* parent = nullptr);
    /// Takes the list down first, so that an address still being typed ends while the window can
    /// take it.
    ~MonitorDialog() override;

    /// The start-up before the window first shows: title, command line, animation thread, the
    /// profile, the connect mode, the terms on the first start and the checking thread. False
    /// when the user declined the terms (the program then ends without saving anything).
    bool Initialize(const CommandLine& commandLine);

    /// The list of sites.
    QTreeView* SiteListView() const { return list_; }

    /// New: appends a row "no url" and opens its address editor with "http://".
    void OnNew();
    /// Edit: opens the address editor of the first selected row.
    void OnEdit();
    /// The end of an address edit with the editor's text (empty when nothing was typed).
    void OnEndLabelEdit(int row, const std::string& text);
    /// Delete: removes the selected rows and numbers every row again.
    void OnDelete();
    /// Clear Status: empties every status that is not an OK status.
    void OnClearStatus();
    /// Web Browser: opens every selected address in the user's browser, in list order.
    void OnWebBrowser();
    /// Hide to Tray: into the tray, or to the taskbar where there is no tray.
    void OnHideToTray();
    /// Help: shows the help page in the user's browser.
    void OnHelp();
    /// Distribute This Software: shows the distribution page in the user's browser.
    void OnDistribute();
    /// Get Your Free Gift: opens the reseller's link in the user's browser.
    void OnFreeGift();
    /// Settings: the settings dialog, then the login entry, the save and the connect-mode notice.
    void OnSettings();
    /// Out of the tray (a double-click on the icon, its "Show", a second start): shows the window
    /// in front and takes the icon away with its flashing.
    void RestoreWindow();
    /// The tray menu's "Exit": shows the window, then closes it as its close box does.
    void ExitFromTray();
    /// The one handler of every timer identifier: the autorun start's two steps and the alert
    /// mail; any other identifier is ignored.
    void OnTimer(int timerId);
    /// True while a minimise keeps the window on the taskbar (the first part of an autorun start).
    bool KeepOnTaskbar() const { return presence_->KeepOnTaskbar(); }
    /// Where the window is, and every road into the tray and out of it.
    TrayPresence& Presence() const { return *presence_; }
    /// Tells the user of a profile save that failed; every save's outcome goes to it.
    ProfileSaveNotice& SaveNotice() const { return *saveNotice_; }

    /// The close sequence: the question (with autorun on), saving the sites, deleting the
    /// temporary pages and stopping both threads. False when the user chose to stay.
    bool OnClose();
    /// The close sequence without the question: the session is ending (a signal, the session
    /// manager). Nothing happens when the close is already under way.
    void EndWithoutAsking();
    /// What the close sequence can still do once the display is gone: save the sites, delete
    /// the temporary pages and stop the threads, without a call to the window.
    void EndAfterDisplayLost();
    /// False when the close gave up waiting for a thread: it still uses the parts, so the program
    /// must end without destroying them.
    bool ThreadsEnded() const { return threadsEnded_; }

   protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    QPushButton* AddButton(const DialogUnits& units, const char* name, const char* text, int x,
                           int y, int w, int h);
    void SetUpSiteList(const DialogUnits& units);
    void StartEditing(int row, const QString* editorText);
    std::vector<int> SelectedRows() const;
    SaveOutcome SaveSitesUnlessTheCheckerIs();
    void WaitForThreads();
    void SendDownAlertMail();
    SaveOutcome SaveAndStopThreads();

    MonitorPorts ports_;
    SiteListSaver* saver_ = nullptr;
    ProfileSaveNotice* saveNotice_ = nullptr;
    bool askOnClose_ = true;
    QTreeView* list_ = nullptr;
    bool closing_ = false;
    bool threadsEnded_ = true;
    TrayPresence* presence_ = nullptr;
};

}  // namespace orvalis
