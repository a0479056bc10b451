#pragma once
// A thin layer over the SQLite C API: one connection, prepared statements with bound values,
// transactions that roll back unless committed, and data-preserving schema synchronisation.
// Failures are thrown as lumivane::sqlite::Exception; the storages turn them into error values.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lumivane::sqlite {

class Exception : public std::runtime_error {
 public:
  Exception(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  /// The SQLite result code (extended codes included).
  int code() const noexcept { return code_; }

 private:
  int code_;
};

using Blob = std::vector<std::uint8_t>;

class Statement;

class Connection {
 public:
  enum class Mode { read_write_create, read_only };

  /// Opens the database at `path`; a read-write connection creates a missing file.
  /// `busy_timeout_ms` lets a statement wait for another process's lock instead of failing at once.
  Connection(const std::string& path, Mode mode, int busy_timeout_ms = 2000);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Runs SQL text that takes no values (schema statements, transaction control).
  void execute(const std::string& sql);
  Statement prepare(const std::string& sql);

  int changes() const;
  bool read_only() const noexcept { return mode_ == Mode::read_only; }
  const std::string& path() const noexcept { return path_; }
  sqlite3* handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  Mode mode_ = Mode::read_write_create;
};

/// A prepared statement. Values are bound by 1-based index; columns are read by 0-based index.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, unsigned value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const Blob& bytes);

  /// Binds every argument in order from index 1.
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  /// Advances to the next row: true while a row is available, false once the statement is done.
  bool step();
  /// Steps a statement that returns no rows.
  void run() {
    while (step()) {
    }
  }
  void reset();

  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  int column_int(int column) const { return static_cast<int>(column_int64(column)); }
  bool column_bool(int column) const { return column_int64(column) != 0; }
  std::string column_text(int column) const;
  Blob column_blob(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

/// Begins a transaction (holding the write lock from the start on a writable connection); the
/// destructor rolls it back unless commit() ran, so an exception thrown between the two leaves
/// the database as it was.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Connection* connection_;
  bool open_ = true;
};

/// Declared schema of a table column. Every column of the profile databases is NOT NULL.
struct Column {
  std::string name;
  std::string type;                          ///< "INTEGER", "TEXT", "BLOB" or "REAL"
  bool primary_key = false;
  bool unique = false;
  bool not_null = true;
  std::optional<std::string> default_value;  ///< SQL literal, e.g. "0" or "1"
};

/// A NOT NULL column, with an SQL literal as default when given.
inline Column column(std::string name, std::string type, std::optional<std::string> default_value = std::nullopt) {
  Column c;
  c.name = std::move(name);
  c.type = std::move(type);
  c.default_value = std::move(default_value);
  return c;
}

/// A NOT NULL primary-key column, optionally also declared UNIQUE.
inline Column key_column(std::string name, std::string type, bool unique = false) {
  Column c = column(std::move(name), std::move(type));
  c.primary_key = true;
  c.unique = unique;
  return c;
}

struct Table {
  std::string name;
  std::vector<Column> columns;
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct Schema {
  std::vector<Table> tables;
  std::vector<Index> indexes;
};

/// Quotes an identifier (table, column or index name) for SQL text.
std::string quote_identifier(std::string_view name);
/// The CREATE TABLE statement of a declared table.
std::string create_table_sql(const Table& table, std::string_view name_override = {});

/// Brings the database to the declared schema without losing rows: creates missing tables
/// and indexes, adds missing columns where SQLite can, and otherwise rebuilds a table and
/// copies the columns it shares with the declaration. A rebuild that cannot keep every row
/// (for example because a declared unique index conflicts with the stored data) is rolled
/// back and reported by an exception, leaving the old table in place.
void sync_schema(Connection& connection, const Schema& schema);

/// Names of the tables and indexes as SQLite lists them (for checks and diagnostics).
std::vector<std::string> table_names(Connection& connection);
std::vector<std::string> index_names(Connection& connection);

}  // namespace lumivane::sqlite
