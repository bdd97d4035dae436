// Loading and saving the profile: long because each stored value keeps its own old-file rule.
#include "shell/profile.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/memory_site_list.h"
#include "support/memory_profile_store.h"

namespace orvalis {
namespace {

// One loaded row as the tests compare it; the defaulted == compares address, status and all four
// words.
struct LoadedSite {
    std::string address;
    std::string status;
    FingerprintWords words;
    bool operator==(const LoadedSite&) const = default;
};

// Reads every row back; a row without a fingerprint record shows value-initialized words.
std::vector<LoadedSite> Rows(const SiteList& list) {
    std::vector<LoadedSite> rows;
    for (int i = 0; i < list.CountRows(); ++i) {
        const auto record = list.GetFingerprint(i);
        rows.push_back({list.GetRowText(i, kColumnAddress), list.GetRowText(i, kColumnStatus),
                        record ? record->Read() : FingerprintWords{}});
    }
    return rows;
}

// Writes one site section the way a save lays it out: URL, Status, and the four fingerprint words
// as C1 to C4 in order.
void StoreSite(test::MemoryProfileStore& store, std::uint32_t index, const std::string& address,
               const std::string& status, const FingerprintWords& words) {
    const std::string section = SiteSection(index);
    store.WriteString(section, "URL", address);
    store.WriteString(section, "Status", status);
    const char* names[] = {"C1", "C2", "C3", "C4"};
    for (int k = 0; k < 4; ++k) {
        store.WriteInt(section, names[k], words[k]);
    }
}

// Settings are set before the load to show which values it resets and which it never touches.
TEST(Profile, AnEmptyProfileLoadsTheDefaultsAndNoRows) {
    test::MemoryProfileStore store;
    SharedSettings settings;
    settings.Update([](AppSettings& s) {
        s.ProgramPath = "/opt/orvalis/orvalis-pro";
        s.BootStart = 1;
        s.UpdateInterval = 3;
        s.SmtpServer = "left over";
    });
    MemorySiteList sites;
    LoadProfile(store, settings, sites);

    const AppSettings s = settings.Get();
    EXPECT_EQ(sites.CountRows(), 0);
    // Absent values read their defaults: an interval of 10 in "minutes", every switch 0 and every
    // mail text empty.
    EXPECT_EQ(s.UpdateInterval, 10);
    EXPECT_EQ(s.UpdateMetric, "minutes");
    EXPECT_EQ(s.AlarmIfServerIsDown + s.AlarmIfServerChanged + s.CheckForChanges + s.DialupMode +
                  s.ReadTerms + s.Autorun + s.SendEmail,
              0);
    EXPECT_EQ(s.SmtpServer + s.EmailAddress + s.SenderEmail, "");
    EXPECT_EQ(s.ProgramPath, "/opt/orvalis/orvalis-pro");  // not stored, so untouched
    EXPECT_EQ(s.BootStart, 1);
    // The load must not write defaults back; an empty store stays empty.
    EXPECT_EQ(store.Size(), 0u);  // loading writes nothing
}

TEST(Profile, SettingsRoundTripAndTheTwoSavesKeepToTheirOwnValues) {
    test::MemoryProfileStore store;
    SharedSettings saved;
    saved.Update([](AppSettings& s) {
        s.AlarmIfServerIsDown = 1;
        s.AlarmIfServerChanged = 1;
        s.CheckForChanges = 1;
        s.DialupMode = 1;
        s.Autorun = 1;
        s.ReadTerms = 1;
        // A negative interval is kept as it is and comes back as -7 below.
        s.UpdateInterval = -7;
        s.UpdateMetric = "hours";
        s.SendEmail = 1;
        s.SmtpServer = "mail.example.test";
        s.EmailAddress = "me@example.test";
        s.SenderEmail = "monitor@example.test";
    });
    // A site count stored beforehand shows that saving the settings leaves it alone.
    store.WriteInt("Settings", "NumSites", 4);
    SaveSettings(store, saved);
    // Twelve settings set above plus NumSites make 13; the mail port, security, login, certificate
    // days and metrics file are at their defaults and add nothing.
    EXPECT_EQ(store.Size(), 13u);  // twelve settings and the untouched count
    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 4u);

