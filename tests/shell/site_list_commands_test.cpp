/*
 * Tests the shell commands that add addresses to a profile, import list files into it and export
 * it, all against an in-memory profile store. The helpers Store and Listed save a list through
 * SaveSites and read it back through LoadProfile, so each test checks what a later load would see.
 * File cases use a temporary folder. Each test checks the exit code, the out and errors texts, and
 * often the store's size before and after, which shows that a refused command wrote nothing.
 */
#include "shell/site_list_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/memory_site_list.h"
#include "engine/site_entry.h"
#include "shell/profile.h"
#include "support/memory_profile_store.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::MemoryProfileStore;
using test::TempDir;

// The addresses a profile holds, in order.
Lines Listed(MemoryProfileStore& store) {
    // Loads the whole profile into fresh settings and a fresh site list, then reads the address
    // column row by row, so the order is the stored row order.
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(store, settings, sites);
    Lines addresses;
    for (int row = 0; row < sites.CountRows(); ++row) {
        addresses.push_back(sites.GetRowText(row, kColumnAddress));
    }
    return addresses;
}

// Gives every address the same fingerprint words 1, 2, 3, 4, so a test can tell rows that kept a
// stored fingerprint from rows added later.
void Store(MemoryProfileStore& store, const Lines& addresses) {
    MemorySiteList sites;
    for (const std::string& address : addresses) {
        // Inserting at the current row count appends, so rows keep the order of `addresses`.
        const int row = sites.InsertRow(sites.CountRows(), address);
        sites.SetFingerprint(row, std::make_shared<PageFingerprint>(FingerprintWords{1, 2, 3, 4}));
    }
    SaveSites(store, sites);
}

void WriteFile(const fs::path& path, const std::string& content) {
    // Binary mode writes the bytes exactly as given, with no newline translation; the temporary
    // stream is flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}

// a.example is stored already, and b.example comes twice. The output lists the added addresses
// first, in input order, and then the ones already listed. The second b.example counts as already
// listed because the same command added the first one.
TEST(AddToProfile, NewAddressesAreAppendedOnceAndTheOthersKeepTheirFingerprints) {
    MemoryProfileStore store;
    Store(store, {"http://a.example/"});
    const CommandResult result = AddToProfile(
        store, {"http://b.example/", "http://a.example/", "c.example", "http://b.example/"});
    EXPECT_EQ(result.code, CheckExitCode::AllOk);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.out,
              "added\thttp://b.example/\nadded\tc.example\n"
              "already listed\thttp://a.example/\nalready listed\thttp://b.example/\n");
    EXPECT_EQ(Listed(store), (Lines{"http://a.example/", "http://b.example/", "c.example"}));
    // The fourth fingerprint word of the old row is still the 4 that Store wrote.
    EXPECT_EQ(store.ReadInt("Site0", "C4", 0), 4u);
    // Reading with a default of 9 and getting 0 shows that the new row was saved with a zero word,
    // not left without one.
    EXPECT_EQ(store.ReadInt("Site1", "C1", 9), 0u);
}

TEST(AddToProfile, OneAddressThatCannotBeMonitoredRefusesAllAndWritesNothing) {
    MemoryProfileStore store;
    Store(store, {"http://a.example/"});
    const std::size_t before = store.Size();
    // This address is 17 + 10240 characters long.
    const std::string huge = "http://x.example/" + std::string(10 * 1024, 'a');
    const CommandResult result =
        AddToProfile(store, {"http://ok.example/", "http://a b.example/", "http://q\"x.example/",
                             "javascript:alert(1)", huge, "http://esc.example/\x1b[2J"});
    EXPECT_EQ(result.code, CheckExitCode::DataError);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(store.Size(), before);
    EXPECT_EQ(Listed(store), Lines{"http://a.example/"});
    // Each refused address is quoted, and the escape character is shown as the four characters
    // \x1b rather than sent raw.
    for (const char* shown : {"'http://a b.example/'", "'http://q\"x.example/'",
                              "'javascript:alert(1)'", "'http://esc.example/\\x1b[2J'"}) {
        EXPECT_NE(result.errors.find(shown), std::string::npos) << shown;
    }
    // The one acceptable address is not mentioned, because only refused entries are reported.
    EXPECT_EQ(result.errors.find("http://ok.example/"), std::string::npos);
    // The 10 kB address is named, not printed whole.
    EXPECT_LT(result.errors.size(), 2000u);
    EXPECT_NE(result.errors.find("nothing was added"), std::string::npos);
}

