// The profile file through Qt: reads, atomic saves, faults of the disk and of the file, and a
// profile file of its own. Long because each fault needs its own file set up on disk.
#include "shell/qt/qt_profile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "engine/memory_site_list.h"
#include "shell/profile.h"
#include "shell/qt/profile_save_notice.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// Fixture for tests on the real profile file. It takes the configuration folder from
// XDG_CONFIG_HOME and removes the program's folder below it before each test, so every test starts
// without a profile file.
class ProfileFile : public testing::Test {
   protected:
    void SetUp() override {
        // The store is expected to derive its file from this same variable, which FilePath below
        // relies on.
        configHome_ = getenv("XDG_CONFIG_HOME");
        fs::remove_all(configHome_ / "Quennet");
    }

    fs::path FilePath() const { return configHome_ / "Quennet" / "Orvalis Pro.conf"; }

    std::string FileText() const {
        // An absent file gives an empty stream, and so an empty string.
        std::ifstream in(FilePath());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteFileText(const std::string& text) const {
        fs::create_directories(FilePath().parent_path());
        // The unnamed stream is flushed and closed at the end of this statement, so the text is on
        // disk before a store opens the file.
        std::ofstream(FilePath()) << text;
    }

    fs::path configHome_;
};

TEST_F(ProfileFile, LivesUnderXdgConfigHomeWithIntegersAsNumbersAndSectionsAsGroups) {
    SharedSettings settings;
    settings.Update([](AppSettings& s) {
        s.UpdateInterval = 15;
        s.UpdateMetric = "seconds";
        s.CheckForChanges = 1;
        s.SmtpServer = "mail.example.test";
    });
    MemorySiteList sites;
    sites.InsertRow(0, "http://a.test/path?x=1&y=2");
    sites.SetRowText(0, kColumnStatus, "CHANGED");
    sites.SetFingerprint(0, std::make_shared<PageFingerprint>(FingerprintWords{17, 0, 5, 9}));
    sites.InsertRow(1, "http://b.test/");
    {
        // The store lives only in this block, and the file text is read after it is gone.
        QtProfileStore store;
        EXPECT_EQ(store.Location(), FilePath().string());
        SaveSettings(store, settings);
        SaveSites(store, sites);
    }
    const std::string text = FileText();
    // Each key line is wrapped in newlines so it cannot match the tail of a longer key or line;
    // "\nStatus=\n" matches only Site1's empty status, not Site0's "Status=CHANGED".
    for (const char* line :
         {"[Settings]\n", "\nUpdateInterval=15\n", "\nUpdateMetric=seconds\n",
          "\nCheckForChanges=1\n", "\nSmtpServer=mail.example.test\n", "\nNumSites=2\n",
          "\nReadTerms=0\n", "\nSenderEmail=\n", "[Site0]\n", "\nC1=17\n", "\nC4=9\n",
          "\nStatus=CHANGED\n", "[Site1]\n", "\nStatus=\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << "no line " << line << "in\n" << text;
    }
    // Values are written as plain text, never in Qt's @Variant form.
    EXPECT_EQ(text.find("@Variant"), std::string::npos);
    EXPECT_EQ(text.find("C1", text.find("[Site1]")), std::string::npos);  // no record, no words

    QtProfileStore reopened;
    SharedSettings loaded;
    MemorySiteList loadedSites;
    LoadProfile(reopened, loaded, loadedSites);
    EXPECT_EQ(loaded.Get().UpdateInterval, 15);
    EXPECT_EQ(loaded.Get().UpdateMetric, "seconds");
    EXPECT_EQ(loaded.Get().SmtpServer, "mail.example.test");
    ASSERT_EQ(loadedSites.CountRows(), 2);
    EXPECT_EQ(loadedSites.GetRowText(0, kColumnAddress), "http://a.test/path?x=1&y=2");
    EXPECT_EQ(loadedSites.GetRowText(0, kColumnStatus), "CHANGED");
    // The round trip keeps all four fingerprint words, in order.
    EXPECT_EQ(loadedSites.GetFingerprint(0)->Read(), (FingerprintWords{17, 0, 5, 9}));
    EXPECT_EQ(loadedSites.GetFingerprint(1)->Read(), FingerprintWords{});
}

TEST_F(ProfileFile, AHandWrittenFileLoadsWithWrongKindsAsDefaults) {
    // A hand-made file with values of the wrong kind, out of range or malformed, plus a gap in the
    // site sections, loaded through the same path as a saved profile.
    WriteFileText(
        "[Settings]\n"
        "NumSites=4\n"
        "UpdateInterval=ten\n"
        "UpdateMetric=hours, minutes\n"
        "CheckForChanges=1\n"
        "DialupMode=99999999999\n"
        "SmtpServer=\"mail.example.test\"\n"
        "\n"
        "[Site0]\n"
        "URL=http://a.test/\n"
        "Status=CHANGED\n"
        "C1=4294967295\n"
        "C2=-1\n"
        "C3=4294967296\n"
        "C4=12abc\n"
        "\n"
        "[Site1]\n"
        "URL=\n"
        "\n"
        "[Site3]\n"
        "URL=http://d.test/\n"
        "Status=OK 10:00:00\n"
        "C1=7\n");
    QtProfileStore store;
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(store, settings, sites);

    const AppSettings s = settings.Get();
    // "ten" is no number, so the interval keeps its default of 10, the value SaveSettings writes
    // for fresh settings in a later test.
    EXPECT_EQ(s.UpdateInterval, 10);
    // A value holding a comma is not taken as a unit name, so the default unit stays.
    EXPECT_EQ(s.UpdateMetric, "minutes");
    EXPECT_EQ(s.CheckForChanges, 1);
    // 99999999999 lies beyond the 32-bit range, so the mode falls back to 0.
    EXPECT_EQ(s.DialupMode, 0);
    // The quotes around the server name are removed on reading.
    EXPECT_EQ(s.SmtpServer, "mail.example.test");
    // NumSites says 4, but Site1's empty URL and the absent Site2 give no rows, which leaves Site0
    // and Site3 as rows 0 and 1.
    ASSERT_EQ(sites.CountRows(), 2);
    EXPECT_EQ(sites.GetRowText(0, kColumnAddress), "http://a.test/");
    // Fingerprint words are unsigned 32-bit: 4294967295 is kept and -1 reads as the same pattern,
    // while 4294967296, one past the range, and "12abc" both fall to 0.
    EXPECT_EQ(sites.GetFingerprint(0)->Read(), (FingerprintWords{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}));
    EXPECT_EQ(sites.GetRowText(1, kColumnAddress), "http://d.test/");
    // The status "OK 10:00:00" comes back empty.
    EXPECT_EQ(sites.GetRowText(1, kColumnStatus), "");
    EXPECT_EQ(sites.GetFingerprint(1)->Read(), (FingerprintWords{7, 0, 0, 0}));
}

TEST_F(ProfileFile, AThreadsWritesReachTheFileOnlyWithItsOwnCommit) {
    // Writes stay with the thread that made them until that thread commits. The writing thread
    // reads its own pending value, the main thread does not see it, and the main thread's save
    // writes only its own values.
    QtProfileStore store;
    std::thread checker([&store] {
        store.WriteString("Site0", "URL", "http://pending.test/");
        EXPECT_EQ(store.ReadString("Site0", "URL", ""), "http://pending.test/");
    });
    checker.join();
    EXPECT_EQ(store.ReadString("Site0", "URL", "none"), "none");

    SharedSettings settings;
    SaveSettings(store, settings);
    // Default settings write UpdateInterval=10.
    EXPECT_NE(FileText().find("UpdateInterval=10"), std::string::npos);
    EXPECT_EQ(FileText().find("pending"), std::string::npos);
}

TEST_F(ProfileFile, AShrunkListLeavesNoSectionOfADeletedRowInTheFile) {
    // Eight rows, each with a fingerprint, saved, then shrunk to three and saved again through the
    // same store.
    MemorySiteList sites;
    for (int i = 0; i < 8; ++i) {
        sites.InsertRow(i, "http://site" + std::to_string(i) + ".test/");
        sites.SetFingerprint(i, std::make_shared<PageFingerprint>(FingerprintWords{1, 2, 3, 4}));
    }
    {
        QtProfileStore store;
        SaveSites(store, sites);
        ASSERT_NE(FileText().find("[Site7]"), std::string::npos);
        // The user deletes rows 1, 3, 5, 6 and 7 (the last one first, then the others).
        for (int row : {7, 6, 5, 3, 1}) {
            // Deleting from the highest index down keeps each later index pointing at the intended
            // row, so rows 0, 2 and 4 remain.
            sites.DeleteRow(row);
        }
        SaveSites(store, sites);
    }
    const std::string text = FileText();
    // Sections 3 to 7 must be gone, while 0 to 2 are rewritten with the three remaining rows.
    for (int i = 3; i < 8; ++i) {
        const std::string section = "[Site" + std::to_string(i) + "]";
        EXPECT_EQ(text.find(section), std::string::npos) << section << " in\n" << text;
    }
    EXPECT_NE(text.find("\nNumSites=3\n"), std::string::npos) << text;

    QtProfileStore reopened;
    SharedSettings settings;
    MemorySiteList loaded;
    LoadProfile(reopened, settings, loaded);
    ASSERT_EQ(loaded.CountRows(), 3);
    for (int i = 0; i < 3; ++i) {
        // The remaining rows keep their order, so site0, site2 and site4 load as rows 0, 1 and 2.
        EXPECT_EQ(loaded.GetRowText(i, kColumnAddress), sites.GetRowText(i, kColumnAddress));
        EXPECT_EQ(loaded.GetFingerprint(i)->Read(), (FingerprintWords{1, 2, 3, 4}));
    }
}

TEST(ProfileHome, WithoutXdgConfigHomeTheFileLivesUnderHomeDotConfig) {
    test::TempDir home;
    int status = 0;
    // Runs the helper saver in a child process with HOME set to a temporary folder and
    // XDG_CONFIG_HOME empty, which under the XDG base directory rules means the default of
    // ~/.config under HOME.
    test::RunProgram({ORVALIS_PROFILE_SAVER, "save-once", "3"}, &status,
                     {"HOME=" + home.Path().string(), "XDG_CONFIG_HOME="});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(home.Path() / ".config" / "Quennet" / "Orvalis Pro.conf"));
}

// Splits text at newlines. A last line without a newline is kept, and a trailing newline adds no
// empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The line the saver prints for the message that tells the user of `problem`.
std::string ToldLine(const std::string& problem) {
    // Fills the message template's placeholder with the problem, then turns each newline into '|'
    // as the saver does, so a multi-line message fits on one report line.
    std::string text =
        QString::fromUtf8(kProfileNotSaved).arg(QString::fromStdString(problem)).toStdString();
    std::replace(text.begin(), text.end(), '\n', '|');
    return "told " + text;
}

// A folder that refuses the save: a full disk (a tmpfs filled up) or a read-only mount (as root
// a folder's own permissions would not stop the save). Both live in a mount namespace of the
// saver's own, so nothing outside it sees them.
TEST(ProfileSaveFailure, TheOldFileStaysTheUserHearsOnceAndTheNextSaveAfterMendingLands) {
    // The mounts need root, so for any other user the test is skipped.
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a full or read-only folder needs root";
    }
    struct Case {
        const char* how;
        const char* reason;
    };
    for (const Case& c :
         {Case{"full", "No space left on device"}, Case{"read-only", "Read-only file system"}}) {
        SCOPED_TRACE(c.how);
        test::TempDir home;
        const fs::path config = home.Path() / "config";
        fs::create_directories(config);
        int status = 0;
        const std::string output = test::RunProgram(
            {ORVALIS_PROFILE_SAVER, "break-and-mend", c.how}, &status,
            {"HOME=" + home.Path().string(), "XDG_CONFIG_HOME=" + config.string()});
        // Exit code 77 is the saver's report that the broken folder could not be set up here, and
        // its output becomes the reason for the skip.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << output;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

        // The problem text is the file's path, a colon and a space, then the system's error text.
        const std::string problem =
            (config / "Quennet" / "Orvalis Pro.conf").string() + ": " + c.reason;
        // While broken, save 2 is tried twice but told only once, and the old file stays. After
        // mending, save 3 lands whole, and breaking the folder again tells the user anew at save
        // 4.
        const std::vector<std::string> expected = {
            "save 1 saved",
            ToldLine(problem),  // at the first failing save and not at the second
            "save 2 failed " + problem,
            "save 2 failed " + problem,
            "old file kept",
            "save 3 saved",
            "settings=3 sites=3",
            ToldLine(problem),  // again, since a save succeeded in between
            "save 4 failed " + problem,
        };
        EXPECT_EQ(Lines(output), expected);
    }
}

