#pragma once

#include <cstdint>
#include <string>

#include "history/history_record.h"
#include "history/sqlite_db.h"

namespace orvalis {

/// The columns of recent_checks that RecentCheckOf reads, in its order.
inline constexpr const char* kRecentColumns =
    "time, verdict, status, http_code, total_ms, first_byte_ms, final_address, bytes, "
    "certificate_expiry, own_down";

/// The check in the current row of a statement that selected kRecentColumns first.
CheckRecord RecentCheckOf(const SqliteStatement& row, const std::string& address);

/// The start of the hour that holds `time`.
inline std::int64_t HourStartOf(std::int64_t time) { return time - ((time % 3600) + 3600) % 3600; }

}  // namespace orvalis
