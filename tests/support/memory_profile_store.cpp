/*
 * Keeps profile values in one map keyed by section and name, each holding either a 32-bit integer
 * or a string, behind one mutex that every method takes. A read returns the fallback when the key
 * is missing or holds the other type; a write of either type replaces whatever was stored under
 * the key, including a value of the other type. The map orders keys by section first, so all
 * values of one section sit next to each other.
 */
#include "support/memory_profile_store.h"

namespace orvalis::test {

std::uint32_t MemoryProfileStore::ReadInt(const std::string& section, const std::string& name,
                                          std::uint32_t fallback) {
    std::lock_guard lock(mutex_);
    auto found = values_.find({section, name});
    if (found == values_.end()) {
        return fallback;
    }
    const auto* value = std::get_if<std::uint32_t>(&found->second);
    return value ? *value : fallback;
}

std::string MemoryProfileStore::ReadString(const std::string& section, const std::string& name,
                                           const std::string& fallback) {
    std::lock_guard lock(mutex_);
    auto found = values_.find({section, name});
    if (found == values_.end()) {
        return fallback;
    }
    const auto* value = std::get_if<std::string>(&found->second);
    return value ? *value : fallback;
}

void MemoryProfileStore::WriteInt(const std::string& section, const std::string& name,
                                  std::uint32_t value) {
    std::lock_guard lock(mutex_);
    values_[{section, name}] = value;
}

void MemoryProfileStore::WriteString(const std::string& section, const std::string& name,
                                     const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[{section, name}] = value;
}

// Relies on that ordering: a section is added only when it differs from the last one added, so
// each appears once, in sorted order, and a section whose values were all removed is not listed.
std::vector<std::string> MemoryProfileStore::Sections() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> sections;
    for (const auto& [key, value] : values_) {
        if (sections.empty() || sections.back() != key.first) {
            sections.push_back(key.first);
        }
    }
    return sections;
}

void MemoryProfileStore::RemoveSection(const std::string& section) {
    std::lock_guard lock(mutex_);
    std::erase_if(values_, [&section](const auto& entry) { return entry.first.first == section; });
}

bool MemoryProfileStore::Contains(const std::string& section, const std::string& name) const {
    std::lock_guard lock(mutex_);
    return values_.count({section, name}) != 0;
}

void MemoryProfileStore::Remove(const std::string& section, const std::string& name) {
    std::lock_guard lock(mutex_);
    values_.erase({section, name});
}

std::size_t MemoryProfileStore::Size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

}  // namespace orvalis::test
