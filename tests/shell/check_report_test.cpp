/*
 * Checks the three views of a one-pass check report built by SampleReport. The text lines and the
 * JSON document must both carry every site address intact but with its control characters escaped.
 * The figures count a site as up only if it was checked and succeeded. The sample mixes a good
 * site, a failed site with an address full of quoting, control bytes and an invalid UTF-8 byte,
 * and a site never checked. The JSON shape is judged by a Python helper script.
 */
#include "shell/check_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/python_helper.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

// Addresses a profile may hold: the window takes any text.
const std::string kPlain = "https://example.com/";
// The address holds a quote, a backslash, a newline, a tab, an escape sequence and the byte 0xff,
// which is not valid UTF-8.
const std::string kHostile = "http://x/\"quote\"\\back\nnew\tline\x1b[31m\xff";

OnePassReport SampleReport() {
    OnePassReport report;
    SiteCheck fine;
    fine.address = kPlain;
    fine.status = "OK 09:30:01";
    fine.checked = true;
    fine.measures.httpStatus = 200;
    fine.measures.totalTime = 123ms;
    fine.measures.finalAddress = "https://www.example.com/";
    fine.measures.certificateExpiry = 1'900'000'000;
    report.sites.push_back(fine);
    SiteCheck down;
    down.address = kHostile;
    down.status = "SERVER DOWN";
    down.reason = "connection refused";
    down.outcome = SiteOutcome::Failed;
    down.checked = true;
    report.sites.push_back(down);
    SiteCheck unchecked;
    unchecked.address = "http://offline.example/";
    unchecked.outcome = SiteOutcome::NoConnection;
    report.sites.push_back(unchecked);
    report.duration = 2500ms;
    report.finishedAt = 1'800'000'000;
    report.exitCode = CheckExitCode::NoConnection;
    return report;
}

TEST(CheckReport, LinesShowEverySiteInFourColumnsAndNoControlCharacter) {
    const std::string lines = FormatCheckLines(SampleReport());
    // The columns are address, status, HTTP status and response time. Control bytes become \xNN,
    // but quote, backslash and 0xff pass through. 123 ms prints as 0.123 s. The failed site has no
    // HTTP status, so it shows "-", and its zero time shows as 0.000 s. The unchecked site shows
    // "-" in every column.
    EXPECT_EQ(lines,
              "https://example.com/\tOK 09:30:01\t200\t0.123 s\n"
              "http://x/\"quote\"\\back\\x0anew\\x09line\\x1b[31m\xff\tSERVER DOWN\t-\t0.000 s\n"
              "http://offline.example/\t-\t-\t-\n");
}

TEST(CheckReport, TheJsonDocumentHasTheDocumentedShapeWhateverTheAddresses) {
    test::TempDir temp;
    const std::string path = (temp.Path() / "result.json").string();
    std::ofstream(path, std::ios::binary) << FormatCheckJson(SampleReport());
    // The helper prints "ok" only when the document has the expected shape. The empty report
    // checks that no sites still gives a valid document.
    EXPECT_EQ(test::RunPythonHelper("check_result_shape.py", {path}), "ok\n");

    OnePassReport empty;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << FormatCheckJson(empty);
    EXPECT_EQ(test::RunPythonHelper("check_result_shape.py", {path}), "ok\n");
}

TEST(CheckReport, TheJsonDocumentKeepsTheTextsAndMarksWhatIsMissing) {
    const std::string json = FormatCheckJson(SampleReport());
    EXPECT_NE(json.find("\"finished\": \"2027-01-15T08:00:00Z\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"exitCode\": 3"), std::string::npos);
    EXPECT_NE(json.find("\"certificateExpires\": \"2030-03-17T17:46:40Z\""), std::string::npos);
    EXPECT_NE(
        json.find(R"("address": "http://x/\"quote\"\\back\u000anew\u0009line\u001b[31m\ufffd")"),
        std::string::npos)
        << json;
    // A site without an HTTP status or a response time gets JSON null for both, not zero.
    EXPECT_NE(json.find(R"("httpStatus": null, "responseSeconds": null)"), std::string::npos);
}

TEST(CheckReport, FiguresCountOnlyCheckedGoodPagesAsUp) {
    const PassFigures figures = FiguresOfPass(SampleReport());
    ASSERT_EQ(figures.sites.size(), 3u);
    EXPECT_TRUE(figures.sites[0].up);
    EXPECT_DOUBLE_EQ(figures.sites[0].responseSeconds, 0.123);
    EXPECT_EQ(figures.sites[0].certificateExpiry, 1'900'000'000.0);
    EXPECT_FALSE(figures.sites[1].up);
    EXPECT_FALSE(figures.sites[2].up);
    EXPECT_EQ(figures.sites[1].address, kHostile);
    // 2500 ms becomes 2.5 seconds.
    EXPECT_DOUBLE_EQ(figures.durationSeconds, 2.5);
    EXPECT_DOUBLE_EQ(figures.finishedAt, 1'800'000'000.0);
}

}  // namespace
}  // namespace orvalis
