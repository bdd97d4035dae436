/*
 * Runs the start-up steps in order before the window shows. It records the program path and the
 * boot start in the settings and starts the tray animation. Then it loads the profile while the
 * list's painting is paused, restores the saved window geometry and applies the connect mode. On a
 * first run it asks for the terms, and then it starts the checker. Declining the terms returns
 * false before the checker is started.
 */
#include "shell/qt/start_up.h"

#include <QTreeView>

#include "alerts/qt/user_messages.h"
#include "engine/connect_mode.h"
#include "engine/site_checker.h"
#include "engine/tray_icon.h"
#include "promo/branding_record.h"
#include "shell/profile.h"
#include "shell/qt/monitor_dialog.h"
#include "shell/qt/profile_save_notice.h"
#include "shell/qt/site_table_model.h"
#include "shell/qt/terms_question.h"
#include "shell/qt/tray_presence.h"
#include "shell/qt/window_geometry.h"

namespace orvalis {

bool StartUp(MonitorDialog& window, TrayPresence& presence, const SequencePorts& ports,
             const CommandLine& commandLine) {
    window.setWindowTitle(QString::fromStdString(ports.branding.displayName));
    ports.settings.Update([&](AppSettings& s) {
        s.ProgramPath = commandLine.programPath;
        // BootStart is only set here, never cleared, so a later normal start keeps an earlier boot
        // start setting.
        if (commandLine.bootStart) {
            s.BootStart = 1;
        }
    });
    ports.tray.ResetEvents();
    ports.tray.StartAnimation();

    QTreeView& list = *window.SiteListView();
    // Painting stays off while the profile fills the list, so loading the rows causes no repaints.
    list.setUpdatesEnabled(false);
    LoadProfile(ports.store, ports.settings, ports.sites);
    if (const auto geometry = LoadWindowGeometry(ports.store)) {
        // The saved size is enlarged where needed so it never goes below the window's minimum
        // size.
        window.resize(geometry->size().expandedTo(window.minimumSize()));
        window.move(geometry->topLeft());
    }
    const AppSettings settings = ports.settings.Get();
    SetConnectMode(settings.DialupMode);
    if (settings.ReadTerms == 0) {
        if (!AskTermsAcceptance(ports.messages)) {
            return false;
        }
        ports.settings.Update([](AppSettings& s) { s.ReadTerms = 1; });
        // Accepting the terms is saved at once, and the save's outcome goes to the window's save
        // notice.
        window.SaveNotice().Note(SaveSettings(ports.store, ports.settings));
    }
    // If the checker fails to start, the user is told, but start-up still succeeds.
    if (!ports.checker.StartChecker()) {
        ports.messages.Show(kCheckerStartFailed, MessageIcon::Error, MessageButtons::Ok);
    }
    list.setUpdatesEnabled(true);
    if (commandLine.bootStart) {
        presence.StartAutorun();
    }
    return true;
}

}  // namespace orvalis
