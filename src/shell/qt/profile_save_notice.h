#pragma once

#include <QObject>
#include <mutex>

#include "shell/profile_store.h"

namespace orvalis {

class UserMessages;

/// The message after a save of the profile that did not reach the disk.
inline constexpr const char* kProfileNotSaved =
    "Your changes could not be saved:\n\n%1\n\nThe profile saved before is kept; the next save "
    "tries again.";

/// Tells the user when a save of the profile failed: once, and again only after a save has
/// succeeded in between, so a disk that stays full does not bring a box with every save. Notes
/// may come from any thread; the message box is shown on the thread the notice was made on.
class ProfileSaveNotice : public QObject {
    Q_OBJECT

   public:
    /// Failures are shown through `messages`, which must outlive the notice.
    explicit ProfileSaveNotice(UserMessages& messages, QObject* parent = nullptr);

    /// Notes how a save ended; a failure the user has not yet heard of is shown.
    void Note(const SaveOutcome& outcome);

   private:
    void Tell(const std::string& problem);

    UserMessages& messages_;
    std::mutex mutex_;
    bool told_ = false;  // a failure was shown and no save has succeeded since
};

}  // namespace orvalis
