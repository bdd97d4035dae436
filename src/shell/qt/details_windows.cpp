/*
 * Keeps one DetailsWindow per site address in a map of guarded pointers. Show either brings back
 * and refreshes a live window or builds a new one. RefreshAll refreshes every live window.
 * CloseAll, which the destructor also runs, deletes the live windows and empties the map.
 */
#include "shell/qt/details_windows.h"

#include <utility>

namespace orvalis {

DetailsWindows::DetailsWindows(HistoryStore& history, StatusOf statusOf, DetailsWindow::Clock now,
                               QObject* parent)
    : QObject(parent), history_(history), statusOf_(std::move(statusOf)), now_(std::move(now)) {}

DetailsWindows::~DetailsWindows() { CloseAll(); }

DetailsWindow* DetailsWindows::Find(const std::string& address) const {
    const auto open = open_.find(address);
    // A QPointer reads null once its window has been deleted elsewhere, so a destroyed window
    // counts as not open and Show builds a fresh one in its map slot.
    return open == open_.end() ? nullptr : open->second.data();
}

DetailsWindow* DetailsWindows::Show(const std::string& address) {
    DetailsWindow* window = Find(address);
    if (window == nullptr) {
        // The lambda copies the status function and the address, so each window asks for its own
        // row's status; it gives empty text when no status function was supplied.
        const auto status = [statusOf = statusOf_, address] {
            return statusOf ? statusOf(address) : std::string();
        };
        window = new DetailsWindow(history_, address, status, now_);
        open_[address] = window;
    } else {
        window->Refresh();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void DetailsWindows::RefreshAll() {
    for (auto& [address, window] : open_) {
        if (window) {
            window->Refresh();
        }
    }
}

void DetailsWindows::CloseAll() {
    for (auto& [address, window] : open_) {
        if (window) {
            // Only windows still alive are deleted; entries already nulled by their QPointer are
            // just dropped by the clear below.
            delete window.data();
        }
    }
    open_.clear();
}

}  // namespace orvalis
