/*
 * Shows the terms with a Yes/No question; any answer other than Yes counts as refusal.
 */
#include "shell/qt/terms_question.h"

#include "shell/terms_of_use.h"

namespace orvalis {

bool AskTermsAcceptance(UserMessages& messages) {
    return messages.Show(TermsWithQuestion(), MessageIcon::Question,
                         MessageButtons::YesNoDefaultNo) == MessageAnswer::Yes;
}

}  // namespace orvalis
