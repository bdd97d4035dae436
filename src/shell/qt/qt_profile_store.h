#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "shell/profile_store.h"

class QSettings;

namespace orvalis {

/// The per-user profile in Qt's native settings store for "Quennet" / "Orvalis Pro": on Linux
/// the file ~/.config/Quennet/Orvalis Pro.conf (under XDG_CONFIG_HOME when set), on Windows the
/// registry key Software\Quennet\Orvalis Pro. Sections are groups. Each thread's writes wait in
/// memory until its Commit, which replaces the file in one step: a crash leaves either the file
/// before the save or the file after it, and a save the disk refuses leaves the file before it.
/// Safe to use from any thread.
class QtProfileStore : public ProfileStore {
   public:
    QtProfileStore();
    /// The profile in the file at `path` instead (the command line's --profile), in the same
    /// format as the user's own.
    explicit QtProfileStore(const std::string& path);
    /// Commits whatever a thread left uncommitted.
    ~QtProfileStore() override;

    std::uint32_t ReadInt(const std::string& section, const std::string& name,
                          std::uint32_t fallback) override;
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& fallback) override;
    void WriteInt(const std::string& section, const std::string& name,
                  std::uint32_t value) override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;
    std::vector<std::string> Sections() override;
    void RemoveSection(const std::string& section) override;
    SaveOutcome Commit() override;

    /// True when the profile's file is no profile: Qt could not parse it, or it is not text.
    bool Damaged() const;
    /// Where the profile lives: the file's path, or the registry key.
    std::string Location() const;

   private:
    using Writes = std::map<QString, QVariant>;

    // One thread's save so far: the sections it removed, then the values it wrote.
    struct Pending {
        std::set<QString> removed;
        Writes writes;
    };

    QVariant Value(const std::string& section, const std::string& name);
    void Write(const std::string& section, const std::string& name, QVariant value);
    static SaveOutcome CommitWrites(const QString& path, const Pending& save);

    mutable std::mutex mutex_;
    QString path_;  // empty for the user's own profile
    std::unique_ptr<QSettings> reader_;
    std::map<std::thread::id, Pending> pending_;
};

}  // namespace orvalis
