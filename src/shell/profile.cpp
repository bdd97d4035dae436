/*
 * Moves the settings and the site list between memory and the profile store. Settings live as
 * named values in the "Settings" section, and each row lives in a "Site<n>" section with its
 * address, status and four fingerprint words. Integers pass through the store's unsigned type and
 * back. Loading reads the settings, then the row sections up to the stored count; each save writes
 * its values and ends with one Commit, so settings and sites are saved apart. Newer settings are
 * only written once they leave their default or are already stored.
 */
#include "shell/profile.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/site_status.h"

namespace orvalis {
namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kFingerprintNames[4] = {"C1", "C2", "C3", "C4"};

// The casts round-trip negative values: -1 is stored as 4294967295 and reads back as -1.
std::int32_t ReadSetting(ProfileStore& store, const char* name, std::int32_t fallback) {
    return static_cast<std::int32_t>(
        store.ReadInt(kSettings, name, static_cast<std::uint32_t>(fallback)));
}

void WriteSetting(ProfileStore& store, const char* name, std::int32_t value) {
    store.WriteInt(kSettings, name, static_cast<std::uint32_t>(value));
}

// Whether the store holds a value under `name`: only a stored value reads the same whatever the
// fallback.
bool HoldsInt(ProfileStore& store, const char* name) {
    // A missing value reads 0, then 1, and so differs; a stored value reads the same both times.
    return store.ReadInt(kSettings, name, 0) == store.ReadInt(kSettings, name, 1);
}

bool HoldsString(ProfileStore& store, const char* name) {
    return store.ReadString(kSettings, name, "0") == store.ReadString(kSettings, name, "1");
}

// The mail server's port, security and login came later than the other settings. They are
// stored once they differ from the plain port 25, so a profile whose user never changed them
// keeps exactly the values it always had; once stored, they are kept up to date.
void SaveMailServerSettings(ProfileStore& store, const AppSettings& s) {
    const AppSettings defaults;
    // Once stored, a value set back to the default is still written, so the profile never keeps an
    // outdated non-default value.
    if (s.SmtpPort != defaults.SmtpPort || HoldsInt(store, "SmtpPort")) {
        WriteSetting(store, "SmtpPort", s.SmtpPort);
    }
    if (s.SmtpSecurity != defaults.SmtpSecurity || HoldsString(store, "SmtpSecurity")) {
        store.WriteString(kSettings, "SmtpSecurity", s.SmtpSecurity);
    }
    if (s.SmtpUser != defaults.SmtpUser || HoldsString(store, "SmtpUser")) {
        store.WriteString(kSettings, "SmtpUser", s.SmtpUser);
    }
}

void LoadSettings(ProfileStore& store, AppSettings& s) {
    // The older settings fall back to literal values; the newer ones below take AppSettings'
    // defaults, the same values SaveMailServerSettings compares against.
    s.UpdateInterval = ReadSetting(store, "UpdateInterval", 10);
    s.AlarmIfServerIsDown = ReadSetting(store, "AlarmIfServerIsDown", 0);
    s.AlarmIfServerChanged = ReadSetting(store, "AlarmIfServerChanged", 0);
    s.CheckForChanges = ReadSetting(store, "CheckForChanges", 0);
    s.DialupMode = ReadSetting(store, "DialupMode", 0);
    s.ReadTerms = ReadSetting(store, "ReadTerms", 0);
    s.UpdateMetric = store.ReadString(kSettings, "UpdateMetric", "minutes");
    s.Autorun = ReadSetting(store, "Autorun", 0);
    s.SendEmail = ReadSetting(store, "SendEmail", 0);
    s.SmtpServer = store.ReadString(kSettings, "SmtpServer", "");
    s.EmailAddress = store.ReadString(kSettings, "EmailAddress", "");
    s.SenderEmail = store.ReadString(kSettings, "SenderEmail", "");
    const AppSettings defaults;
    s.SmtpPort = ReadSetting(store, "SmtpPort", defaults.SmtpPort);
    s.SmtpSecurity = store.ReadString(kSettings, "SmtpSecurity", defaults.SmtpSecurity);
    s.SmtpUser = store.ReadString(kSettings, "SmtpUser", defaults.SmtpUser);
    s.CertificateWarningDays =
        ReadSetting(store, "CertificateWarningDays", defaults.CertificateWarningDays);
    s.MetricsFile = store.ReadString(kSettings, "MetricsFile", defaults.MetricsFile);
}

void LoadSite(ProfileStore& store, std::uint32_t index, SiteList& sites) {
    const std::string section = SiteSection(index);
    const std::string address = store.ReadString(section, "URL", "");
    // A section with no address adds no row, so later sections move up one row and the next
    // SaveSites renumbers them.
    if (address.empty()) {
        return;
    }
    const int row = sites.InsertRow(sites.CountRows(), address);
    sites.SetRowText(row, kColumnStatus,
                     StatusAfterRestart(store.ReadString(section, "Status", "")));
    FingerprintWords words{};
    for (std::size_t k = 0; k < words.size(); ++k) {
        // Missing words read as 0, and a fingerprint is attached to every loaded row even when
        // none was stored.
        words[k] = store.ReadInt(section, kFingerprintNames[k], 0);
    }
    sites.SetFingerprint(row, std::make_shared<PageFingerprint>(words));
}

// The row a section named like SiteSection(row) belongs to; nothing for any other name.
std::optional<std::uint32_t> SiteRow(const std::string& section) {
    constexpr std::string_view kPrefix = "Site";
    if (!section.starts_with(kPrefix)) {
        return std::nullopt;
    }
    std::uint32_t row = 0;
    const char* first = section.data() + kPrefix.size();
    const char* last = section.data() + section.size();
    const auto [end, error] = std::from_chars(first, last, row);
    // The round trip through SiteSection rejects forms that SaveSites never writes: "Site01"
    // parses as 1, yet SiteSection(1) is "Site1". An empty or overlong number already fails in
    // from_chars.
    if (error != std::errc() || end != last || SiteSection(row) != section) {
        return std::nullopt;
    }
    return row;
}

// Sections of rows the user has deleted: nothing reads them, and they would keep addresses the
// user removed on disk for ever.
void RemoveSitesFrom(ProfileStore& store, std::uint32_t count) {
    for (const std::string& section : store.Sections()) {
        const auto row = SiteRow(section);
        // With count 3, Site3 and Site7 are removed, while Site0 to Site2 and every non-site
        // section stay.
        if (row && *row >= count) {
            store.RemoveSection(section);
        }
    }
}

}  // namespace

