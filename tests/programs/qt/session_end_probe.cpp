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

#include "shell/qt/qt_profile_store.h"
#include "shell/qt/session_end.h"
#include "support/qt/main_window_parts.h"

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
    test::MainWindowParts parts;
    parts.profile = &store;
    parts.settings.Update([](AppSettings& s) { s.Autorun = 1; });
    SaveSettings(store, parts.settings);
    parts.messages.answers.push_back(MessageAnswer::No);
    parts.Make();
    MonitorDialog& dialog = *parts.dialog;
    if (!parts.Initialize(CommandLine{})) {
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    SessionEnd sessionEnd;
    EndWithTheSession(sessionEnd, *parts.closeSequence);
    dialog.show();

    dialog.OnNew();
    dialog.OnEndLabelEdit(parts.sites.CountRows() - 1, argv[1]);
    std::printf("added\n");
    std::fflush(stdout);
    if (argc > 2 && std::string(argv[2]) == "exit") {
        QTimer::singleShot(0, [] { std::exit(1); });
    }
    QApplication::exec();
    const bool asked = !parts.messages.shown.empty();
    parts.Drop();  // closed already: no second close sequence
    return asked ? 4 : 0;
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) { return orvalis::Run(argc, argv); }
