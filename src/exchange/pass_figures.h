#pragma once

#include <cstdint>

#include "exchange/site_metrics.h"
#include "history/history_record.h"

namespace orvalis {

/// The metrics figures of a pass the checker made, ended at `endedAt` (seconds since the epoch):
/// a site is up unless its check failed, changed when its check saw a change.
PassFigures FiguresOfPassRecord(const PassRecord& pass, std::int64_t endedAt);

}  // namespace orvalis
