/*
 * Backs the PasswordStore interface with QtKeychain jobs: each Read or Write starts one
 * self-deleting job and turns its error code into the interface's answer. Answers are connected
 * through the answers_ object, so they reach a handler only while the store exists.
 */
#include "alerts/qt/keyring_password_store.h"

#include <qt6keychain/keychain.h>

#include <utility>

namespace orvalis {

KeyringPasswordStore::KeyringPasswordStore(QString service) : service_(std::move(service)) {}

void KeyringPasswordStore::Read(const std::string& account, ReadHandler done) {
    // Without a parent: the job deletes itself once finished, even when the store is gone first.
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(account));
    // The job has no parent, so the connection's context is answers_; when the store is destroyed
    // Qt breaks the connection and the answer is dropped.
    QObject::connect(job, &QKeychain::Job::finished, &answers_,
                     [job, done = std::move(done)](QKeychain::Job*) {
                         if (!done) {
                             return;
                         }
                         // EntryNotFound means the keyring answered and holds nothing; every other
                         // error is reported as no keyring answering.
                         switch (job->error()) {
                             case QKeychain::NoError:
                                 done(PasswordAnswer::Found, job->textData().toStdString());
                                 return;
                             case QKeychain::EntryNotFound:
                                 done(PasswordAnswer::NotStored, {});
                                 return;
                             default:
                                 done(PasswordAnswer::Unavailable, {});
                                 return;
                         }
                     });
    // Started after the connection is made, so the handler is in place whenever the job finishes.
    job->start();
}

void KeyringPasswordStore::Write(const std::string& account, const std::string& password,
                                 WriteHandler done) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(account));
    job->setTextData(QString::fromStdString(password));
    QObject::connect(job, &QKeychain::Job::finished, &answers_,
                     [job, done = std::move(done)](QKeychain::Job*) {
                         if (done) {
                             // Any error, whatever its kind, reports the password as not kept.
                             done(job->error() == QKeychain::NoError);
                         }
                     });
    job->start();
}

}  // namespace orvalis
