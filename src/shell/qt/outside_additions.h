#pragma once

#include <QByteArray>
#include <atomic>
#include <string>

#include "shell/qt/site_list_saver.h"

namespace orvalis {

class ProfileStore;
class SiteList;

/// Takes addresses that later starts of the program hand over (--add) into the running window's
/// list, as its New command would make the rows, and saves the list soon after.
class OutsideAdditions {
   public:
    /// `sites` is the window's list; the saver saves it to `store` under `savingSites`.
    OutsideAdditions(SiteList& sites, ProfileStore& store, std::atomic<bool>& savingSites);

    /// Appends `address` unless the list holds it or it cannot be monitored. Answers "added",
    /// "listed", or "refused " and why. Call on the window's thread.
    QByteArray Take(const std::string& address);

   private:
    SiteList& sites_;
    SiteListSaver saver_;
};

}  // namespace orvalis
