#include "shell/qt/qt_profile_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "exchange/utf8_text.h"

namespace orvalis {
namespace {

// The user's own profile when `path` is empty, else the profile file at `path`.
std::unique_ptr<QSettings> OpenProfile(const QString& path) {
    auto settings = path.isEmpty() ? std::make_unique<QSettings>(
                                         QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("Quennet"), QStringLiteral("Orvalis Pro"))
                                   : std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Only our own file counts: no organisation-wide or system-wide values mixed in.
    settings->setFallbacksEnabled(false);
    // Never fall back to rewriting the file in place, which a crash could leave half written.
    settings->setAtomicSyncRequired(true);
    return settings;
}

QString Key(const std::string& section, const std::string& name) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(name);
}

QString SectionOf(const QString& key) { return key.section(QLatin1Char('/'), 0, 0); }

bool InWordRange(qlonglong value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= static_cast<qlonglong>(std::numeric_limits<std::uint32_t>::max());
}

// A 32-bit integer, kept as its bits. The file holds every value as text, so there an integer is
// a text that reads whole as a decimal number of that range; the registry keeps the type itself.
std::optional<std::uint32_t> AsWord(const QVariant& value) {
    bool ok = false;
    qlonglong number = 0;
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            number = value.toLongLong(&ok);
            break;
        case QMetaType::ULongLong:
            ok = value.toULongLong() <= std::numeric_limits<std::uint32_t>::max();
            number = static_cast<qlonglong>(value.toULongLong());
            break;
        case QMetaType::QString:
            number = value.toString().toLongLong(&ok, 10);
            break;
        default:
            break;
    }
    if (!ok || !InWordRange(number)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

// QSettings says only that the file could not be written. A file of the new profile's size,
// written beside it as QSettings writes its own, meets the same refusal and says which it is.
QString WhyNotWritten(const QString& path, qint64 size) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("the folder %1 cannot be made").arg(folder);
    }
    QTemporaryFile probe(path + QStringLiteral(".XXXXXX"));
    if (!probe.open()) {
        return probe.errorString();
    }
    const QByteArray block(64 * 1024, ' ');
    for (qint64 left = size; left > 0; left -= block.size()) {
        if (probe.write(block.constData(), std::min<qint64>(left, block.size())) < 0) {
            return probe.errorString();
        }
    }
    if (!probe.flush()) {
        return probe.errorString();
    }
    return QStringLiteral("the file could not be replaced");
}

// About the size of the file after a save: the file before it and every value written.
qint64 SizeAfter(const QString& path, const std::map<QString, QVariant>& writes) {
    qint64 size = QFileInfo(path).size();
    for (const auto& [key, value] : writes) {
        size += key.size() + value.toString().size() + 2;
    }
    return size;
}

}  // namespace

QtProfileStore::QtProfileStore() : reader_(OpenProfile(path_)) {}

QtProfileStore::QtProfileStore(const std::string& path)
    : path_(QString::fromStdString(path)), reader_(OpenProfile(path_)) {}

QtProfileStore::~QtProfileStore() {
    std::lock_guard lock(mutex_);
    for (const auto& [thread, save] : pending_) {
        CommitWrites(path_, save);
    }
}

QVariant QtProfileStore::Value(const std::string& section, const std::string& name) {
    const QString key = Key(section, name);
    std::lock_guard lock(mutex_);
    auto own = pending_.find(std::this_thread::get_id());
    if (own != pending_.end()) {
        auto written = own->second.writes.find(key);
        if (written != own->second.writes.end()) {
            return written->second;
        }
        if (own->second.removed.count(SectionOf(key)) != 0) {
            return {};
        }
    }
    return reader_->value(key);
}

std::uint32_t QtProfileStore::ReadInt(const std::string& section, const std::string& name,
                                      std::uint32_t fallback) {
    return AsWord(Value(section, name)).value_or(fallback);
}

std::string QtProfileStore::ReadString(const std::string& section, const std::string& name,
                                       const std::string& fallback) {
    const QVariant value = Value(section, name);
    // A list (a text with commas that was not written as one string) or an integer kept by the
    // registry is not a string.
    if (value.typeId() != QMetaType::QString) {
        return fallback;
    }
    return value.toString().toStdString();
}

void QtProfileStore::Write(const std::string& section, const std::string& name, QVariant value) {
    const QString key = Key(section, name);
    std::lock_guard lock(mutex_);
    pending_[std::this_thread::get_id()].writes[key] = std::move(value);
}

void QtProfileStore::WriteInt(const std::string& section, const std::string& name,
                              std::uint32_t value) {
    // As a plain int: a number in the file, a REG_DWORD in the registry.
    Write(section, name, QVariant(static_cast<int>(value)));
}

void QtProfileStore::WriteString(const std::string& section, const std::string& name,
                                 const std::string& value) {
    Write(section, name, QVariant(QString::fromStdString(value)));
}

std::vector<std::string> QtProfileStore::Sections() {
    std::lock_guard lock(mutex_);
    std::set<QString> sections;
    for (const QString& group : reader_->childGroups()) {
        sections.insert(group);
    }
    auto own = pending_.find(std::this_thread::get_id());
    if (own != pending_.end()) {
        for (const QString& removed : own->second.removed) {
            sections.erase(removed);
        }
        for (const auto& [key, value] : own->second.writes) {
            sections.insert(SectionOf(key));
        }
    }
    std::vector<std::string> names;
    for (const QString& section : sections) {
        names.push_back(section.toStdString());
    }
    return names;
}

void QtProfileStore::RemoveSection(const std::string& section) {
    const QString name = QString::fromStdString(section);
    std::lock_guard lock(mutex_);
    Pending& own = pending_[std::this_thread::get_id()];
    std::erase_if(own.writes,
                  [&name](const auto& write) { return SectionOf(write.first) == name; });
    own.removed.insert(name);
}

SaveOutcome QtProfileStore::Commit() {
    std::lock_guard lock(mutex_);
    auto own = pending_.find(std::this_thread::get_id());
    if (own == pending_.end()) {
        return {};
    }
    const Pending save = std::move(own->second);
    pending_.erase(own);
    return CommitWrites(path_, save);
}

SaveOutcome QtProfileStore::CommitWrites(const QString& path, const Pending& save) {
    // A settings object of its own that lives only for this call: Qt never gets the chance to
    // write part of a save on its own, and the one sync writes a new file beside the old one,
    // flushes it to disk and renames it over the old one.
    const std::unique_ptr<QSettings> file = OpenProfile(path);
    for (const QString& section : save.removed) {
        file->remove(section);
    }
    for (const auto& [key, value] : save.writes) {
        file->setValue(key, value);
    }
    file->sync();
    // A format error only says that a damaged old file was read in part; the write went ahead.
    if (file->status() != QSettings::AccessError) {
        return {};
    }
    const QString written = file->fileName();
    const QString reason = WhyNotWritten(written, SizeAfter(written, save.writes));
    return {false, (written + QStringLiteral(": ") + reason).toStdString()};
}

bool QtProfileStore::Damaged() const {
    std::lock_guard lock(mutex_);
    if (reader_->status() == QSettings::FormatError) {
        return true;
    }
    // Qt reads any bytes as some profile; ours holds only text, and never a NUL byte.
    QFile file(reader_->fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    return content.contains('\0') || !IsUtf8(std::string_view(content.constData(), content.size()));
}

std::string QtProfileStore::Location() const {
    std::lock_guard lock(mutex_);
    return reader_->fileName().toStdString();
}

}  // namespace orvalis
