/*
 * Tests the import dialog, which reads a list file in the background and sorts each entry into
 * new, already listed, repeated or not an address. A test waits until Finished() reports the read
 * done, then reads the summary label, the add button and the entries table by object name.
 * NewAddresses() gives the addresses an accept would add. The tests also cover a file in no known
 * format, a missing file, and a dialog rejected and destroyed while a long file is still being
 * read.
 */
#include "shell/qt/import_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace orvalis {
namespace {

class ImportDialogTest : public ::testing::Test {
   protected:
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = (temp.Path() / name).string();
        // Binary mode keeps the bytes exactly as given, including embedded nulls.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static bool WaitForTheRead(ImportDialog& dialog) {
        // Polls the event loop for up to 20 s until the background read reports that it is done.
        return QTest::qWaitFor([&] { return dialog.Finished(); }, 20000);
    }

    static QString Summary(ImportDialog& dialog) {
        return dialog.findChild<QLabel*>("importSummary")->text();
    }

    test::TempDir temp;
};

TEST_F(ImportDialogTest, ShowsWhatEachLineWouldBeAndAddsOnlyTheNewAddresses) {
    const std::string path = Write("sites.txt",
                                   "# my sites\n"
                                   "http://alpha.example.test/\n"
                                   "http://listed.example.test/\n"
                                   "javascript:alert(1)\n"
                                   "https://beta.example.test/shop?a=1\n"
                                   "http://alpha.example.test/\n");
    // The second argument lists the addresses already present, so the matching line counts as
    // "already in the list".
    ImportDialog dialog(path, {"http://listed.example.test/"});
    dialog.show();
    ASSERT_TRUE(WaitForTheRead(dialog));
    // The comment line is not an entry, so six lines give five entries: alpha and beta are new,
    // "listed" is known, the javascript line is no address, and the second alpha is a repeat.
    EXPECT_EQ(Summary(dialog),
              "sites.txt (plain text, 5 entries): 2 new addresses, 1 already in the list, "
              "1 repeat, 1 line that is no address.");
    auto* add = dialog.findChild<QPushButton*>("addButton");
    EXPECT_EQ(add->text(), "Add 2 sites");
    EXPECT_TRUE(add->isEnabled());
    const QAbstractItemModel* model = dialog.findChild<QTableView*>("importEntries")->model();
    ASSERT_EQ(model->rowCount(), 5);
    // Row 2 is the javascript entry; its first column holds its line number in the file, which is
    // 4 because the comment line counts.
    EXPECT_EQ(model->index(2, 0).data().toInt(), 4);
    EXPECT_TRUE(model->index(2, 2).data().toString().startsWith("skipped: "));
    EXPECT_EQ(model->index(4, 2).data().toString(), "skipped: repeated in the file");
    // New addresses come in file order, and the repeated alpha appears only once.
    EXPECT_EQ(dialog.NewAddresses(),
              (std::vector<std::string>{"http://alpha.example.test/",
                                        "https://beta.example.test/shop?a=1"}));
    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog.grab().save(ORVALIS_SCREENSHOT_DIR "/import-dialog.png"));
}

TEST_F(ImportDialogTest, AFileInNoFormatIsRefusedWithOneLineAndNothingToAdd) {
    // The explicit length keeps all twelve bytes, since construction from a bare character pointer
    // would stop at the first null byte.
    ImportDialog dialog(Write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0", 12)), {});
    ASSERT_TRUE(WaitForTheRead(dialog));
    EXPECT_FALSE(Summary(dialog).isEmpty());
    EXPECT_FALSE(Summary(dialog).contains('\n'));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("addButton")->isEnabled());
    EXPECT_TRUE(dialog.NewAddresses().empty());
    ImportDialog missing((temp.Path() / "nothing-here.txt").string(), {});
    ASSERT_TRUE(WaitForTheRead(missing));
    // A file that does not exist still finishes, and the summary names the file.
    EXPECT_TRUE(Summary(missing).contains("nothing-here.txt")) << Summary(missing).toStdString();
}

TEST_F(ImportDialogTest, ALongFileCanBeCancelledAndClosedWhileItIsRead) {
    std::string lines;
    for (int i = 0; i < 100000; ++i) {
        lines += "http://site" + std::to_string(i) + ".example.test/\n";
    }
    const std::string path = Write("long.txt", lines);
    {
        ImportDialog dialog(path, {});
        dialog.show();
        dialog.reject();
    }  // the read stops and its thread ends here
    ImportDialog dialog(path, {});
    ASSERT_TRUE(WaitForTheRead(dialog));
    // A fresh dialog on the same file reads all 100000 lines even though the earlier dialog's read
    // was cut short.
    EXPECT_EQ(dialog.NewAddresses().size(), 100000u);
    EXPECT_EQ(dialog.findChild<QPushButton*>("addButton")->text(), "Add 100000 sites");
}

}  // namespace
}  // namespace orvalis
