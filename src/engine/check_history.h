#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "history/history_record.h"
#include "history/history_store.h"

namespace orvalis {

/// Where the checker keeps what its passes learned. Called on the checking thread only.
class CheckHistory {
   public:
    virtual ~CheckHistory() = default;

    /// Stores one pass as a whole; empty when it was stored (or is not to be kept), else why
    /// not, in words for the user.
    virtual std::string RecordPass(const PassRecord& pass) = 0;
    /// Tidies old history for at most `budget`; empty, or why it failed.
    virtual std::string Prune(std::int64_t now, std::chrono::milliseconds budget) = 0;
};

/// The checker's history kept in a HistoryStore. A store that is not open for writing (a newer
/// version's file, or one that could not be opened) takes nothing and reports nothing: opening
/// it already told why.
class StoreCheckHistory : public CheckHistory {
   public:
    /// `store` must outlive this.
    explicit StoreCheckHistory(HistoryStore& store) : store_(store) {}

    /// Records the pass in the store, when it is writable.
    std::string RecordPass(const PassRecord& pass) override;
    /// Prunes the store, when it is writable.
    std::string Prune(std::int64_t now, std::chrono::milliseconds budget) override;

   private:
    HistoryStore& store_;
};

/// Opens `store` at `path`; returns what the user should be told about it (a damaged file moved
/// aside, a newer version's file left as it is, or why no file could be opened), else empty.
std::string OpenHistory(HistoryStore& store, const std::string& path);

}  // namespace orvalis
