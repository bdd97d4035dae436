#pragma once

#include <string>
#include <string_view>

namespace orvalis {

/// What became of a whole-file write.
struct FileWriteResult {
    bool ok = false;    ///< the new content is on disk under the file's name
    std::string error;  ///< when not ok: one line with the path and the reason
};

/// Replaces the file at `path` with `bytes`, whole or not at all: the bytes go to a new file in
/// the same folder, are flushed to the disk, and the new file then takes the old one's name in
/// one step. A reader (a metrics collector, a spreadsheet) sees the old content or all of the
/// new. On failure the old file is as it was and no part file is left. A new file gets the mode
/// the umask allows for 0666; a replaced file keeps its mode.
FileWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace orvalis
