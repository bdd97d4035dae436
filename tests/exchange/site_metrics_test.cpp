/*
 * Checks the metrics text written for a pass. Label values must be escaped, and every metric
 * family gets HELP and TYPE lines in a fixed order. Where promtool is installed, it must accept
 * each file WriteMetricsFile produces, for an empty pass, a pass with only a duration, and a pass
 * with awkward addresses.
 */
#include "exchange/site_metrics.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SiteMetrics, LabelValuesEscapeBackslashQuoteAndLineFeedOnly) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Only backslash, double quote and line feed get a backslash. A carriage return, braces,
    // commas, equal signs and UTF-8 bytes pass unchanged, so a typed "\n" becomes "\\n".
    const std::vector<Case> cases = {
        {"http://a.example/", "http://a.example/"},
        {"http://a.example/\"q\"", "http://a.example/\\\"q\\\""},
        {"C:\\path\\n", "C:\\\\path\\\\n"},
        {"line\nbreak\r", "line\\nbreak\r"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"b\xC3\xBC"
         "cher{x}=1,y",
         "b\xC3\xBC"
         "cher{x}=1,y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeMetricsLabel(c.text), c.escaped) << c.text;
    }
}

TEST(SiteMetrics, EveryFamilyHasHelpAndTypeAndASiteWithoutCertificateHasNoExpiry) {
    PassFigures pass;
    pass.sites = {
        {"https://a.example/", true, false, 0.25, 200, 1767225600.0},
        {"http://b.example/", false, true, 10.5, 0, std::nullopt},
        {"https://a.example/", false, false, 1, 500, 1.0},
    };
    pass.durationSeconds = 12.75;
    pass.finishedAt = 1765600000.5;
    // The third site repeats the first address and appears in no family, so the first site with an
    // address wins. b.example has no expiry and so no line in that family, though its status 0 is
    // written. Each family lists all sites before the next family starts, and numbers print in
    // short form (0.25, 1767225600).
    EXPECT_EQ(FormatMetrics(pass),
              "# HELP orvalis_site_up Whether the site's page answered in the last pass (1) or not "
              "(0).\n"
              "# TYPE orvalis_site_up gauge\n"
              "orvalis_site_up{address=\"https://a.example/\"} 1\n"
              "orvalis_site_up{address=\"http://b.example/\"} 0\n"
              "# HELP orvalis_site_changed Whether the site's page changed in the last pass.\n"
              "# TYPE orvalis_site_changed gauge\n"
              "orvalis_site_changed{address=\"https://a.example/\"} 0\n"
              "orvalis_site_changed{address=\"http://b.example/\"} 1\n"
              "# HELP orvalis_site_response_seconds Time the site took to deliver its page.\n"
              "# TYPE orvalis_site_response_seconds gauge\n"
              "orvalis_site_response_seconds{address=\"https://a.example/\"} 0.25\n"
              "orvalis_site_response_seconds{address=\"http://b.example/\"} 10.5\n"
              "# HELP orvalis_site_http_status HTTP status code of the site's page; 0 without "
              "answer.\n"
              "# TYPE orvalis_site_http_status gauge\n"
              "orvalis_site_http_status{address=\"https://a.example/\"} 200\n"
              "orvalis_site_http_status{address=\"http://b.example/\"} 0\n"
              "# HELP orvalis_site_certificate_expiry_timestamp_seconds Unix time at which the "
              "site's TLS certificate expires.\n"
              "# TYPE orvalis_site_certificate_expiry_timestamp_seconds gauge\n"
              "orvalis_site_certificate_expiry_timestamp_seconds{address=\"https://a.example/\"} "
              "1767225600\n"
              "# HELP orvalis_pass_duration_seconds How long the last pass over all sites took.\n"
              "# TYPE orvalis_pass_duration_seconds gauge\n"
              "orvalis_pass_duration_seconds 12.75\n"
              "# HELP orvalis_pass_timestamp_seconds Unix time at which the last pass ended.\n"
              "# TYPE orvalis_pass_timestamp_seconds gauge\n"
              "orvalis_pass_timestamp_seconds 1765600000.5\n");
}

// Looks for an executable promtool in three fixed folders and returns an empty path when none has
// one, which makes the promtool test skip.
std::string Promtool() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(folder) + "/promtool";
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// The collector reads what we write with the same parser as promtool; every file must pass, the
// strangest addresses a list can hold included.
TEST(SiteMetrics, PromtoolAcceptsEveryFileWritten) {
    const std::string promtool = Promtool();
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    }
    TempDir temp;
    const std::vector<std::string> addresses = {
        "https://a.example/",
        "http://quote.example/\"x\"",
        "http://backslash.example/\\\\server\\share\\",
        "http://line.example/\nsecond line",
        "\\\"\n\\n",
        "",
        "http://b\xC3\xBC"
        "cher.example/{a}=1,b",
        "http://cr.example/\r\t",
    };
    // Pass 0 keeps all defaults, and pass 1 has only a duration. Pass 2 holds the strange
    // addresses, with up, changed, status and expiry varied by index, and the copy of site 1
    // appended at the end adds a duplicate address.
    std::vector<PassFigures> passes(3);
    passes[1].durationSeconds = 0.001;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        passes[2].sites.push_back({addresses[i], i % 2 == 0, i % 3 == 0, 0.125 * i,
                                   static_cast<int>(200 + i), std::nullopt});
        if (i % 2 == 1) {
            passes[2].sites.back().certificateExpiry = 1.8e9;
        }
    }
    passes[2].sites.push_back(passes[2].sites[1]);
    passes[2].durationSeconds = 3.5;
    passes[2].finishedAt = 1765600000;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const std::string path = (temp.Path() / "orvalis.prom").string();
        const FileWriteResult written = WriteMetricsFile(path, passes[i]);
        ASSERT_TRUE(written.ok) << written.error;
        int status = 0;
        std::string errors;
        // promtool and the file path reach the shell as $0 and $1, so neither needs quoting inside
        // the command text. Its error stream is joined to the output shown on failure.
        const std::string output = test::RunProgram(
            {"/bin/sh", "-c", "\"$0\" check metrics < \"$1\" 2>&1", promtool, path}, &status, {},
            &errors);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "pass " << i << ": " << output << errors << "\n"
            << test::ReadFile(path);
    }
}

}  // namespace
}  // namespace orvalis
