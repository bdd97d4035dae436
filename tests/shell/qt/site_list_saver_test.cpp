#include "shell/qt/site_list_saver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <functional>

#include "engine/memory_site_list.h"
#include "shell/profile.h"
#include "shell/qt/qt_profile_store.h"
#include "support/child_process.h"
#include "support/memory_profile_store.h"
#include "support/qt/main_window_parts.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// Bounds on waits for something that happens within a second or two; a guard against a hang only.
constexpr int kSaveGuardMs = 10000;

void RemoveProfileFile() { fs::remove_all(fs::path(getenv("XDG_CONFIG_HOME")) / "Quennet"); }

// One stored value of every site in the profile, in row order.
std::vector<std::string> Stored(ProfileStore& store, const char* name) {
    std::vector<std::string> values;
    const std::uint32_t count = store.ReadInt("Settings", "NumSites", 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        values.push_back(store.ReadString(SiteSection(i), name, "?"));
    }
    return values;
}

std::vector<std::string> StoredAddresses(ProfileStore& store) { return Stored(store, "URL"); }

TEST(SiteListSaver, ABurstOfChangesReachesTheProfileFileAsOneSaveOffTheWindowsThread) {
    RemoveProfileFile();
    QtProfileStore store;
    MemorySiteList sites;
    std::atomic<bool> savingSites{false};
    SiteListSaver saver(store, sites, savingSites);
    QSignalSpy saved(&saver, &SiteListSaver::Saved);
    for (const char* address : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
        sites.InsertRow(sites.CountRows(), address);
        saver.Schedule();
    }
    EXPECT_TRUE(saver.Pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saver.Pending(); }, kSaveGuardMs));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(savingSites);

    QtProfileStore reopened;  // reads the file itself
    EXPECT_EQ(StoredAddresses(reopened),
              (std::vector<std::string>{"http://a.test/", "http://b.test/", "http://c.test/"}));
}

TEST(SiteListSaver, WhileTheCheckerSavesTheChangeIsSavedAfterIt) {
    test::MemoryProfileStore store;
    MemorySiteList sites;
    std::atomic<bool> savingSites{true};  // the checker's save is under way
    SiteListSaver saver(store, sites, savingSites);
    QSignalSpy saved(&saver, &SiteListSaver::Saved);
    sites.InsertRow(0, "http://a.test/");
    saver.Schedule();
    // The checker ends its save some time later; the change must still reach the profile.
    QTimer::singleShot(SiteListSaver::kDelayMs + 500, [&] { savingSites = false; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, kSaveGuardMs));
    EXPECT_EQ(StoredAddresses(store), std::vector<std::string>{"http://a.test/"});
    EXPECT_FALSE(saver.Pending());
}

