#include "shell/qt/application.h"

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "alerts/alert_mail_worker.h"
#include "alerts/password_store.h"
#include "alerts/qt/alert_mail_dispatch.h"
#include "alerts/qt/desktop_notifications.h"
#include "alerts/qt/keyring_password_store.h"
#include "alerts/qt/qt_desktop_shell.h"
#include "alerts/qt/qt_tray_view.h"
#include "alerts/qt/qt_user_messages.h"
#include "alerts/temporary_pages.h"
#include "engine/check_history.h"
#include "engine/clock.h"
#include "engine/down_lists.h"
#include "engine/site_checker.h"
#include "engine/site_entry.h"
#include "engine/status_updates.h"
#include "engine/tray_icon.h"
#include "exchange/pass_figures.h"
#include "promo/branding_record.h"
#include "shell/command_line.h"
#include "shell/profile.h"
#include "shell/qt/close_sequence.h"
#include "shell/qt/command_runner.h"
#include "shell/qt/details_windows.h"
#include "shell/qt/display_guard.h"
#include "shell/qt/monitor_dialog.h"
#include "shell/qt/outside_additions.h"
#include "shell/qt/profile_save_notice.h"
#include "shell/qt/qt_main_window_port.h"
#include "shell/qt/qt_profile_store.h"
#include "shell/qt/session_end.h"
#include "shell/qt/single_instance.h"
#include "shell/qt/site_table_model.h"
#include "shell/qt/start_up.h"
#include "shell/qt/tray_presence.h"

namespace orvalis {

namespace {

// The notification service gets this long at the end to take the alerts back.
constexpr int kLastCallsMs = 500;

// The current time, for the Details windows.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Every long-lived part of the program, built in an order where each part only refers to parts
// built before it, so they end in the reverse order: the threads stop before what they use goes.
struct Parts {
    explicit Parts(const BrandingRecord& branding)
        : trayView(QString::fromStdString(branding.displayName), &notifications),
          messages(branding.displayName),
          checker(CheckerPorts{
              .list = sites,
              .settings = settings,
              .updates = updates,
              .downLists = downLists,
              .window = windowPort,
              .clock = SystemClock::Instance(),
              .saveSites = [this] { dialog.SaveNotice().Note(SaveSites(store, sites)); },
              .savingSites = savingSites,
              .network = ProbeNetwork(),
              .referenceSites = {},
              .history = &checkHistory,
              .historyProblem = [this](const std::string& problem) { TellInABox(problem); },
              .passKept =
                  [this] {
                      QMetaObject::invokeMethod(
                          &details, [this] { details.RefreshAll(); }, Qt::QueuedConnection);
                  },
              .passEnded = [this](const PassRecord& pass) { WriteMetrics(pass); },
          }),
          sequence{
              .settings = settings,
              .store = store,
              .sites = sites,
              .tray = tray,
              .checker = checker,
              .messages = messages,
              .branding = branding,
              .pages = pages,
              .savingSites = savingSites,
              .mail = &mail,
          },
          dialog(MonitorPorts{
              .settings = settings,
              .store = store,
              .sites = sites,
              .messages = messages,
              .desktop = desktop,
              .branding = branding,
              .pages = pages,
              .savingSites = savingSites,
              .passwords = &passwords,
          }),
          presence(dialog, tray, windowPort, &trayView),
          closing(dialog, presence, sequence),
          mail([this](const std::string& text) {
              // Sent from the mail thread; the message box belongs to the window's thread.
              QMetaObject::invokeMethod(
                  &dialog,
                  [this, text] { messages.Show(text, MessageIcon::Error, MessageButtons::Ok); },
                  Qt::QueuedConnection);
          }),
          mailDispatch(AlertMailPorts{
              .settings = settings,
              .downLists = downLists,
              .mail = mail,
              .messages = messages,
              .displayName = branding.displayName,
              .passwords = &passwords,
          }) {
        QObject::connect(&windowPort, &QtMainWindowPort::AlertMailRequested, &mailDispatch,
                         &AlertMailDispatch::Send);
        QObject::connect(&dialog, &MonitorDialog::HideToTrayChosen, &presence,
                         &TrayPresence::HideToTray);
    }

    SharedSettings settings;
    QtProfileStore store;
    SiteTableModel sites;
    std::atomic<bool> savingSites{false};
    DesktopNotifications notifications;
    QtTrayView trayView;
    TrayIcon tray{trayView, sites, SystemClock::Instance()};
    QtMainWindowPort windowPort;
    DownLists downLists;
    StatusUpdates updates{sites, tray, windowPort, settings, downLists, SystemClock::Instance()};
    QtUserMessages messages;
    QtDesktopShell desktop;
    TemporaryPages pages;
    KeyringPasswordStore keyring;
    MailPasswords passwords{keyring};
    HistoryStore history;
    StoreCheckHistory checkHistory{history};
    SiteChecker checker;
    SequencePorts sequence;
    MonitorDialog dialog;
    TrayPresence presence;
    CloseSequence closing;
    // Ends before the window: no failure of a mail still being sent can reach a window that is
    // gone.
    AlertMailWorker mail;
    AlertMailDispatch mailDispatch;
    // One window per site with what the history holds of it; each reads the history again after
    // every pass the checker kept.
    DetailsWindows details{history, messages,
                           [this](const std::string& address) { return StatusOf(address); }, Now};