std::string SiteSection(std::uint32_t row) { return "Site" + std::to_string(row); }

void LoadProfile(ProfileStore& store, SharedSettings& settings, SiteList& sites) {
    const std::uint32_t storedCount = store.ReadInt(kSettings, "NumSites", 0);
    settings.Update([&store](AppSettings& s) { LoadSettings(store, s); });

    // A damaged count must not walk billions of sections; what lies below the bound still loads.
    const std::uint32_t count = std::min(storedCount, kMaxStoredSites);
    for (std::uint32_t i = 0; i < count; ++i) {
        LoadSite(store, i, sites);
    }
}

SaveOutcome SaveSettings(ProfileStore& store, const SharedSettings& settings) {
    // Works on one local copy, so every value written comes from the same snapshot of the
    // settings.
    const AppSettings s = settings.Get();
    WriteSetting(store, "UpdateInterval", s.UpdateInterval);
    WriteSetting(store, "AlarmIfServerIsDown", s.AlarmIfServerIsDown);
    WriteSetting(store, "AlarmIfServerChanged", s.AlarmIfServerChanged);
    WriteSetting(store, "CheckForChanges", s.CheckForChanges);
    WriteSetting(store, "DialupMode", s.DialupMode);
    WriteSetting(store, "ReadTerms", s.ReadTerms);
    WriteSetting(store, "Autorun", s.Autorun);
    store.WriteString(kSettings, "UpdateMetric", s.UpdateMetric);
    WriteSetting(store, "SendEmail", s.SendEmail);
    store.WriteString(kSettings, "SmtpServer", s.SmtpServer);
    store.WriteString(kSettings, "EmailAddress", s.EmailAddress);
    store.WriteString(kSettings, "SenderEmail", s.SenderEmail);
    SaveMailServerSettings(store, s);
    // Came later too: stored once it differs from its default, as the mail server's settings.
    if (s.CertificateWarningDays != AppSettings{}.CertificateWarningDays ||
        HoldsInt(store, "CertificateWarningDays")) {
        WriteSetting(store, "CertificateWarningDays", s.CertificateWarningDays);
    }
    // An empty metrics file, its default, is stored only when a value is already held.
    if (!s.MetricsFile.empty() || HoldsString(store, "MetricsFile")) {
        store.WriteString(kSettings, "MetricsFile", s.MetricsFile);
    }
    // A store may hold the writes above back until this Commit, which reports whether they reached
    // the disk.
    return store.Commit();
}

SaveOutcome SaveSites(ProfileStore& store, const SiteList& sites) {
    // A negative row count is taken as zero.
    const int count = std::max(sites.CountRows(), 0);
    for (int i = 0; i < count; ++i) {
        const std::string section = SiteSection(static_cast<std::uint32_t>(i));
        store.WriteString(section, "URL", sites.GetRowText(i, kColumnAddress));
        store.WriteString(section, "Status", sites.GetRowText(i, kColumnStatus));
        // A row without a fingerprint writes no C1 to C4 values.
        if (const auto record = sites.GetFingerprint(i)) {
            const FingerprintWords words = record->Read();
            for (std::size_t k = 0; k < words.size(); ++k) {
                store.WriteInt(section, kFingerprintNames[k], words[k]);
            }
        }
    }
    // Sections past the new count go before NumSites is written, and all of it belongs to the
    // Commit below.
    RemoveSitesFrom(store, static_cast<std::uint32_t>(count));
    store.WriteInt(kSettings, "NumSites", static_cast<std::uint32_t>(count));
    return store.Commit();
}

}  // namespace orvalis
