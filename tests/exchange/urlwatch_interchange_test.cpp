// urls.yaml as the other tool itself writes and reads it: its own --add makes the file we import,
// and its own --list reads the file we export.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exchange/site_list_export.h"
#include "exchange/site_list_import.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

class UrlwatchInterchange : public ::testing::Test {
   protected:
    void SetUp() override {
        // Calling GTEST_SKIP in SetUp stops the test body from running, so a machine without the
        // program reports the test as skipped rather than failed.
        if (access("/usr/bin/urlwatch", X_OK) != 0) {
            GTEST_SKIP() << "urlwatch is not installed (Debian package urlwatch)";
        }
    }

    // Runs urlwatch on `urls` with every other file of its own in the temporary folder.
    std::string Urlwatch(const std::string& urls, std::vector<std::string> arguments, int* status) {
        // The config, cache and hooks paths all point into this test's temporary folder, and HOME
        // points there too, so the program neither reads nor writes the user's own files.
        const std::string folder = temp.Path().string();
        std::vector<std::string> argv = {"/usr/bin/urlwatch",
                                         "--urls",
                                         urls,
                                         "--config",
                                         folder + "/urlwatch.yaml",
                                         "--cache",
                                         folder + "/cache.db",
                                         "--hooks",
                                         folder + "/hooks.py"};
        // The caller's arguments go after the fixed options, so each test only adds what it is
        // testing, such as --add or --list.
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The environment is only HOME and PATH. The program's output is returned, and its exit
        // status is written to `status` for the caller to check.
        return test::RunProgram(argv, status, {"HOME=" + folder, "PATH=/usr/bin:/bin"});
    }

    // gtest builds a new fixture for each test, so each test gets a fresh, empty folder.
    test::TempDir temp;
};

// Two jobs are added: one whose query holds an ampersand and whose name holds ": ", and one
// address the reader is told is already listed.
TEST_F(UrlwatchInterchange, AListItWroteComesInWithEveryAddressAndName) {
    const std::string urls = (temp.Path() / "urls.yaml").string();
    int status = 0;
    for (const char* job : {"url=http://shop.example.test/cart?a=1&b=2,name=Shop: the cart",
                            "url=https://www.example.test/"}) {
        // Each --add is its own run of the program. The exit status is asserted after each one, so
        // a failure names the job that caused it.
        Urlwatch(urls, {"--add", job}, &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job;
    }
    // The second argument holds the addresses already known. Passing the www address makes the
    // second entry AlreadyListed instead of new.
    const ImportResult read = ReadSiteListFile(urls, {"https://www.example.test/"});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, SiteListFormat::UrlsYaml);
    // Entries come back in the order the jobs were added, so index 0 is the shop job.
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].address, "http://shop.example.test/cart?a=1&b=2");
    EXPECT_EQ(read.entries[0].name, "Shop: the cart");
    EXPECT_EQ(read.entries[1].kind, ImportClass::AlreadyListed);
    EXPECT_EQ(read.NewAddresses(),
              (std::vector<std::string>{"http://shop.example.test/cart?a=1&b=2"}));
}

// The exported addresses carry characters that YAML must quote: double quotes, an ampersand, a "#"
// and ": ". The second field holds status text, including an empty one.
TEST_F(UrlwatchInterchange, AListWeWroteIsReadByItJobForJob) {
    const std::string urls = (temp.Path() / "ours.yaml").string();
    const std::vector<ExportSite> sites = {{"http://a.example.test/", "OK 10:00:00"},
                                           {"https://b.example.test/x?q=\"quoted\"&r=#top", ""},
                                           {"http://c.example.test/a: b", "SERVER DOWN"}};
    ASSERT_TRUE(WriteSiteListFile(urls, SiteListFormat::UrlsYaml, sites).ok);
    int status = 0;
    const std::string listed = Urlwatch(urls, {"--list"}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listed;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        // Jobs are expected in --list output as "1: address", "2: address" and so on. Finding each
        // one at position i + 1 shows that every address was read back whole and in order.
        EXPECT_NE(listed.find(std::to_string(i + 1) + ": " + sites[i].address), std::string::npos)
            << listed;
    }
}

}  // namespace
}  // namespace orvalis
