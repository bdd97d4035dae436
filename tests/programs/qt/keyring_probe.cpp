// Runs keyring requests through the program's password store, one after the other, and prints one
// line per answer. Settings names are the program's, so anything written to a profile file would
// land where the program's own profile lives.
//
//   keyring_probe COMMAND...
//     write ACCOUNT PASSWORD   "kept" or "not-kept"
//     read ACCOUNT             "found PASSWORD", "not-stored" or "unavailable"
//     ask ACCOUNT              starts a read and goes on at once: "returned", then the read's
//                              line whenever its answer comes
//     drop ACCOUNT             starts a read on a store destroyed at once: "dropped"
//     wait MS                  lets the event loop run for MS milliseconds: "waited"
//   The program ends after the last command, with code 2 on a command it does not know.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "alerts/qt/keyring_password_store.h"

namespace {

using orvalis::KeyringPasswordStore;
using orvalis::PasswordAnswer;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string ReadLine(PasswordAnswer answer, const std::string& password) {
    switch (answer) {
        case PasswordAnswer::Found:
            return "found " + password;
        case PasswordAnswer::NotStored:
            return "not-stored";
        case PasswordAnswer::Unavailable:
            return "unavailable";
    }
    return "?";
}

class Probe {
   public:
    explicit Probe(std::deque<std::string> words) : words_(std::move(words)) {}

    // Runs the next command; each command calls this again when it is done.
    void Next() {
        if (words_.empty()) {
            QCoreApplication::quit();
            return;
        }
        const std::string command = Take();
        if (command == "write" && words_.size() >= 2) {
            const std::string account = Take();
            const std::string password = Take();
            store_.Write(account, password, [this](bool kept) {
                Say(kept ? "kept" : "not-kept");
                Next();
            });
        } else if (command == "read" && !words_.empty()) {
            store_.Read(Take(), [this](PasswordAnswer answer, const std::string& password) {
                Say(ReadLine(answer, password));
                Next();
            });
        } else if (command == "ask" && !words_.empty()) {
            store_.Read(Take(), [](PasswordAnswer answer, const std::string& password) {
                Say(ReadLine(answer, password));
            });
            Say("returned");
            Next();
        } else if (command == "drop" && !words_.empty()) {
            auto dropped = std::make_unique<KeyringPasswordStore>();
            dropped->Read(Take(), [](PasswordAnswer, const std::string&) { Say("answered"); });
            dropped.reset();
            Say("dropped");
            Next();
        } else if (command == "wait" && !words_.empty()) {
            QTimer::singleShot(std::atoi(Take().c_str()), [this] {
                Say("waited");
                Next();
            });
        } else {
            Say("unknown command " + command);
            QCoreApplication::exit(2);
        }
    }

   private:
    std::string Take() {
        std::string word = words_.front();
        words_.pop_front();
        return word;
    }

    std::deque<std::string> words_;
    KeyringPasswordStore store_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvalis Pro"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quennet"));
    Probe probe(std::deque<std::string>(argv + 1, argv + argc));
    QTimer::singleShot(0, [&probe] { probe.Next(); });
    return app.exec();
}