// Two minutes, a bound on waiting for one saver line, far longer than any save should take, so
// only a hung saver trips it.
constexpr int kHangGuardMs = 120000;

// The numbers of the last settings save and sites save, as the saver reported them or as found
// stored in the file.
struct Generations {
    int settings = 0;
    int sites = 0;
};

// Follows the saver's report lines: the last settings and sites save that returned.
void Note(const std::string& line, Generations& done) {
    // A line matches at most one pattern, and a line matching neither leaves both numbers as they
    // were.
    int g = 0;
    if (std::sscanf(line.c_str(), "settings %d", &g) == 1) {
        done.settings = g;
    }
    if (std::sscanf(line.c_str(), "sites %d", &g) == 1) {
        done.sites = g;
    }
}

// Twenty rounds each start a saver that saves without end and kill it with SIGKILL at a random
// moment after a whole sites save. A separate check run then reads back which saves the file
// holds.
TEST(ProfileCrash, AKillInTheMiddleOfSavingLeavesTheOldOrTheNewProfile) {
    test::TempDir home;
    const std::vector<std::string> environment = {"HOME=" + home.Path().string(),
                                                  "XDG_CONFIG_HOME=" + home.Path().string()};
    // A fresh seed for each run, shown in the trace so that a failing timing can be replayed with
    // the same delays.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The kill comes up to 150 ms after the awaited sites save was reported.
    std::uniform_int_distribution<int> delayUs(0, 150000);

    Generations before;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The wait below needs a sites number above the one the file held after the previous
        // round.
        Generations done = before;
        {
            test::ChildProcess saver({ORVALIS_PROFILE_SAVER, "save-forever"}, environment);
            ASSERT_TRUE(saver.Started());
            // Let one whole profile land, then kill the saver at a random moment after it.
            std::string line;
            // Waits until the saver reports a sites save newer than the one already stored.
            while (done.sites <= before.sites) {
                ASSERT_TRUE(saver.ReadLine(line, kHangGuardMs)) << "the saver stopped reporting";
                Note(line, done);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            saver.Kill(SIGKILL);
            saver.Wait();
            // Reads the lines the saver wrote before it died, so done counts every save that
            // returned.
            while (saver.ReadLine(line, kHangGuardMs)) {
                Note(line, done);
            }
        }

        int status = 0;
        const std::string checked =
            test::RunProgram({ORVALIS_PROFILE_SAVER, "check"}, &status, environment);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << checked;
        Generations stored;
        // The check run prints the stored numbers as "settings=N sites=M", and both must parse.
        ASSERT_EQ(
            std::sscanf(checked.c_str(), "settings=%d sites=%d", &stored.settings, &stored.sites),
            2)
            << checked;
        // Each save is whole: the file holds the last save that returned or the one after it.
        EXPECT_GE(stored.settings, done.settings);
        EXPECT_LE(stored.settings, done.settings + 1);
        EXPECT_GE(stored.sites, done.sites);
        EXPECT_LE(stored.sites, done.sites + 1);
        // The next round must see a save beyond this stored one.
        before = stored;
    }
}

