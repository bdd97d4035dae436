#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvalis {

/// One open SQLite connection; closed with the object.
class SqliteConnection {
   public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// Opens `path`, creating it unless `readOnly`; false with Error() when it cannot.
    bool Open(const std::string& path, bool readOnly);
    /// Closes the connection; safe when none is open.
    void Close();
    /// True while a connection is open.
    bool IsOpen() const { return db_ != nullptr; }
    /// Runs statements without parameters (schema, pragmas, transactions).
    bool Execute(std::string_view sql);
    /// The last error of this connection, with SQLite's own words.
    const std::string& Error() const { return error_; }
    /// SQLite's extended result code of the last failure.
    int ErrorCode() const { return errorCode_; }
    /// The raw handle, for the statements made on it.
    sqlite3* Handle() const { return db_; }
    /// Records the connection's current error after `what` failed; returns false.
    bool Fail(std::string_view what);

   private:
    sqlite3* db_ = nullptr;
    std::string error_;
    int errorCode_ = 0;
};

/// One prepared statement; values go in through Bind only.
class SqliteStatement {
   public:
    /// Prepares `sql` on `connection`; Ok() tells whether it worked.
    SqliteStatement(SqliteConnection& connection, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    /// True when the statement was prepared.
    bool Ok() const { return stmt_ != nullptr; }
    /// Binds parameter `index` (from 1).
    void Bind(int index, std::int64_t value);
    /// Binds a text of any bytes, copied.
    void Bind(int index, std::string_view text);
    /// Binds bytes as a blob, copied.
    void BindBlob(int index, std::string_view bytes);
    /// Binds NULL when the value is empty.
    void Bind(int index, const std::optional<std::int64_t>& value);
    /// Binds NULL.
    void BindNull(int index);
    /// Steps once: true while a row is there; false at the end or on failure (see Failed()).
    bool Step();
    /// Steps to the end, for statements without rows; false on failure.
    bool Run();
    /// True when the last Step failed.
    bool Failed() const { return failed_; }
    /// Makes the statement ready to run again, keeping nothing bound.
    void Reset();
    /// Integer of column `index` (from 0) of the current row.
    std::int64_t Int(int index) const;
    /// Integer of column `index`, or nothing for NULL.
    std::optional<std::int64_t> OptionalInt(int index) const;
    /// Text or blob bytes of column `index`, exactly as stored.
    std::string Text(int index) const;
    /// True when column `index` is NULL.
    bool IsNull(int index) const;

   private:
    SqliteConnection& connection_;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

/// A transaction that rolls back unless committed.
class SqliteTransaction {
   public:
    /// Begins an immediate transaction; Ok() tells whether it began.
    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    /// True when the transaction began.
    bool Ok() const { return open_; }
    /// Commits; false when the commit failed (the transaction is rolled back then).
    bool Commit();

   private:
    SqliteConnection& connection_;
    bool open_ = false;
};

}  // namespace orvalis