    MemorySiteList list;
    list.InsertRow(0, "http://a.test/");
    test::MemoryProfileStore sitesOnly;
    SaveSites(sitesOnly, list);
    // One row without a fingerprint record stores URL and Status, and no C words, plus the count:
    // 2 + 1 = 3.
    EXPECT_EQ(sitesOnly.Size(), 3u);  // URL, Status and the count: no setting
    EXPECT_TRUE(sitesOnly.Contains("Settings", "NumSites"));

    SharedSettings loaded;
    MemorySiteList ignored;
    // A zero count makes the load read only the settings back.
    store.WriteInt("Settings", "NumSites", 0);
    LoadProfile(store, loaded, ignored);
    const AppSettings a = saved.Get(), b = loaded.Get();
    EXPECT_EQ(b.AlarmIfServerIsDown, a.AlarmIfServerIsDown);
    EXPECT_EQ(b.AlarmIfServerChanged, a.AlarmIfServerChanged);
    EXPECT_EQ(b.CheckForChanges, a.CheckForChanges);
    EXPECT_EQ(b.DialupMode, a.DialupMode);
    EXPECT_EQ(b.Autorun, a.Autorun);
    EXPECT_EQ(b.ReadTerms, a.ReadTerms);
    EXPECT_EQ(b.UpdateInterval, -7);
    EXPECT_EQ(b.UpdateMetric, "hours");
    EXPECT_EQ(b.SendEmail, a.SendEmail);
    EXPECT_EQ(b.SmtpServer, a.SmtpServer);
    EXPECT_EQ(b.EmailAddress, a.EmailAddress);
    EXPECT_EQ(b.SenderEmail, a.SenderEmail);
}

// The mail server's port, security and login: absent means plain port 25 without a login, a
// profile that never had them gets none, and once stored they follow every change.
TEST(Profile, MailServerSettingsAreStoredOnceChangedAndFollowEveryChange) {
    // An empty store stands for a profile that never had the mail values.
    test::MemoryProfileStore store;
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(store, settings, sites);
    AppSettings s = settings.Get();
    EXPECT_EQ(s.SmtpPort, 25);
    EXPECT_EQ(s.SmtpSecurity, "None");
    EXPECT_EQ(s.SmtpUser, "");
    SaveSettings(store, settings);
    EXPECT_FALSE(store.Contains("Settings", "SmtpPort"));
    EXPECT_FALSE(store.Contains("Settings", "SmtpSecurity"));
    EXPECT_FALSE(store.Contains("Settings", "SmtpUser"));

    settings.Update([](AppSettings& a) {
        a.SmtpPort = 587;
        a.SmtpSecurity = "STARTTLS";
        a.SmtpUser = "monitor@example.test";
    });
    SaveSettings(store, settings);
    SharedSettings loaded;
    LoadProfile(store, loaded, sites);
    s = loaded.Get();
    EXPECT_EQ(s.SmtpPort, 587);
    EXPECT_EQ(s.SmtpSecurity, "STARTTLS");
    EXPECT_EQ(s.SmtpUser, "monitor@example.test");

    // After a reset to defaults the keys exist, so saving writes the defaults, and the load
    // returns 25, "None" and an empty login.
    settings.Update([](AppSettings& a) { a = AppSettings{}; });
    SaveSettings(store, settings);
    LoadProfile(store, loaded, sites);
    s = loaded.Get();
    EXPECT_EQ(s.SmtpPort, 25);
    EXPECT_EQ(s.SmtpSecurity, "None");
    EXPECT_EQ(s.SmtpUser, "");
}

// The certificate warning's days: a profile from before them reads 14, saving the default adds
// nothing, and once changed the value is stored and follows every change, 0 (off) included.
TEST(Profile, CertificateWarningDaysReadFourteenUntilChangedAndThenFollowEveryChange) {
    test::MemoryProfileStore store;
    // An older profile holding some settings but no certificate days.
    store.WriteInt("Settings", "UpdateInterval", 5);
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(store, settings, sites);
    EXPECT_EQ(settings.Get().CertificateWarningDays, 14);
    SaveSettings(store, settings);
    EXPECT_FALSE(store.Contains("Settings", "CertificateWarningDays"));

    // 0 switches the warning off; 14 equals the default yet is still written, because the key is
    // stored by now.
    for (const std::int32_t days : {0, 30, 14}) {
        settings.Update([&](AppSettings& s) { s.CertificateWarningDays = days; });
        SaveSettings(store, settings);
        SharedSettings loaded;
        LoadProfile(store, loaded, sites);
        EXPECT_EQ(loaded.Get().CertificateWarningDays, days);
        EXPECT_TRUE(store.Contains("Settings", "CertificateWarningDays"));
    }
}

// The metrics file: none in an older profile and nothing added until one is named; once named it
// follows every change, back to none.
TEST(Profile, TheMetricsFileIsStoredOnceNamedAndFollowsEveryChange) {
    test::MemoryProfileStore store;
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(store, settings, sites);
    EXPECT_EQ(settings.Get().MetricsFile, "");
    SaveSettings(store, settings);
    EXPECT_FALSE(store.Contains("Settings", "MetricsFile"));

    // The empty name afterwards checks that going back to none is stored too, not left out.
    for (const char* path : {"/var/lib/node_exporter/orvalis.prom", ""}) {
        settings.Update([&](AppSettings& s) { s.MetricsFile = path; });
        SaveSettings(store, settings);
        SharedSettings loaded;
        LoadProfile(store, loaded, sites);
        EXPECT_EQ(loaded.Get().MetricsFile, path);
        EXPECT_TRUE(store.Contains("Settings", "MetricsFile"));
    }
}

// Five rows test the status rule: only the exact text "CHANGED" survives a reload, not "changed"
// or "CHANGED " with a trailing space.
TEST(Profile, SitesRoundTripWithOnlyChangedSurvivingAsAStatus) {
    MemorySiteList list;
    // The second row's words use the highest bits, and the fourth has value-initialized words, to
    // check the words round-trip unchanged.
    const std::vector<LoadedSite> saved = {
        {"http://a.test/", "CHANGED", {1, 2, 3, 4}},
        {"http://b.test/", "OK 10:00:00", {0xFFFFFFFFu, 0x80000000u, 0, 7}},
        {"http://c.test/", "SERVER DOWN", {5, 6, 7, 8}},
        {"http://d.test/", "changed", {}},
        {"http://e.test/", "CHANGED ", {9, 9, 9, 9}},
    };
    for (const LoadedSite& site : saved) {
        const int row = list.InsertRow(list.CountRows(), site.address);
        list.SetRowText(row, kColumnStatus, site.status);
        list.SetFingerprint(row, std::make_shared<PageFingerprint>(site.words));
    }
    // A failure's reason lives in memory only: the stored values are the same with it or without.
    test::MemoryProfileStore withoutReason;
    SaveSites(withoutReason, list);
    // Sets a reason on c's row only; the lambda returns true.
    list.UpdateRowsWithAddress("http://c.test/", [](int, SiteEntry& row) {
        row.reason = "connection refused";
        return true;
    });
    test::MemoryProfileStore store;
    SaveSites(store, list);
    EXPECT_EQ(store.Size(), withoutReason.Size());
    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 5u);
    // The save keeps a status as displayed, time included, even though the load drops it.
    EXPECT_EQ(store.ReadString("Site1", "Status", ""), "OK 10:00:00");  // stored as displayed

