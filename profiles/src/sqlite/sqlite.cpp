/*
 * Wraps the SQLite C API in owning C++ types and brings a database to a declared schema. A
 * Connection owns the handle and prepares Statements, which are bound, stepped and read; failed
 * calls become an Exception carrying the SQLite code. sync_schema handles the tables first and the
 * indexes after them, creating what is absent, adding columns in place where SQLite can, and
 * otherwise rebuilding the table inside a Transaction. Connections are opened without SQLite's own
 * mutex, so a connection and its statements must not be used by two threads at once.
 */
#include "lumivane/profiles/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "lumivane/platform/error.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::sqlite {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so this must run before another
// SQLite call is made there. Without a handle the generic text for the code is used.
[[noreturn]] void fail(sqlite3* db, int code, const std::string& context) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  if (!context.empty()) text = context + ": " + text;
  throw Exception(code, text);
}

// Compares without regard to case, so "text" matches "TEXT", but "INT" and "INTEGER" count as
// different. The arguments are copies because they are upper-cased in place.
bool same_type(std::string a, std::string b) {
  auto upper = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  };
  upper(a);
  upper(b);
  return a == b;
}

/// The value a NOT NULL column takes in rows that predate it.
std::string fill_value(const Column& column) {
  // The result is pasted into SQL as it stands, so a default must already be an SQL literal, with
  // quotes if it is text.
  if (column.default_value) return *column.default_value;
  if (same_type(column.type, "TEXT")) return "''";
  if (same_type(column.type, "BLOB")) return "x''";
  return "0";
}

// A TEXT key column named id that is also NOT NULL gives "id" TEXT PRIMARY KEY NOT NULL. The name
// is quoted; the type and the default go in verbatim.
std::string column_sql(const Column& column) {
  std::string sql = quote_identifier(column.name) + " " + column.type;
  if (column.primary_key) sql += " PRIMARY KEY";
  if (column.unique) sql += " UNIQUE";
  if (column.not_null) sql += " NOT NULL";
  if (column.default_value) sql += " DEFAULT " + *column.default_value;
  return sql;
}

// The properties of a column on disk that sync_table compares with the declaration.
struct ExistingColumn {
  std::string name;
  std::string type;
  bool not_null;
  bool primary_key;
};

std::vector<ExistingColumn> existing_columns(Connection& connection, const std::string& table) {
  std::vector<ExistingColumn> columns;
  Statement info = connection.prepare("PRAGMA table_info(" + quote_identifier(table) + ")");
  while (info.step()) {
    // Column 5 of table_info is 0 for a column outside the primary key and otherwise its position
    // in the key, counted from 1.
    columns.push_back({info.column_text(1), info.column_text(2), info.column_bool(3), info.column_int64(5) > 0});
  }
  return columns;
}

bool table_exists(Connection& connection, const std::string& table) {
  Statement query = connection.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, table);
  return query.step() && query.column_int64(0) > 0;
}

std::int64_t row_count(Connection& connection, const std::string& table) {
  Statement count = connection.prepare("SELECT count(*) FROM " + quote_identifier(table));
  return count.step() ? count.column_int64(0) : 0;
}

