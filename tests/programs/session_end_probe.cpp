// Runs the main window over the real profile file and ends the way a session ends it.
//
//   session_end_probe ADDRESS [exit]
//       adds a row with ADDRESS through New and the address editor, prints "added" and runs until
//       the session ends it; a close that asked "Do you really want to exit?" is answered No.
//       With "exit" the event loop calls exit(1) at once, as the widget toolkit does when the
//       display's connection breaks.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/main_window_parts.h"
#include "shell/qt_profile_store.h"
#include "shell/session_end.h"

namespace orvalis {
namespace {

int Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvalis Pro");
    QApplication::setOrganizationName("Quennet");
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_end_probe ADDRESS\n");
        return 2;
    }
    QtProfileStore store;
    SharedSettings settings;
    settings.Update([](AppSettings& s) {
        s.ReadTerms = 1;
        s.Autorun = 1;
        s.UpdateInterval = 1;
        s.UpdateMetric = "hours";
    });
    SaveSettings(store, settings);

    SiteTableModel sites;
    std::atomic<bool> savingSites{false};
    test::Journal journal;
    test::RecordingTrayView trayView{journal};
    TrayIcon tray{trayView, sites, SystemClock::Instance()};
    QtMainWindowPort windowPort;
    DownLists downLists;
    StatusUpdates updates{sites, tray, windowPort, settings, downLists, SystemClock::Instance()};
    test::RecordingMessages messages;
    messages.answers.push_back(MessageAnswer::No);
    test::RecordingShell desktop;
    TemporaryPages pages;
    BrandingRecord branding;
    branding.displayName = "Orvalis Pro";
    SiteChecker checker(CheckerPorts{
        .list = sites,
        .settings = settings,
        .updates = updates,
        .downLists = downLists,
        .window = windowPort,
        .clock = SystemClock::Instance(),
        .saveSites = [&] { SaveSites(store, sites); },
        .savingSites = savingSites,
        .network = test::QuietNetwork(),
        .referenceSites = {},
    });
    MonitorDialog dialog(MonitorPorts{
        .settings = settings,
        .store = store,
        .sites = sites,
        .tray = tray,
        .checker = checker,
        .windowPort = windowPort,
        .messages = messages,
        .desktop = desktop,
        .branding = branding,
        .pages = pages,
        .savingSites = savingSites,
    });
    if (!dialog.Initialize(CommandLine{})) {
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    SessionEnd sessionEnd;
    EndWithTheSession(sessionEnd, dialog);
    dialog.show();

    dialog.OnNew();
    dialog.OnEndLabelEdit(sites.CountRows() - 1, argv[1]);
    std::printf("added\n");
    std::fflush(stdout);
    if (argc > 2 && std::string(argv[2]) == "exit") {
        QTimer::singleShot(0, [] { std::exit(1); });
    }
    QApplication::exec();
    return messages.shown.empty() ? 0 : 4;
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) { return orvalis::Run(argc, argv); }
