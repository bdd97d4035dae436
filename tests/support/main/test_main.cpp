// The main of every plain test program: an ordinary user's run gets root rights of its own in a
// private namespace first, so that the tests that listen on port 80 or mount folders run too.
#include <gtest/gtest.h>

#include "support/private_namespace.h"

int main(int argc, char** argv) {
    orvalis::test::EnterPrivateNamespace(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