// Copies the table into a new one with the declared layout, then swaps the two. Columns that the
// schema no longer declares are lost with their data.
void rebuild_table(Connection& connection, const Table& table, const std::vector<ExistingColumn>& existing) {
  const std::string rebuilt = table.name + "_lumivane_rebuild";
  std::string targets;
  std::string sources;
  for (const Column& column : table.columns) {
    bool shared = std::any_of(existing.begin(), existing.end(), [&](const ExistingColumn& e) { return e.name == column.name; });
    std::string source;
    if (shared) {
      // A column that is now NOT NULL may hold NULLs in old rows; COALESCE replaces them, for
      // example with '' for TEXT, so the copy does not fail on them.
      source = column.not_null ? "COALESCE(" + quote_identifier(column.name) + ", " + fill_value(column) + ")"
                               : quote_identifier(column.name);
    } else if (column.not_null && !column.primary_key) {
      source = fill_value(column);
    } else {
      // Left out of the INSERT, so SQLite fills in the default or NULL, or numbers the rows itself
      // for an INTEGER PRIMARY KEY.
      continue;
    }
    if (!targets.empty()) {
      targets += ", ";
      sources += ", ";
    }
    targets += quote_identifier(column.name);
    sources += source;
  }

  // SQLite can roll back schema changes, so an exception at a later step leaves the old table in
  // place. The rows are counted inside the transaction, where no other connection can write.
  Transaction transaction(connection);
  const std::int64_t rows_before = row_count(connection, table.name);
  connection.execute("DROP TABLE IF EXISTS " + quote_identifier(rebuilt));
  connection.execute(create_table_sql(table, rebuilt));
  if (!targets.empty()) {
    connection.execute("INSERT INTO " + quote_identifier(rebuilt) + " (" + targets + ") SELECT " + sources + " FROM " +
                       quote_identifier(table.name));
  }
  // Also covers the case where nothing could be copied: 10 rows before and 0 after throws, and the
  // old table survives.
  if (row_count(connection, rebuilt) != rows_before) {
    throw Exception(SQLITE_CONSTRAINT, "rebuilding table " + table.name + " would lose rows");
  }
  // Dropping the table drops its indexes too; sync_schema creates them again once the tables are
  // done.
  connection.execute("DROP TABLE " + quote_identifier(table.name));
  connection.execute("ALTER TABLE " + quote_identifier(rebuilt) + " RENAME TO " + quote_identifier(table.name));
  transaction.commit();
}

void sync_table(Connection& connection, const Table& table) {
  if (!table_exists(connection, table.name)) {
    connection.execute(create_table_sql(table));
    return;
  }
  const std::vector<ExistingColumn> existing = existing_columns(connection, table.name);
  bool rebuild = false;
  std::vector<const Column*> missing;
  for (const ExistingColumn& have : existing) {
    auto declared = std::find_if(table.columns.begin(), table.columns.end(),
                                 [&](const Column& c) { return c.name == have.name; });
    // A column the schema does not declare also forces a rebuild, since that is how it gets
    // removed.
    if (declared == table.columns.end() || !same_type(declared->type, have.type) ||
        declared->not_null != have.not_null || declared->primary_key != have.primary_key) {
      rebuild = true;
    }
  }
  for (const Column& column : table.columns) {
    bool present = std::any_of(existing.begin(), existing.end(), [&](const ExistingColumn& e) { return e.name == column.name; });
    if (present) continue;
    // SQLite cannot add a key or unique column to a table in place.
    if (column.primary_key || column.unique) rebuild = true;
    missing.push_back(&column);
  }
  if (rebuild) {
    rebuild_table(connection, table, existing);
    return;
  }
  for (const Column* column : missing) {
    Column added = *column;
    // SQLite refuses to add a NOT NULL column without a default, so a TEXT column gets DEFAULT ''.
    // The change is made on a copy and does not reach the schema.
    if (added.not_null && !added.default_value) added.default_value = fill_value(added);
    connection.execute("ALTER TABLE " + quote_identifier(table.name) + " ADD COLUMN " + column_sql(added));
  }
}

std::vector<std::string> names_of(Connection& connection, const char* type) {
  std::vector<std::string> names;
  // The filter hides SQLite's internal objects, such as the automatic indexes behind UNIQUE
  // constraints.
  Statement query = connection.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
  query.bind(1, type);
  while (query.step()) names.push_back(query.column_text(0));
  return names;
}

}  // namespace

Connection::Connection(const std::string& path, Mode mode, int busy_timeout_ms) : path_(path), mode_(mode) {
  // A read-only open of a missing file fails instead of creating it.
  const int flags = (mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails. It holds the message and must be
    // closed here, because the destructor does not run when a constructor throws.
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Exception(rc, text + ": " + path);
  }
  // From here on, exceptions can carry detailed codes, such as SQLITE_CONSTRAINT_UNIQUE instead of
  // SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db_, 1);
  if (busy_timeout_ms > 0) sqlite3_busy_timeout(db_, busy_timeout_ms);
}

