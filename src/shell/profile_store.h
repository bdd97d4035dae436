#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

/// How a save of the profile ended.
struct SaveOutcome {
    bool saved = true;    ///< the save reached the disk
    std::string problem;  ///< when it did not: where the profile lives and why, for the user
};

/// The per-user profile: named values grouped in sections. Reads of a missing (or wrongly typed)
/// value give the default; each save says whether it reached the disk. A store may hold a thread's
/// writes back until that thread calls Commit; it then stores all of them or, after a crash, none.
class ProfileStore {
   public:
    virtual ~ProfileStore() = default;

    /// An integer value, or `fallback` when it is missing.
    virtual std::uint32_t ReadInt(const std::string& section, const std::string& name,
                                  std::uint32_t fallback) = 0;
    /// A string value, or `fallback` when it is missing.
    virtual std::string ReadString(const std::string& section, const std::string& name,
                                   const std::string& fallback) = 0;
    /// Stores an integer value.
    virtual void WriteInt(const std::string& section, const std::string& name,
                          std::uint32_t value) = 0;
    /// Stores a string value.
    virtual void WriteString(const std::string& section, const std::string& name,
                             const std::string& value) = 0;
    /// The names of the sections that hold at least one value.
    virtual std::vector<std::string> Sections() = 0;
    /// Removes a section with all its values; like a write, it is part of the thread's next save.
    virtual void RemoveSection(const std::string& section) = 0;
    /// Ends one save: the calling thread's writes since its last Commit become durable together,
    /// or, when they cannot, what was stored before stays as it was.
    virtual SaveOutcome Commit() { return {}; }
};

}  // namespace orvalis
