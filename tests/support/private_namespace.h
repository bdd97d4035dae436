#pragma once

#include <string>

namespace orvalis::test {

/// Makes an ordinary user's test run equal to root's: when this process is not root, runs the
/// same program again (same process, same arguments) inside a user, network and mount namespace
/// of its own, where it is root, its loopback interface is up and it may listen on port 80 and
/// mount private folders. Call it first thing in main, before any thread starts. It returns when
/// the program goes on as it is: as root, once inside, or when this machine refuses such
/// namespaces (then `NamespaceRefusal` says why).
void EnterPrivateNamespace(char** argv);

/// Why this process has no root rights of its own to test with (not root, and no namespace);
/// empty when it has them.
std::string NamespaceRefusal();

}  // namespace orvalis::test