Connection::~Connection() {
  // close_v2 puts off the real close until the remaining statements are finalized, so a Statement
  // may be destroyed after its Connection.
  if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)), mode_(other.mode_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
  }
  return *this;
}

void Connection::execute(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before being freed and before the throw.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Exception(rc, text);
  }
}

Statement Connection::prepare(const std::string& sql) { return Statement(db_, sql); }

int Connection::changes() const { return sqlite3_changes(db_); }

// Compiles the first statement in the text and ignores what follows it. The handle is borrowed
// from the Connection and serves here for error messages.
Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, {});
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Parameters are numbered from 1, while result columns are numbered from 0. Returning the
// statement lets binds be chained.
Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc, {});
  return *this;
}

Statement& Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc, {});
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may go away before the statement
  // is stepped.
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc, {});
  return *this;
}

Statement& Statement::bind(int index, const Blob& bytes) {
  // A zero-length blob must still be a blob, not NULL, for the NOT NULL columns.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? static_cast<const void*>(&empty) : bytes.data();
  const int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc, {});
  return *this;
}

// Returns true while a row is ready to read and false at the end, so it can drive a while loop.
// Other results, a busy database included, throw.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc, {});
}

void Statement::reset() {
  // The code returned here repeats an error that step has already thrown, so it is ignored.
  // Bindings survive a reset and are cleared separately.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// The readers below turn NULL into 0 or an empty value, so this is the way to tell the two apart.
bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The size is asked for after the text, because fetching the text may convert the value and
  // change its length. Using the size keeps embedded zero bytes.
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

Blob Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? Blob(data, data + size) : Blob();
}

// Keeps a pointer to the connection, which must neither move nor end before the transaction does.
// SQLite does not nest BEGIN, so one transaction per connection can be open at a time.
Transaction::Transaction(Connection& connection) : connection_(&connection) {
  // A writer takes the write lock at once, so the busy timeout applies to it; a deferred
  // transaction that later upgrades would fail at once when another connection writes.
  connection_->execute(connection_->read_only() ? "BEGIN" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (open_) {
    try {
      connection_->execute("ROLLBACK");
    } catch (...) {
      // The transaction may already have been rolled back by SQLite itself.
      LUMIVANE_LOG("sqlite::Transaction: rollback: %s", exception_text().c_str());
    }
  }
}

void Transaction::commit() {
  connection_->execute("COMMIT");
  // Cleared after COMMIT has succeeded; if COMMIT throws, the destructor still rolls back.
  open_ = false;
}

// Doubles inner quotes, so a"b becomes "a""b". This is for names, which cannot be bound as
// parameters.
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string create_table_sql(const Table& table, std::string_view name_override) {
  std::string sql = "CREATE TABLE " + quote_identifier(name_override.empty() ? table.name : name_override) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += column_sql(table.columns[i]);
  }
  return sql + ")";
}

void sync_schema(Connection& connection, const Schema& schema) {
  for (const Table& table : schema.tables) sync_table(connection, table);
  // Indexes come last because they need the final columns and because a rebuild has dropped the
  // old ones. IF NOT EXISTS goes by name, so an index already present under that name is kept as
  // it is.
  for (const Index& index : schema.indexes) {
    std::string columns;
    for (const std::string& column : index.columns) {
      if (!columns.empty()) columns += ", ";
      columns += quote_identifier(column);
    }
    connection.execute(std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                       quote_identifier(index.name) + " ON " + quote_identifier(index.table) + " (" + columns + ")");
  }
}

std::vector<std::string> table_names(Connection& connection) { return names_of(connection, "table"); }

std::vector<std::string> index_names(Connection& connection) { return names_of(connection, "index"); }

}  // namespace lumivane::sqlite
