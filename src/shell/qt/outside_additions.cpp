/*
 * Checks an address handed in from outside and appends it to the window's site list when it is
 * new. A save is scheduled only when a row was actually added.
 */
#include "shell/qt/outside_additions.h"

#include "exchange/address_check.h"
#include "shell/site_list_commands.h"

namespace orvalis {

OutsideAdditions::OutsideAdditions(SiteList& sites, ProfileStore& store,
                                   std::atomic<bool>& savingSites)
    : sites_(sites), saver_(store, sites, savingSites) {}

QByteArray OutsideAdditions::Take(const std::string& address) {
    const std::string problem = AddressProblem(address);
    if (!problem.empty()) {
        return "refused " + QByteArray::fromStdString(problem);
    }
    // An empty list of added rows means the address was already listed, so nothing changed and no
    // save is needed.
    if (AppendAddresses(sites_, {address}).added.empty()) {
        return "listed";
    }
    saver_.Schedule();
    return "added";
}

}  // namespace orvalis
