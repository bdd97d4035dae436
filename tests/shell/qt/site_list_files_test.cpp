/*
 * Tests the site list's export helpers. ExportPath picks the file name from the filter the user
 * chose: in these cases a name already ending in a list ending, in any letter case, is kept, and
 * any other name gets the chosen filter's ending. An unknown filter gives ".txt". ExportSiteList
 * writes the sites and returns false on failure, and each failure reaches the RecordingProblems
 * sink as a shown message.
 */
#include "shell/qt/site_list_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/read_file.h"
#include "support/recording_problems.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

TEST(SiteListFiles, TheChosenFormatGivesANameWithoutOurEndingItsOwn) {
    const QStringList filters = ExportFilters();
    // The indexes below assume exactly four filters in this order, so a new filter must keep these
    // positions or the cases must change.
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(ExportPath("/tmp/sites", filters[1]), "/tmp/sites.csv");
    EXPECT_EQ(ExportPath("/tmp/sites.CSV", filters[0]), "/tmp/sites.CSV");
    EXPECT_EQ(ExportPath("/tmp/bookmarks.htm", filters[0]), "/tmp/bookmarks.htm");
    EXPECT_EQ(ExportPath("/tmp/list.backup", filters[2]), "/tmp/list.backup.yaml");
    EXPECT_EQ(ExportPath("/tmp/list", "something else"), "/tmp/list.txt");
}

TEST(SiteListFiles, AnExportWritesTheFormatItsNameAsksForOrSaysWhyNot) {
    test::TempDir temp;
    const std::vector<ExportSite> sites = {{"http://a.test/", "OK 10:00:00"},
                                           {"https://b.test/x?y=\"z\"", "SERVER DOWN"}};
    test::RecordingProblems problems;
    const std::string csv = (temp.Path() / "sites.csv").string();
    ASSERT_TRUE(ExportSiteList(csv, sites, problems));
    const std::string written = test::ReadFile(csv);
    EXPECT_NE(written.find("SERVER DOWN"), std::string::npos) << written;
    // A successful export shows nothing, so the one message counted later can only come from the
    // failing export.
    EXPECT_TRUE(problems.shown.empty());

    // Root ignores directory permissions, so a root run needs a path that cannot be created at all
    // to make the export fail.
    if (geteuid() != 0) {
        std::filesystem::permissions(
            temp.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(ExportSiteList((temp.Path() / "new.txt").string(), sites, problems));
        // Write access is given back so the temporary directory can be removed afterwards.
        std::filesystem::permissions(temp.Path(), std::filesystem::perms::owner_all);
    } else {
        EXPECT_FALSE(ExportSiteList("/proc/sites.txt", sites, problems));
    }
    ASSERT_EQ(problems.shown.size(), 1u);
    // The message names the file that could not be written.
    EXPECT_NE(problems.shown[0].text.find("sites.txt"), std::string::npos)
        << problems.shown[0].text;
}

}  // namespace
}  // namespace orvalis