    SharedSettings settings;
    MemorySiteList loaded;
    LoadProfile(store, settings, loaded);
    // Builds the expected rows from the saved ones: every status but the exact "CHANGED" becomes
    // empty.
    std::vector<LoadedSite> expected = saved;
    for (LoadedSite& site : expected) {
        if (site.status != "CHANGED") {
            site.status = "";
        }
    }
    EXPECT_EQ(Rows(loaded), expected);
    for (int i = 0; i < loaded.CountRows(); ++i) {
        // Every loaded row gets a fingerprint record, even where all its words are zero.
        EXPECT_NE(loaded.GetFingerprint(i), nullptr);
    }
}

// Runs once with an empty URL and once with no URL key; both must drop Site1 and close the gap.
TEST(Profile, ASectionWithoutAddressIsSkippedWithoutAGap) {
    for (const bool emptyAddress : {false, true}) {
        SCOPED_TRACE(emptyAddress ? "empty URL" : "missing URL");
        test::MemoryProfileStore store;
        store.WriteInt("Settings", "NumSites", 3);
        StoreSite(store, 0, "http://a.test/", "CHANGED", {1, 1, 1, 1});
        StoreSite(store, 1, "", "CHANGED", {2, 2, 2, 2});
        if (!emptyAddress) {
            // StoreSite wrote an empty URL; removing it leaves the section without one.
            store.Remove("Site1", "URL");
        }
        StoreSite(store, 2, "http://c.test/", "WAS DOWN", {3, 3, 3, 3});

        SharedSettings settings;
        MemorySiteList list;
        LoadProfile(store, settings, list);
        // c moves up to row 1, and its "WAS DOWN" status is dropped like every status but CHANGED.
        const std::vector<LoadedSite> expected = {{"http://a.test/", "CHANGED", {1, 1, 1, 1}},
                                                  {"http://c.test/", "", {3, 3, 3, 3}}};
        EXPECT_EQ(Rows(list), expected);
    }
}

