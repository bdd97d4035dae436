/*
 * Adapts a HistoryStore to the checker's CheckHistory: writes and pruning go through only in
 * ReadWrite mode and return the store's error text, and OpenHistory turns opening into one message
 * for the user.
 */
#include "engine/check_history.h"

namespace orvalis {

std::string StoreCheckHistory::RecordPass(const PassRecord& pass) {
    if (store_.Mode() != HistoryMode::ReadWrite) {
        return {};
    }
    return store_.RecordPass(pass).error;
}

std::string StoreCheckHistory::Prune(std::int64_t now, std::chrono::milliseconds budget) {
    if (store_.Mode() != HistoryMode::ReadWrite) {
        return {};
    }
    return store_.Prune(now, budget).error;
}

// An empty path means no data folder was found, so no open is tried.
std::string OpenHistory(HistoryStore& store, const std::string& path) {
    if (path.empty()) {
        return "History cannot be kept: neither XDG_DATA_HOME nor HOME names a folder";
    }
    const HistoryOutcome opened = store.Open(path);
    if (!opened.ok) {
        return opened.error;
    }
    return store.Notice();
}

}  // namespace orvalis
