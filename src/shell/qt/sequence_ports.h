#pragma once

#include <atomic>
#include <chrono>

#include "engine/app_settings.h"

namespace orvalis {

class AlertMailWorker;
class BrandingRecord;
class ProfileStore;
class SiteChecker;
class SiteTableModel;
class TrayIcon;
class UserMessages;
struct TemporaryPages;

/// The close waits this long at most for the checking and animation threads.
inline constexpr std::chrono::milliseconds kCloseThreadWait{20000};

/// What the program's start-up and its close sequence work with besides the window; each
/// reference must outlive both.
struct SequencePorts {
    SharedSettings& settings;         ///< the user's settings
    ProfileStore& store;              ///< where settings and sites are kept
    SiteTableModel& sites;            ///< the monitored pages
    TrayIcon& tray;                   ///< the tray icon's logic and animation thread
    SiteChecker& checker;             ///< the checking thread
    UserMessages& messages;           ///< message boxes
    const BrandingRecord& branding;   ///< the display name
    TemporaryPages& pages;            ///< pages written for the browser, deleted at close
    std::atomic<bool>& savingSites;   ///< claimed by whoever saves the sites
    AlertMailWorker* mail = nullptr;  ///< the mail thread, cut short at close; null: none
    std::chrono::milliseconds threadWait = kCloseThreadWait;  ///< the close's wait for threads
};

}  // namespace orvalis