TEST(Profile, MissingOrWronglyTypedValuesReadAsTheirDefaults) {
    test::MemoryProfileStore store;
    // Each value below is stored with the wrong type or left out, and must read as its default.
    store.WriteString("Settings", "UpdateInterval", "5");
    store.WriteInt("Settings", "UpdateMetric", 3);
    store.WriteInt("Settings", "NumSites", 3);
    StoreSite(store, 0, "http://a.test/", "CHANGED", {1, 2, 3, 4});
    store.WriteString("Site0", "C2", "2");
    store.Remove("Site0", "C3");
    // A URL stored as a number counts as no address, so Site1 is skipped.
    store.WriteInt("Site1", "URL", 42);
    StoreSite(store, 2, "http://c.test/", "", {});
    store.WriteInt("Site2", "Status", 1);

    SharedSettings settings;
    MemorySiteList list;
    LoadProfile(store, settings, list);
    EXPECT_EQ(settings.Get().UpdateInterval, 10);
    EXPECT_EQ(settings.Get().UpdateMetric, "minutes");
    // C2 stored as text and C3 removed both read 0, so Site0's words become {1, 0, 0, 4}; Site2's
    // numeric Status reads as empty.
    const std::vector<LoadedSite> expected = {{"http://a.test/", "CHANGED", {1, 0, 0, 4}},
                                              {"http://c.test/", "", {0, 0, 0, 0}}};
    EXPECT_EQ(Rows(list), expected);
}

TEST(Profile, AShrunkListSavesItsNewCountAndDropsTheSectionsOfDeletedRows) {
    MemorySiteList list;
    for (const char* address : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
        list.InsertRow(list.CountRows(), address);
    }
    test::MemoryProfileStore store;
    // Left by an older save that kept deleted rows, past a gap; names only like a site's stay.
    StoreSite(store, 7, "http://deleted.test/", "CHANGED", {7, 7, 7, 7});
    // These names only look like site sections; SiteSection(7) gives "Site7", so a save must leave
    // them alone.
    store.WriteString("Site07", "URL", "http://not-a-row.test/");
    store.WriteString("SiteList", "URL", "http://not-a-row.test/");
    // The first save writes three rows; after two deletions the second writes one and must remove
    // Site1, Site2 and the stale Site7.
    SaveSites(store, list);
    list.DeleteRow(0);
    list.DeleteRow(0);
    SaveSites(store, list);

    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 1u);
    EXPECT_EQ(store.ReadString("Site0", "URL", ""), "http://c.test/");
    for (const char* gone : {"Site1", "Site2", "Site7"}) {
        for (const char* name : {"URL", "Status", "C1", "C4"}) {
            EXPECT_FALSE(store.Contains(gone, name)) << gone << "/" << name;
        }
    }
    EXPECT_TRUE(store.Contains("Site07", "URL"));
    EXPECT_TRUE(store.Contains("SiteList", "URL"));
    SharedSettings settings;
    MemorySiteList loaded;
    LoadProfile(store, settings, loaded);
    ASSERT_EQ(loaded.CountRows(), 1);
    EXPECT_EQ(loaded.GetRowText(0, kColumnAddress), "http://c.test/");
}

