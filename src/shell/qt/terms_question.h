#pragma once

#include "alerts/qt/user_messages.h"

namespace orvalis {

/// Shows the terms with the question (Yes/No, No the default); true when the user accepts.
bool AskTermsAcceptance(UserMessages& messages);

}  // namespace orvalis
