#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "alerts/qt/alert_mail_dispatch.h"
#include "alerts/temporary_pages.h"
#include "engine/down_lists.h"
#include "engine/site_checker.h"
#include "engine/status_updates.h"
#include "engine/tray_icon.h"
#include "promo/branding_record.h"
#include "shell/profile.h"
#include "shell/qt/close_sequence.h"
#include "shell/qt/monitor_dialog.h"
#include "shell/qt/qt_main_window_port.h"
#include "shell/qt/site_table_model.h"
#include "shell/qt/start_up.h"
#include "shell/qt/tray_presence.h"
#include "support/engine_fakes.h"
#include "support/memory_profile_store.h"
#include "support/qt/recording_messages.h"
#include "support/recording_shell.h"

namespace orvalis::test {

/// Every page answers at once and unchanged.
inline CheckerNetwork QuietNetwork() {
    return {
        .probePage = [](const std::string&, FingerprintWords&,
                        const ProbeContext&) { return ProbeUnchanged; },
        .isReachable = [](const std::string&, const ProbeContext&) { return true; },
        .isConnected = [] { return true; },
    };
}

/// The main window and everything it works with, put together as the program does it, with
/// recording stand-ins for the tray view, the message boxes and the browser. The settings start
/// with the terms read and hourly checks.
struct MainWindowParts {
    MainWindowParts() {
        branding.displayName = "Orvalis Pro";
        settings.Update([](AppSettings& s) {
            s.ReadTerms = 1;
            s.UpdateInterval = 1;
            s.UpdateMetric = "hours";
        });
    }

    ~MainWindowParts() { CloseWindow(); }

    /// Builds the checking thread (not started) over `network`, and the window.
    void Make(CheckerNetwork network = QuietNetwork()) {
        Drop();
        checker = std::make_unique<SiteChecker>(CheckerPorts{
            .list = sites,
            .settings = settings,
            .updates = updates,
            .downLists = downLists,
            .window = windowPort,
            .clock = SystemClock::Instance(),
            .saveSites = [this] { SaveSites(Profile(), sites); },
            .savingSites = savingSites,
            .network = std::move(network),
            .referenceSites = {},
        });
        dialog = std::make_unique<MonitorDialog>(MonitorPorts{
            .settings = settings,
            .store = Profile(),
            .sites = sites,
            .messages = messages,
            .desktop = shell ? *shell : desktop,
            .branding = branding,
            .pages = pages,
            .savingSites = savingSites,
            .passwords = passwords,
        });
        presence = std::make_unique<TrayPresence>(*dialog, tray, windowPort, trayDock);
        QObject::connect(dialog.get(), &MonitorDialog::HideToTrayChosen, presence.get(),
                         &TrayPresence::HideToTray);
        closeSequence = std::make_unique<CloseSequence>(*dialog, *presence, Sequence());
        if (mailWorker) {
            mailDispatch = std::make_unique<AlertMailDispatch>(AlertMailPorts{
                .settings = settings,
                .downLists = downLists,
                .mail = *mailWorker,
                .messages = messages,
                .displayName = branding.displayName,
                .passwords = passwords,
            });
            QObject::connect(&windowPort, &QtMainWindowPort::AlertMailRequested, mailDispatch.get(),
                             &AlertMailDispatch::Send);
        }
    }

    /// What the start-up and the close work with, as Make gives it to them.
    SequencePorts Sequence() {
        return SequencePorts{
            .settings = settings,
            .store = Profile(),
            .sites = sites,
            .tray = tray,
            .checker = *checker,
            .messages = messages,
            .branding = branding,
            .pages = pages,
            .savingSites = savingSites,
            .mail = mailWorker,
            .threadWait = threadWait,
        };
    }

    /// The program's start-up of the window made by Make.
    bool Initialize(const CommandLine& commandLine) {
        return StartUp(*dialog, *presence, Sequence(), commandLine);
    }

    /// Stores the settings and `addresses` as the profile's sites, with empty statuses.
    void StoreProfile(const std::vector<std::string>& addresses) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const std::string section = SiteSection(static_cast<std::uint32_t>(i));
            Profile().WriteString(section, "URL", addresses[i]);
            Profile().WriteString(section, "Status", "");
        }
        Profile().WriteInt("Settings", "NumSites", static_cast<std::uint32_t>(addresses.size()));
        SaveSettings(Profile(), settings);
    }

    /// The profile the window and the checker work with: `profile` when set, else `store`.
    ProfileStore& Profile() { return profile ? *profile : store; }

    /// Runs the close sequence and ends the window, if there is one. A fixture whose own members
    /// serve as ports (the dock, the mail worker) calls it before they go.
    void CloseWindow() {
        if (!dialog) {
            return;
        }
        closeSequence->OnClose();
        Drop();
    }

    /// Takes the window and what works on it down, without a close sequence.
    void Drop() {
        mailDispatch.reset();
        closeSequence.reset();
        presence.reset();
        dialog.reset();
    }

    SharedSettings settings;
    test::MemoryProfileStore store;
    SiteTableModel sites;
    std::atomic<bool> savingSites{false};
    Journal journal;
    RecordingTrayView trayView{journal};
    TrayIcon tray{trayView, sites, SystemClock::Instance()};
    QtMainWindowPort windowPort;
    DownLists downLists;
    StatusUpdates updates{sites, tray, windowPort, settings, downLists, SystemClock::Instance()};
    RecordingMessages messages;
    RecordingShell desktop;
    TemporaryPages pages;
    BrandingRecord branding;
    ProfileStore* profile = nullptr;        ///< set before Make to keep the profile elsewhere
    TrayDock* trayDock = nullptr;           ///< set before Make to give the window a tray
    AlertMailWorker* mailWorker = nullptr;  ///< set before Make to let the window send mail
    MailPasswords* passwords = nullptr;     ///< set before Make to give the mail login a password
    DesktopShell* shell = nullptr;          ///< set before Make to open pages elsewhere
    std::chrono::milliseconds threadWait = kCloseThreadWait;  ///< the close's wait for threads
    std::unique_ptr<SiteChecker> checker;
    std::unique_ptr<MonitorDialog> dialog;
    std::unique_ptr<TrayPresence> presence;
    std::unique_ptr<CloseSequence> closeSequence;
    std::unique_ptr<AlertMailDispatch> mailDispatch;  ///< made when the window may send mail
};

}  // namespace orvalis::test