// The export format is chosen by the file name, so each name covers one format going out and
// coming back in.
TEST(ImportExport, EveryFormatGivesBackTheSameListAndASecondImportAddsNothing) {
    TempDir temp;
    // Covers a query with & and %22, a punycode host with UTF-8 bytes in the path, and a bare host
    // with a port and no scheme.
    const Lines sites = {"http://a.example/", "https://b.example/path?x=1&y=%222%22",
                         "http://xn--bcher-kva.example/caf\xc3\xa9", "c.example:8080/x"};
    for (const char* name : {"list.txt", "list.csv", "urls.yaml", "bookmarks.html"}) {
        SCOPED_TRACE(name);
        MemoryProfileStore source;
        Store(source, sites);
        const std::string path = (temp.Path() / name).string();
        const CommandResult exported = ExportProfile(source, path);
        ASSERT_EQ(exported.code, CheckExitCode::AllOk) << exported.errors;

        MemoryProfileStore target;
        // The target already holds sites[1], so the import must report 3 added and 1 already
        // listed, and append the others after it in file order.
        Store(target, {sites[1]});
        const CommandResult imported = ImportIntoProfile(target, path);
        EXPECT_EQ(imported.code, CheckExitCode::AllOk) << imported.errors;
        EXPECT_EQ(imported.errors, "");
        // An rfind at position 0 that returns 0 means the output starts with this summary.
        EXPECT_EQ(
            imported.out.rfind("3 sites added, 1 already listed, 0 entries are no address", 0), 0u)
            << imported.out;
        EXPECT_EQ(Listed(target), (Lines{sites[1], sites[0], sites[2], sites[3]}));
        const std::size_t after = target.Size();
        // A second import of the same file must not change the store size.
        EXPECT_EQ(ImportIntoProfile(target, path).code, CheckExitCode::AllOk);
        EXPECT_EQ(target.Size(), after);
    }
}

TEST(ImportExport, EntriesThatAreNoAddressAreListedWithTheirLinesAndLeftOut) {
    TempDir temp;
    const fs::path path = temp.Path() / "list.txt";
    WriteFile(path, "http://a.example/\njavascript:alert(1)\n\nhttp://b c.example/\nb.example\n");
    MemoryProfileStore store;
    const CommandResult result = ImportIntoProfile(store, path.string());
    EXPECT_EQ(result.code, CheckExitCode::AllOk);
    EXPECT_NE(result.errors.find(path.string() + ":2: not an address: 'javascript:alert(1)'"),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find(path.string() + ":4: not an address: 'http://b c.example/'"),
              std::string::npos);
    EXPECT_EQ(Listed(store), (Lines{"http://a.example/", "b.example"}));
}

// Whole-file refusals: JSON, text with control bytes, an empty file, a missing file and a folder.
// Each must leave out empty, give one error line and leave the store's size unchanged.
TEST(ImportExport, RefusedFilesWriteNothingAndSayWhyWithTheirExitCode) {
    TempDir temp;
    WriteFile(temp.Path() / "data.json", "{\"urls\": [\"http://a.example/\"]}\n");
    // Using the length constructor keeps the embedded NUL, which a plain literal would cut off;
    // the 17 address characters plus 3 control bytes make 20.
    WriteFile(temp.Path() / "binary.txt", std::string("http://a.example/\0\x01\x02", 20));
    WriteFile(temp.Path() / "empty.txt", "");
    struct Case {
        std::string file;
        CheckExitCode code;
    };
    const Case cases[] = {
        {"data.json", CheckExitCode::DataError}, {"binary.txt", CheckExitCode::DataError},
        {"empty.txt", CheckExitCode::DataError}, {"missing.txt", CheckExitCode::MissingFile},
        {"", CheckExitCode::MissingFile},  // the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryProfileStore store;
        Store(store, {"http://z.example/"});
        const std::size_t before = store.Size();
        // An empty name joined to the folder gives the folder path itself.
        const CommandResult result = ImportIntoProfile(store, (temp.Path() / c.file).string());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.errors.empty());
        // The only newline in the errors must be the last character, so the message is exactly one
        // line.
        EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
        EXPECT_EQ(store.Size(), before);
    }
}

TEST(ImportExport, AnExportThatCannotBeMadeLeavesNoFile) {
    TempDir temp;
    MemoryProfileStore store;
    Store(store, {"http://a.example/"});
    const std::string unnamed = (temp.Path() / "list.dat").string();
    // list.dat names no known format, so the export is a usage error and must not create the file.
    EXPECT_EQ(ExportProfile(store, unnamed).code, CheckExitCode::Usage);
    EXPECT_FALSE(fs::exists(unnamed));
    // The folder "no" does not exist, so the file cannot be created.
    const std::string nowhere = (temp.Path() / "no" / "list.txt").string();
    const CommandResult result = ExportProfile(store, nowhere);
    EXPECT_EQ(result.code, CheckExitCode::CannotWrite);
    EXPECT_FALSE(result.errors.empty());
    // An empty folder shows that neither failed export left a partial file behind.
    EXPECT_TRUE(fs::is_empty(temp.Path()));

    // An address plain text cannot hold refuses the whole file; the old one stays.
    const std::string old = (temp.Path() / "old.txt").string();
    WriteFile(old, "before\n");
    // Replaces the stored list with one that adds an entry plain text cannot hold.
    Store(store, {"http://a.example/", "#not-a-comment"});
    EXPECT_EQ(ExportProfile(store, old).code, CheckExitCode::CannotWrite);
    // The refused export must not truncate or touch the existing file.
    EXPECT_EQ(test::ReadFile(old), "before\n");
}

}  // namespace
}  // namespace orvalis