// A row with no fingerprint record gets its URL and Status written, but the save writes no C words
// for it.
TEST(Profile, ARowWithoutARecordLeavesTheStoredWordsAlone) {
    test::MemoryProfileStore store;
    StoreSite(store, 0, "http://old.test/", "CHANGED", {11, 12, 13, 14});
    MemorySiteList list;
    list.InsertRow(0, "http://new.test/");
    list.SetRowText(0, kColumnStatus, "OK 09:15:00");
    SaveSites(store, list);

    EXPECT_EQ(store.ReadString("Site0", "URL", ""), "http://new.test/");
    EXPECT_EQ(store.ReadString("Site0", "Status", ""), "OK 09:15:00");
    // The old words stay, so Site0 now pairs the new address with the old fingerprint.
    EXPECT_EQ(store.ReadInt("Site0", "C1", 0), 11u);
    EXPECT_EQ(store.ReadInt("Site0", "C4", 0), 14u);
}

// A list whose first row is deleted by the user while a save is between its reads.
class ListShrinkingDuringSave : public MemorySiteList {
   public:
    // On the first call deletes row 0; const_cast is needed because the override is const.
    std::shared_ptr<PageFingerprint> GetFingerprint(int row) const override {
        if (!shrunk_) {
            shrunk_ = true;
            const_cast<ListShrinkingDuringSave*>(this)->DeleteRow(0);
        }
        return MemorySiteList::GetFingerprint(row);
    }

   private:
    // mutable so the const override can set it; the deletion happens once only.
    mutable bool shrunk_ = false;
};

// The save reads three rows; after a's address is read, a is deleted, so b's place goes to c and
// index 2 no longer exists.
TEST(Profile, ARowVanishingDuringASaveLeavesAnEmptySectionTheNextLoadSkips) {
    ListShrinkingDuringSave list;
    for (const char* address : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
        list.InsertRow(list.CountRows(), address);
    }
    test::MemoryProfileStore store;
    SaveSites(store, list);

    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 3u);
    // The vanished third row is saved with an empty URL and Status, and NumSites still says 3.
    EXPECT_EQ(store.ReadString("Site2", "URL", "missing"), "");
    EXPECT_EQ(store.ReadString("Site2", "Status", "missing"), "");
    SharedSettings settings;
    MemorySiteList loaded;
    LoadProfile(store, settings, loaded);
    // Site2 has an empty URL and is skipped, so two rows load: a and c.
    ASSERT_EQ(loaded.CountRows(), 2);
    EXPECT_EQ(loaded.GetRowText(0, kColumnAddress), "http://a.test/");
    EXPECT_EQ(loaded.GetRowText(1, kColumnAddress), "http://c.test/");
}

TEST(Profile, ADamagedSiteCountStopsAtTheBoundAndKeepsWhatIsThere) {
    test::MemoryProfileStore store;
    // A count far beyond the bound, as from a damaged file.
    store.WriteInt("Settings", "NumSites", 0xFFFFFFF0u);
    StoreSite(store, 0, "http://first.test/", "", {1, 0, 0, 0});
    // Sections between the first and last index are missing and skipped; the one at
    // kMaxStoredSites itself lies past the bound and must not load.
    StoreSite(store, kMaxStoredSites - 1, "http://last.test/", "", {2, 0, 0, 0});
    StoreSite(store, kMaxStoredSites, "http://beyond.test/", "", {3, 0, 0, 0});

    SharedSettings settings;
    MemorySiteList list;
    LoadProfile(store, settings, list);
    const std::vector<LoadedSite> expected = {{"http://first.test/", "", {1, 0, 0, 0}},
                                              {"http://last.test/", "", {2, 0, 0, 0}}};
    EXPECT_EQ(Rows(list), expected);
}

}  // namespace
}  // namespace orvalis
