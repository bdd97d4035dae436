/*
 * Tests RunPasswordStore, which keeps passwords in memory and answers at once, and MailPasswords,
 * which sits in front of another PasswordStore. DeferredKeyring holds each request with its
 * handler so a test chooses when and how the keyring replies. ReadResult keeps the last answer a
 * read handler got. The tests show that MailPasswords forwards a read and leaves its handler
 * waiting, serves a password written in this run from memory, and moves KeyringState from NotAsked
 * to Answers or Absent on the first reply.
 */
#include "alerts/password_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvalis {
namespace {

using Keyring = MailPasswords::Keyring;

// A keyring that holds every request until the test answers it.
class DeferredKeyring : public PasswordStore {
   public:
    struct PendingRead {
        std::string account;
        ReadHandler done;
    };
    struct PendingWrite {
        std::string account;
        std::string password;
        WriteHandler done;
    };

    // Nothing is answered here; the test later calls the stored done to play the keyring's reply.
    void Read(const std::string& account, ReadHandler done) override {
        reads.push_back({account, std::move(done)});
    }
    void Write(const std::string& account, const std::string& password,
               WriteHandler done) override {
        writes.push_back({account, password, std::move(done)});
    }

    std::vector<PendingRead> reads;
    std::vector<PendingWrite> writes;
};

// The last answer a read handler received.
struct ReadResult {
    std::optional<PasswordAnswer> answer;
    std::string password;

    PasswordStore::ReadHandler Handler() {
        // The lambda captures this, so the ReadResult must outlive every pending read that holds
        // the handler.
        return [this](PasswordAnswer got, const std::string& password) {
            answer = got;
            this->password = password;
        };
    }
};

TEST(RunPasswordStore, AnswersAtOnceWithTheLastPasswordWrittenForEachAccount) {
    RunPasswordStore store;
    ReadResult result;
    store.Read("ann@mail.test", result.Handler());
    // RunPasswordStore calls the handler before Read returns, so the result is checked straight
    // away.
    EXPECT_EQ(result.answer, PasswordAnswer::NotStored);

    std::optional<bool> kept;
    store.Write("ann@mail.test", "first", [&](bool written) { kept = written; });
    EXPECT_EQ(kept, true);
    // An empty handler is accepted, and the second write for ann replaces the first.
    store.Write("ann@mail.test", "second", {});
    store.Write("bob@mail.test", "other", {});

    store.Read("ann@mail.test", result.Handler());
    EXPECT_EQ(result.answer, PasswordAnswer::Found);
    EXPECT_EQ(result.password, "second");
    store.Read("ann@other.test", result.Handler());
    EXPECT_EQ(result.answer, PasswordAnswer::NotStored);
}

TEST(MailPasswords, KeyringAnswerReachesTheReaderAndTellsWhetherTheKeyringAnswers) {
    struct Case {
        PasswordAnswer keyringAnswer;
        std::string keyringPassword;
        Keyring state;
    };
    // Only Unavailable makes the state Absent; NotStored still counts as the keyring answering.
    const Case cases[] = {
        {PasswordAnswer::Found, "from keyring", Keyring::Answers},
        {PasswordAnswer::NotStored, "", Keyring::Answers},
        {PasswordAnswer::Unavailable, "", Keyring::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.keyringAnswer));
        DeferredKeyring keyring;
        MailPasswords passwords(keyring);
        ReadResult result;
        passwords.Read("ann@mail.test", result.Handler());
        ASSERT_EQ(keyring.reads.size(), 1u);
        EXPECT_EQ(keyring.reads[0].account, "ann@mail.test");
        EXPECT_FALSE(result.answer.has_value());
        EXPECT_EQ(passwords.KeyringState(), Keyring::NotAsked);

        // Playing the reply now must pass the answer and password straight through and update
        // KeyringState.
        keyring.reads[0].done(c.keyringAnswer, c.keyringPassword);
        EXPECT_EQ(result.answer, c.keyringAnswer);
        EXPECT_EQ(result.password, c.keyringPassword);
        EXPECT_EQ(passwords.KeyringState(), c.state);
    }
}

TEST(MailPasswords, PasswordWrittenThisRunIsReadBackWithoutAskingTheKeyring) {
    for (const bool keyringKeeps : {true, false}) {
        SCOPED_TRACE(keyringKeeps);
        DeferredKeyring keyring;
        MailPasswords passwords(keyring);
        std::optional<bool> kept;
        passwords.Write("ann@mail.test", "p@ss word", [&](bool written) { kept = written; });
        ASSERT_EQ(keyring.writes.size(), 1u);
        EXPECT_EQ(keyring.writes[0].account, "ann@mail.test");
        EXPECT_EQ(keyring.writes[0].password, "p@ss word");

        ReadResult beforeAnswer;
        passwords.Read("ann@mail.test", beforeAnswer.Handler());
        // The read is answered from the written password before the keyring has confirmed the
        // write.
        EXPECT_EQ(beforeAnswer.answer, PasswordAnswer::Found);
        EXPECT_EQ(beforeAnswer.password, "p@ss word");

        keyring.writes[0].done(keyringKeeps);
        EXPECT_EQ(kept, keyringKeeps);
        // A refused write marks the keyring Absent, yet the password stays readable for this run.
        EXPECT_EQ(passwords.KeyringState(), keyringKeeps ? Keyring::Answers : Keyring::Absent);

        ReadResult afterAnswer;
        passwords.Read("ann@mail.test", afterAnswer.Handler());
        EXPECT_EQ(afterAnswer.answer, PasswordAnswer::Found);
        EXPECT_EQ(afterAnswer.password, "p@ss word");
        EXPECT_TRUE(keyring.reads.empty());

        // Another login's password is still the keyring's to give.
        ReadResult otherLogin;
        passwords.Read("ann@other.test", otherLogin.Handler());
        ASSERT_EQ(keyring.reads.size(), 1u);
        EXPECT_EQ(keyring.reads[0].account, "ann@other.test");
    }
}

TEST(MailPasswords, AnswersArrivingAfterThePasswordsAreGoneStillReachTheirHandlers) {
    DeferredKeyring keyring;
    ReadResult read;
    std::optional<bool> kept;
    {
        // MailPasswords is destroyed at the end of this block while both requests are still
        // pending with the keyring.
        MailPasswords passwords(keyring);
        passwords.Read("ann@mail.test", read.Handler());
        passwords.Write("bob@mail.test", "secret", [&](bool written) { kept = written; });
    }
    ASSERT_EQ(keyring.reads.size(), 1u);
    ASSERT_EQ(keyring.writes.size(), 1u);
    keyring.reads[0].done(PasswordAnswer::Found, "late");
    keyring.writes[0].done(true);
    EXPECT_EQ(read.answer, PasswordAnswer::Found);
    EXPECT_EQ(read.password, "late");
    EXPECT_EQ(kept, true);
}

}  // namespace
}  // namespace orvalis
