#include "exchange/atomic_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::ReadFile;
using test::TempDir;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AtomicFile, WritesANewFileWithTheUmasksModeAndReplacesAnOldOneKeepingItsMode) {
    TempDir temp;
    const fs::path path = temp.Path() / "sites.prom";
    const mode_t oldMask = ::umask(022);
    const FileWriteResult created = WriteFileAtomically(path.string(), std::string("a\0b", 3));
    ::umask(oldMask);
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(ReadFile(path.string()), std::string("a\0b", 3));
    // A collector running as another user must be able to read it.
    EXPECT_EQ(ModeOf(path), 0644u);

    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const FileWriteResult replaced = WriteFileAtomically(path.string(), "new");
    ASSERT_TRUE(replaced.ok) << replaced.error;
    EXPECT_EQ(ReadFile(path.string()), "new");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"sites.prom"});
}

TEST(AtomicFile, AWriteThatCannotStartSaysWhyAndLeavesNothing) {
    TempDir temp;
    fs::create_directory(temp.Path() / "taken");
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {(temp.Path() / "missing" / "x.csv").string(),
         "creating a new file beside it: No such file or directory."},
        {(temp.Path() / "taken").string(), "a folder has that name: Is a directory."},
        {temp.Path().string() + "/", "no file name: Invalid argument."},
        {"/proc/sites.csv", "creating a new file beside it: "},
    };
    for (const Case& c : cases) {
        const FileWriteResult result = WriteFileAtomically(c.path, "x");
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_TRUE(result.error.starts_with("Cannot write " + c.path + ": " + c.error))
            << result.error;
    }
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, AWriteThatStopsHalfWayKeepsTheOldFileWhole) {
    TempDir temp;
    const fs::path path = temp.Path() / "sites.csv";
    std::ofstream(path) << "old list";
    FileWriteResult result;
    {
        FileSizeLimit limit(64);
        result = WriteFileAtomically(path.string(), std::string(4096, 'n'));
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Cannot write " + path.string() + ": writing: File too large.");
    EXPECT_EQ(ReadFile(path.string()), "old list");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"sites.csv"});
}

// Runs the write in a child whose view of `folder` is read-only: through its permissions for an
// ordinary user, through a read-only mount in a private mount namespace for root, whom
// permissions do not stop. Returns the child's error text, or false when it could not be set up.
bool WriteInReadOnlyFolder(const fs::path& folder, const std::string& path, std::string& error) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0) {
                ::_exit(77);
            }
        } else {
            ::chmod(folder.c_str(), 0500);
        }
        const FileWriteResult result = WriteFileAtomically(path, "new list");
        const std::string text = result.ok ? "written" : result.error;
        const bool sent =
            ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        error.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0700);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicFile, AReadOnlyFolderKeepsTheOldFileAndTheReasonIsReturned) {
    TempDir temp;
    const fs::path folder = temp.Path() / "lists";
    fs::create_directory(folder);
    const fs::path path = folder / "sites.txt";
    std::ofstream(path) << "old list";
    std::string error;
    if (!WriteInReadOnlyFolder(folder, path.string(), error)) {
        GTEST_SKIP() << "root without the right to make a private mount namespace";
    }
    EXPECT_TRUE(
        error.starts_with("Cannot write " + path.string() + ": creating a new file beside it: "))
        << error;
    EXPECT_NE(error.find(::geteuid() == 0 ? "Read-only file system" : "Permission denied"),
              std::string::npos)
        << error;
    EXPECT_EQ(ReadFile(path.string()), "old list");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"sites.txt"});
}

}  // namespace
}  // namespace orvalis