struct Change {
    const char* name;
    std::function<void(MonitorDialog&)> apply;
    std::vector<std::string> addresses;  // the profile's rows after the change
    std::vector<std::string> statuses;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class SitesSavedAfterEachChange : public ::testing::TestWithParam<Change>,
                                  protected test::MainWindowParts {
   protected:
    // Two stored rows with statuses of this run, the checker already stopped so that they stay.
    void Start() {
        StoreProfile({"http://a.test/", "http://b.test/"});
        Make();
        ASSERT_TRUE(Initialize(CommandLine{}));
        checker->RequestStop();
        checker->Join();
        sites.SetRowText(0, kColumnStatus, "SERVER DOWN");
        sites.SetRowText(1, kColumnStatus, "OK 10:00:00");
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
};

TEST_P(SitesSavedAfterEachChange, ReachesTheProfileWithTheWindowStillOpen) {
    const Change& change = GetParam();
    Start();
    change.apply(*dialog);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return StoredAddresses(store) == change.addresses &&
                   Stored(store, "Status") == change.statuses;
        },
        kSaveGuardMs))
        << "the profile still holds " << testing::PrintToString(StoredAddresses(store)) << " with "
        << testing::PrintToString(Stored(store, "Status"));
    EXPECT_TRUE(dialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    UserChanges, SitesSavedAfterEachChange,
    testing::Values(Change{"NewAndAnAddress",
                           [](MonitorDialog& d) {
                               d.OnNew();
                               d.OnEndLabelEdit(2, "http://new.test/");
                           },
                           {"http://a.test/", "http://b.test/", "http://new.test/"},
                           {"SERVER DOWN", "OK 10:00:00", ""}},
                    Change{"Edit",
                           [](MonitorDialog& d) { d.OnEndLabelEdit(0, "http://edited.test/"); },
                           {"http://edited.test/", "http://b.test/"},
                           {"", "OK 10:00:00"}},
                    Change{"Delete",
                           [](MonitorDialog& d) {
                               d.SiteListView()->selectionModel()->select(
                                   d.SiteListView()->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
                               d.OnDelete();
                           },
                           {"http://b.test/"},
                           {"OK 10:00:00"}},
                    Change{"ClearStatus",
                           [](MonitorDialog& d) { d.OnClearStatus(); },
                           {"http://a.test/", "http://b.test/"},
                           {"", "OK 10:00:00"}}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// A profile on a disk that refuses every save while `refusing` is set.
class RefusingProfileStore : public test::MemoryProfileStore {
   public:
    SaveOutcome Commit() override {
        ++commits;
        if (refusing) {
            return {false, kProblem};
        }
        return {};
    }

    static constexpr const char* kProblem = "/profile/Orvalis Pro.conf: No space left on device";
    std::atomic<bool> refusing{false};
    std::atomic<int> commits{0};
};

class SitesNotSaved : public ::testing::Test, protected test::MainWindowParts {
   protected:
    void SetUp() override {
        profile = &refusing;
        StoreProfile({"http://a.test/"});
        Make();
        ASSERT_TRUE(Initialize(CommandLine{}));
        checker->RequestStop();
        checker->Join();
    }

    // The close needs the profile, which goes before the parts would close the window.
    void TearDown() override { CloseWindow(); }

    // Changes the first address, and waits until the saver's save of it has been committed.
    bool EditAndWaitForTheSave(const std::string& address) {
        const int before = refusing.commits;
        dialog->OnEndLabelEdit(0, address);
        return QTest::qWaitFor([&] { return refusing.commits > before; }, kSaveGuardMs);
    }

    std::size_t Told() const {
        std::size_t told = 0;
        for (const auto& shown : messages.shown) {
            if (shown.text.find(RefusingProfileStore::kProblem) != std::string::npos) {
                ++told;
            }
        }
        return told;
    }

    RefusingProfileStore refusing;
};

TEST_F(SitesNotSaved, TheUserIsToldOnceAndAgainOnlyAfterASaveSucceeded) {
    refusing.refusing = true;
    ASSERT_TRUE(EditAndWaitForTheSave("http://one.test/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Told() == 1; }, kSaveGuardMs));
    ASSERT_TRUE(EditAndWaitForTheSave("http://two.test/"));

    // One save at a time: this one starts only after the window heard how the last one ended.
    refusing.refusing = false;
    ASSERT_TRUE(EditAndWaitForTheSave("http://three.test/"));
    EXPECT_EQ(Told(), 1u);

    refusing.refusing = true;
    ASSERT_TRUE(EditAndWaitForTheSave("http://four.test/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Told() == 2; }, kSaveGuardMs));
    // The close's own save fails too, and the user has already been told of it.
    CloseWindow();
    EXPECT_EQ(Told(), 2u);
}

// The whole program's road: a signal from the session ends a child that has just added a site,
// before its delayed save; the close sequence runs without the question (the child answers No).
TEST(SessionEnd, SigtermAndSighupSaveTheSiteJustAddedAndEndWithoutTheQuestion) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        RemoveProfileFile();
        test::ChildProcess child({ORVALIS_SESSION_END_PROBE, "http://added.test/"}, {}, true);
        ASSERT_TRUE(child.Started());
        std::string line;
        ASSERT_TRUE(child.ReadLine(line, kSaveGuardMs));
        ASSERT_EQ(line, "added");
        child.Kill(signal);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << child.ReadErrors();
        QtProfileStore reopened;
        EXPECT_EQ(StoredAddresses(reopened), std::vector<std::string>{"http://added.test/"});
    }
}

// A lost display ends the process through exit() from inside the event loop: the sites are still
// saved on the way out.
TEST(SessionEnd, AnExitFromInsideTheEventLoopStillSavesTheSiteJustAdded) {
    RemoveProfileFile();
    test::ChildProcess child({ORVALIS_SESSION_END_PROBE, "http://added.test/", "exit"}, {}, true);
    ASSERT_TRUE(child.Started());
    std::string line;
    ASSERT_TRUE(child.ReadLine(line, kSaveGuardMs));
    ASSERT_EQ(line, "added");
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << child.ReadErrors();
    QtProfileStore reopened;
    EXPECT_EQ(StoredAddresses(reopened), std::vector<std::string>{"http://added.test/"});
}

}  // namespace
}  // namespace orvalis
