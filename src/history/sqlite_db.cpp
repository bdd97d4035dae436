/*
 * Wraps the SQLite C interface in owning objects. SqliteConnection holds the database handle and
 * the last error. SqliteStatement and SqliteTransaction keep a reference to it, so they must be
 * destroyed before the connection, and they write their failures into its Error() and ErrorCode().
 * A statement is prepared in its constructor, then bound, stepped or run, and Reset before another
 * run. A transaction begins on construction and is rolled back by its destructor unless Commit
 * succeeded.
 */
#include "history/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace orvalis {

SqliteConnection::~SqliteConnection() { Close(); }

// The source is left without a handle, so its destructor does not close the moved connection.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      error_(std::move(other.error_)),
      errorCode_(other.errorCode_) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        // Any connection already held is closed first so it is not lost.
        Close();
        db_ = std::exchange(other.db_, nullptr);
        error_ = std::move(other.error_);
        errorCode_ = other.errorCode_;
    }
    return *this;
}

bool SqliteConnection::Open(const std::string& path, bool readOnly) {
    // Reopening closes the previous database first.
    Close();
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; the message is taken from
        // that handle, which is then closed, leaving db_ null.
        error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
        errorCode_ = result;
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Makes the later error codes extended ones, which ErrorCode() reports.
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

void SqliteConnection::Close() {
    if (db_) {
        // close_v2 lets the close complete once any statements still open are finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteConnection::Execute(std::string_view sql) {
    if (!db_) {
        error_ = "no database is open";
        return false;
    }
    const std::string text(sql);
    char* message = nullptr;
    // sqlite3_exec runs each statement in the text in turn and stops at the first failure; its
    // message is allocated by SQLite and freed below.
    const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        error_ = message ? message : sqlite3_errstr(result);
        errorCode_ = sqlite3_extended_errcode(db_);
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteConnection::Fail(std::string_view what) {
    // Without a handle the failure is recorded as SQLITE_MISUSE.
    errorCode_ = db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
    error_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no database is open");
    return false;
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
    if (!connection.Handle()) {
        failed_ = true;
        return;
    }
    // The explicit length means the view need not end in a null byte.
    if (sqlite3_prepare_v2(connection.Handle(), sql.data(), static_cast<int>(sql.size()), &stmt_,
                           nullptr) != SQLITE_OK) {
        connection.Fail("preparing a statement");
        stmt_ = nullptr;
        failed_ = true;
    }
}

// Finalizing a null statement does nothing, so a failed prepare is handled too.
SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need only live through
    // the call.
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::BindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, const std::optional<std::int64_t>& value) {
    if (value) {
        Bind(index, *value);
    } else {
        BindNull(index);
    }
}

void SqliteStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

bool SqliteStatement::Step() {
    if (!stmt_) {
        failed_ = true;
        return false;
    }
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        failed_ = true;
        // Any result other than a row or the end marks the statement failed and records the
        // connection's error.
        connection_.Fail("writing or reading the history");
    }
    return false;
}

bool SqliteStatement::Run() {
    // Steps until no row is left, skipping any rows the statement returns.
    while (Step()) {
    }
    return !failed_;
}

void SqliteStatement::Reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        // Bindings are cleared too, so a rerun without new Bind calls sees NULL parameters.
        sqlite3_clear_bindings(stmt_);
        failed_ = false;
    }
}

std::int64_t SqliteStatement::Int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::optional<std::int64_t> SqliteStatement::OptionalInt(int index) const {
    if (IsNull(index)) {
        return std::nullopt;
    }
    return Int(index);
}

std::string SqliteStatement::Text(int index) const {
    // The blob accessor returns the stored bytes without text conversion, and the size is read
    // after it; NULL and empty values both give an empty string.
    const void* bytes = sqlite3_column_blob(stmt_, index);
    const int size = sqlite3_column_bytes(stmt_, index);
    if (!bytes || size <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

bool SqliteStatement::IsNull(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock at the start, so a busy database fails here rather than at
    // the first write.
    open_ = connection_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (open_) {
        connection_.Execute("ROLLBACK");
    }
}

bool SqliteTransaction::Commit() {
    if (!open_) {
        return false;
    }
    if (!connection_.Execute("COMMIT")) {
        // The commit's own error stays the one reported; the rollback only ends the transaction.
        if (sqlite3_get_autocommit(connection_.Handle()) == 0) {
            sqlite3_exec(connection_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        open_ = false;
        return false;
    }
    open_ = false;
    return true;
}

}  // namespace orvalis
