/*
 * Tests WriteWholeFile, which reports through a problem recorder and returns whether the write
 * succeeded. A success must leave exactly the given bytes at the path with owner-only permissions,
 * replace any older file or symbolic link there, and leave no other file in the folder. Each
 * failure, whether the file cannot be created or the write stops partway, must give exactly one
 * "Failed to write file <path>" message and leave neither a partial file nor a changed old one.
 * The helpers read a file back and list a folder, so leftovers show up.
 */
#include "alerts/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/recording_problems.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::RecordingProblems;
using test::TempDir;

// Binary mode keeps the NUL and CR bytes, so the comparison with the written string is exact.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The order of the names is unspecified, so callers compare only against a single name or a count.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
// count mismatch.
void ExpectOneWriteMessage(const RecordingProblems& messages, const std::string& path) {
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Failed to write file " + path);
}

TEST(WholeFile, WritesEveryByteForTheUserAloneAndReplacesAnOlderFile) {
    TempDir temp;
    const fs::path path = temp.Path() / "page.html";
    std::ofstream(path) << "an older and much longer page that must not shine through";
    RecordingProblems messages;
    // With the mask cleared, the 0600 checked below comes from the writer itself and not from the
    // process mask.
    const mode_t oldMask = ::umask(0);
    // The explicit length of 10 keeps the embedded NUL; without it the string would stop after
    // "<p>".
    const std::string bytes("<p>\0\r\n</p>", 10);
    const bool written = WriteWholeFile(messages, path.string(), bytes);
    ::umask(oldMask);

    EXPECT_TRUE(written);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadFile(path), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"page.html"});
}

TEST(WholeFile, ReplacesALinkAtThePathInsteadOfWritingThroughIt) {
    TempDir temp;
    const fs::path victim = temp.Path() / "victim";
    std::ofstream(victim) << "keep";
    const fs::path path = temp.Path() / "page.html";
    fs::create_symlink(victim, path);
    RecordingProblems messages;

    EXPECT_TRUE(WriteWholeFile(messages, path.string(), "page"));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadFile(path), "page");
    // The target still holds "keep", so the link was replaced, not followed.
    EXPECT_EQ(ReadFile(victim), "keep");
}

TEST(WholeFile, AFileThatCannotBeMadeGivesOneMessageAndLeavesNothing) {
    TempDir temp;
    // A folder with an entry in it sits where the file should go and must be left as it is.
    fs::create_directory(temp.Path() / "taken.html");
    std::ofstream(temp.Path() / "taken.html" / "inside") << "x";
    struct Case {
        std::string why;
        std::string path;
    };
    std::vector<Case> cases = {
        {"missing folder", (temp.Path() / "missing" / "page.html").string()},
        {"folder nobody may write, root included", "/proc/page.html"},
        {"a folder in the way", (temp.Path() / "taken.html").string()},
        {"no file name", temp.Path().string() + "/"},
    };
    const fs::path locked = temp.Path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores permission bits, so this case would succeed for root and is added only for
    // other users.
    if (::geteuid() != 0) {
        cases.push_back({"folder without write permission", (locked / "p").string()});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingProblems messages;
        EXPECT_FALSE(WriteWholeFile(messages, c.path, "page"));
        ExpectOneWriteMessage(messages, c.path);
    }
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_EQ(Names(temp.Path() / "taken.html"), std::vector<std::string>{"inside"});
    // Permissions are restored so the folder can be listed and removed with the rest.
    fs::permissions(locked, fs::perms::owner_all);
    const std::vector<std::string> left = Names(temp.Path());
    EXPECT_EQ(left.size(), 2u);  // "taken.html" and "locked", no part file
}

TEST(WholeFile, AWriteThatStopsHalfWayKeepsTheOldFileWhole) {
    TempDir temp;
    const fs::path path = temp.Path() / "page.html";
    std::ofstream(path) << "old page";
    RecordingProblems messages;
    bool written = true;
    {
        // The limit covers only this scope, and the 4096 bytes are far above its 64.
        FileSizeLimit limit(64);
        written = WriteWholeFile(messages, path.string(), std::string(4096, 'n'));
    }
    EXPECT_FALSE(written);
    ExpectOneWriteMessage(messages, path.string());
    EXPECT_EQ(ReadFile(path), "old page");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"page.html"});
}

}  // namespace
}  // namespace orvalis