    // The status text of the first row with `address`, empty when no row has it.
    std::string StatusOf(const std::string& address) {
        std::string status;
        bool found = false;
        sites.UpdateRowsWithAddress(address, [&](int, SiteEntry& entry) {
            if (!found) {
                status = entry.status;
                found = true;
            }
            return false;
        });
        return status;
    }

    // The figures of every pass for a monitoring stack, when the settings name a file. On the
    // checking thread; a failure is told once, and again only after a file was written since.
    void WriteMetrics(const PassRecord& pass) {
        const std::string path = settings.Get().MetricsFile;
        if (path.empty()) {
            return;
        }
        const FileWriteResult written = WriteMetricsFile(path, FiguresOfPassRecord(pass, Now()));
        if (!written.ok && !metricsFailing) {
            TellInABox("The figures for the monitoring stack cannot be written: " + written.error);
        }
        metricsFailing = !written.ok;
    }
    bool metricsFailing = false;  // only the checking thread reads and writes it

    // What the user must know about the history or the figures (they cannot be written, a damaged
    // history was moved aside, a newer version's history is only read) comes as a box once the
    // window can show one; the checker is never held by it.
    void TellInABox(const std::string& problem) {
        if (problem.empty()) {
            return;
        }
        QMetaObject::invokeMethod(
            &dialog,
            [this, problem] { messages.Show(problem, MessageIcon::Warning, MessageButtons::Ok); },
            Qt::QueuedConnection);
    }
};

}  // namespace

int Application::Run(int argc, char** argv) {
    // The command line's commands need no window and no display.
    if (const std::optional<int> code = RunWithoutWindow(argc, argv)) {
        return *code;
    }
    GuardAgainstMissingDisplay("orvalis-pro");
    QApplication app(argc, argv);
    EndDisplayGuard();
    QApplication::setApplicationName(kName);
    QApplication::setOrganizationName(kCompany);

    // The profile has one writer: a second start brings the running copy's window back.
    SingleInstance instance;
    switch (instance.TryClaim()) {
        case SingleInstance::Claim::First:
            break;
        case SingleInstance::Claim::OtherShown:
            return 0;
        case SingleInstance::Claim::Failed:
            std::fprintf(stderr, "orvalis-pro: %s\n", qPrintable(instance.Problem()));
            return 3;
    }

    BrandingRecord branding;
    branding.Load();

    Parts parts(branding);
    parts.TellInABox(OpenHistory(parts.history, HistoryStore::DefaultPath()));
    QObject::connect(&parts.dialog, &MonitorDialog::DetailsRequested, &parts.details,
                     [&parts](const std::string& address) { parts.details.Show(address); });
    // Addresses that later starts hand over (--add) become rows of the window's list.
    OutsideAdditions additions(parts.sites, parts.store, parts.savingSites);
    instance.SetAddressTaker([&additions](const std::string& a) { return additions.Take(a); });
    const std::vector<std::string> arguments(argv, argv + argc);
    const CommandLine commandLine =
        ParseCommandLine(arguments, QApplication::applicationFilePath().toStdString());
    if (!StartUp(parts.dialog, parts.presence, parts.sequence, commandLine)) {
        return 1;
    }
    // From here on message boxes belong to the window; the terms came before it showed.
    parts.messages.SetParent(&parts.dialog);
    QObject::connect(&instance, &SingleInstance::showRequested, &parts.presence,
                     &TrayPresence::Restore);
    QObject::connect(&parts.trayView, &QtTrayView::RestoreRequested, &parts.presence,
                     [&parts] { parts.presence.Restore(); });
    QObject::connect(&parts.trayView, &QtTrayView::ShowChosen, &parts.presence,
                     [&parts] { parts.presence.Restore(); });
    // "Exit" shows the window, then closes it as its close box does.
    QObject::connect(&parts.trayView, &QtTrayView::ExitChosen, &parts.dialog, [&parts] {
        parts.presence.Restore();
        parts.dialog.close();
    });

    // The window is not run as a modal loop of its own: hiding into the tray would end that loop.
    // The program ends when the close sequence has finished the window.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&parts.dialog, &QDialog::finished, &app, &QApplication::quit);
    // A session that ends without the close box gets the same close, without the question.
    SessionEnd sessionEnd;
    EndWithTheSession(sessionEnd, parts.closing,
                      [&parts] { parts.notifications.CloseAllAndWait(kLastCallsMs); });
    parts.dialog.show();
    QApplication::exec();
    // Alerts of this run must not stay on the screen after it.
    parts.notifications.CloseAllAndWait(kLastCallsMs);
    // A thread that did not stop still uses the parts: the program ends here instead of
    // destroying them under it or waiting for it for ever.
    EndNowIfThreadsRemain(parts.closing, 0);
    return 0;
}

}  // namespace orvalis
