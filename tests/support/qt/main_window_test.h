#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "support/qt/main_window_parts.h"

namespace orvalis::test {

/// A test of the main window as the program starts and shows it.
class MainWindowTest : public ::testing::Test, protected MainWindowParts {
   protected:
    /// The window over `network`, started and shown as the program does it, with `addresses` as
    /// stored sites.
    void Start(std::vector<std::string> addresses, CheckerNetwork network = QuietNetwork()) {
        StoreProfile(addresses);
        Make(std::move(network));
        ASSERT_TRUE(Initialize(CommandLine{}));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
};

}  // namespace orvalis::test