// With an explicit path, the store reads and writes that file. The default profile is neither
// created nor removed.
TEST(QtProfileStore, AProfileFileOfItsOwnIsReadAndWrittenThereAndNowhereElse) {
    test::TempDir folder;
    const std::string path = (folder.Path() / "other.conf").string();
    std::ofstream(path) << "[Settings]\nNumSites=1\n\n[Site0]\nURL=http://a.example/\n";
    // The default store's location and whether the file is there are taken first, to compare after
    // the test.
    const std::string own = QtProfileStore().Location();
    const bool ownExisted = std::filesystem::exists(own);
    {
        QtProfileStore store(path);
        EXPECT_EQ(store.Location(), path);
        EXPECT_FALSE(store.Damaged());
        EXPECT_EQ(store.ReadString("Site0", "URL", ""), "http://a.example/");
        store.WriteString("Site1", "URL", "http://b.example/");
        // The saved field of Commit's result tells whether the file was written.
        EXPECT_TRUE(store.Commit().saved);
    }
    EXPECT_EQ(QtProfileStore(path).ReadString("Site1", "URL", ""), "http://b.example/");
    EXPECT_EQ(std::filesystem::exists(own), ownExisted);
}

TEST(QtProfileStore, AFileThatIsNoProfileCountsAsDamaged) {
    // Damaged is expected for content that cannot be a profile: an unclosed section header, bytes
    // that are not text, or text that is not UTF-8. An empty file and one in the saved format are
    // not damaged.
    test::TempDir folder;
    const struct {
        const char* name;
        std::string content;
        bool damaged;
    } cases[] = {
        {"unclosed section", "[Settings\nNumSites=1\n", true},
        {"binary",
         std::string("\x7f"
                     "ELF\0\x01\x02",
                     7),
         true},
        {"not UTF-8", "[Settings]\nSmtpServer=caf\xe9\n", true},
        {"empty", "", false},
        {"written by us", "[Settings]\nNumSites=0\nSmtpServer=mail.example\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.Path() / "p.conf").string();
        // Binary mode and truncation make each case's bytes the whole file, with no newline
        // translation, and the same path is reused.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(QtProfileStore(path).Damaged(), c.damaged);
    }
}

}  // namespace
}  // namespace orvalis
