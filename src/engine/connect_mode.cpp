/*
 * Holds a process-wide connect mode in an atomic and decides from it whether the machine counts as
 * connected.
 */
#include "engine/connect_mode.h"

#include <atomic>

namespace orvalis {

namespace {

std::atomic<int> connectMode{ConnectNormal};

}  // namespace

bool IsOnlineAddress(const std::optional<Ipv4Address>& firstAddress) {
    if (!firstAddress) {
        return false;
    }
    // Online unless the first two bytes are 127 and 0; having no address counts as offline.
    return !((*firstAddress)[0] == 127 && (*firstAddress)[1] == 0);
}

void SetConnectMode(int mode) { connectMode.store(mode); }

bool IsConnected() {
    // In normal mode no address is looked at.
    if (connectMode.load() == ConnectNormal) {
        return true;
    }
    return IsOnlineAddress(FirstLocalAddress());
}

}  // namespace orvalis
