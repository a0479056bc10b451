/*
 * Tests the SQLite layer from the bottom up: connections, statements and transactions first, then
 * the schema sync, then a RowTable that maps a struct to a table. The sync tests share
 * people_schema and differ in the table they find beforehand: none, one that lacks columns, one
 * that must be rebuilt, and one whose rows break a declared index. Each test opens its own
 * database file in a temporary folder, so no rows carry over. Queries follow one pattern: prepare,
 * bind where needed, then step before a column is read.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "lumivane/profiles/row_table.hpp"
#include "lumivane/profiles/sqlite.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane::sqlite;

class SqliteLayer : public ::testing::Test {
 protected:
  lumivane::test::TempFolder folder;
  // folder must stay declared above path, which is initialised from it.
  std::string path = folder / "test.db";
};

std::int64_t count(Connection& db, const std::string& table) {
  // A table name cannot be bound as a parameter, so it is quoted into the text.
  Statement s = db.prepare("SELECT count(*) FROM " + quote_identifier(table));
  s.step();
  return s.column_int64(0);
}

TEST_F(SqliteLayer, BoundValuesAreDataNotSql) {
  Connection db(path, Connection::Mode::read_write_create);
  db.execute("CREATE TABLE t (\"index\" INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB NOT NULL)");
  const std::string hostile = "x'); DROP TABLE t; --";
  db.prepare("INSERT INTO t (name, data) VALUES (?, ?)").bind_all(hostile, Blob{}).run();
  Statement s = db.prepare("SELECT name, data FROM t WHERE name = ?");
  // Bound parameters are numbered from 1, while the column readers count from 0.
  s.bind(1, hostile);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_text(0), hostile);
  EXPECT_FALSE(s.column_is_null(1));  // an empty blob is stored as a blob, not as NULL
  EXPECT_EQ(count(db, "t"), 1);
}

TEST_F(SqliteLayer, TransactionRollsBackWhenLeftByAnException) {
  Connection db(path, Connection::Mode::read_write_create);
  db.execute("CREATE TABLE t (v INTEGER NOT NULL)");
  try {
    // Nothing commits this transaction, so its destructor undoes the insert while the exception
    // unwinds; the count below runs on the same connection and sees 0 rows.
    Transaction transaction(db);
    db.prepare("INSERT INTO t (v) VALUES (?)").bind_all(1).run();
    throw std::runtime_error("interrupted");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(db, "t"), 0);
  {
    Transaction transaction(db);
    db.prepare("INSERT INTO t (v) VALUES (?)").bind_all(2).run();
    transaction.commit();
  }
  EXPECT_EQ(count(db, "t"), 1);
}

TEST_F(SqliteLayer, ReadOnlyConnectionRefusesWritesAndMissingFiles) {
  { Connection(path, Connection::Mode::read_write_create).execute("CREATE TABLE t (v INTEGER)"); }
  // The table is made beforehand because a read-only connection cannot create the file. The failed
  // open of missing.db must likewise leave no file behind, or a later look would mistake it for a
  // database.
  Connection db(path, Connection::Mode::read_only);
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (1)"), Exception);
  EXPECT_THROW(Connection(folder / "missing.db", Connection::Mode::read_only), Exception);
  EXPECT_FALSE(lumivane::test::file_exists(folder / "missing.db"));
}

TEST_F(SqliteLayer, ErrorsCarrySqliteText) {
  Connection db(path, Connection::Mode::read_write_create);
  try {
    // SQLite compiles the statement in prepare, so the unknown table is reported here and no step
    // is needed.
    db.prepare("SELECT * FROM no_such_table");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos);
  }
}

Schema people_schema() {
  Schema schema;
  schema.tables.push_back({"people",
                           {key_column("index", "INTEGER", true), column("name", "TEXT"),
                            column("age", "INTEGER", "7"), column("note", "TEXT")}});
  // The index is unique: two rows with the same name make the sync throw, which a test below
  // relies on.
  schema.indexes.push_back({"idx_people_name", "people", {"name"}, true});
  return schema;
}

TEST_F(SqliteLayer, SyncCreatesMissingTablesAndIndexes) {
  Connection db(path, Connection::Mode::read_write_create);
  sync_schema(db, people_schema());
  sync_schema(db, people_schema());  // idempotent
  EXPECT_EQ(table_names(db), std::vector<std::string>{"people"});
  EXPECT_EQ(index_names(db), std::vector<std::string>{"idx_people_name"});
}

TEST_F(SqliteLayer, SyncAddsMissingColumnsKeepingRows) {
  Connection db(path, Connection::Mode::read_write_create);
  db.execute("CREATE TABLE people (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, name TEXT NOT NULL)");
  db.execute("INSERT INTO people (name) VALUES ('ada'), ('bob')");
  sync_schema(db, people_schema());
  Statement s = db.prepare("SELECT name, age, note FROM people ORDER BY name");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_text(0), "ada");
  EXPECT_EQ(s.column_int(1), 7);  // the declared default
  EXPECT_EQ(s.column_text(2), "");
  ASSERT_TRUE(s.step());
  EXPECT_FALSE(s.step());
}

TEST_F(SqliteLayer, SyncRebuildsAnUnalterableTableAndCopiesCommonColumns) {
  Connection db(path, Connection::Mode::read_write_create);
  // "age" has another type and "legacy" is no longer declared: SQLite cannot alter that in place.
  db.execute("CREATE TABLE people (\"index\" INTEGER PRIMARY KEY, name TEXT, age TEXT, legacy BLOB)");
  db.execute("INSERT INTO people (\"index\", name, age) VALUES (5, 'ada', '36'), (9, NULL, NULL)");
  sync_schema(db, people_schema());
  Statement info = db.prepare("SELECT count(*) FROM pragma_table_info('people') WHERE name = 'legacy'");
  info.step();
  EXPECT_EQ(info.column_int(0), 0);
  // Keys 5 and 9 are carried over unchanged, the text '36' turns into the integer 36, and the NULL
  // age takes the declared default 7.
  Statement s = db.prepare("SELECT \"index\", name, age FROM people ORDER BY \"index\"");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_int(0), 5);
  EXPECT_EQ(s.column_text(1), "ada");
  EXPECT_EQ(s.column_int(2), 36);
  ASSERT_TRUE(s.step());  // the NULLs of the old table are filled, not dropped
  EXPECT_EQ(s.column_int(0), 9);
  EXPECT_EQ(s.column_int(2), 7);
}

TEST_F(SqliteLayer, SyncNeverLosesRowsWhenADeclaredIndexConflicts) {
  Connection db(path, Connection::Mode::read_write_create);
  db.execute("CREATE TABLE people (\"index\" INTEGER PRIMARY KEY, name TEXT, age TEXT)");
  // The TEXT age calls for a rebuild and the two equal names break the unique index, so the sync
  // cannot finish. Whatever it had done by then must be undone, leaving both rows.
  db.execute("INSERT INTO people (name, age) VALUES ('ada', '1'), ('ada', '2')");
  EXPECT_THROW(sync_schema(db, people_schema()), Exception);
  EXPECT_EQ(count(db, "people"), 2);
}

struct Sample {
  std::int32_t index = 0;
  std::string name;
  bool flag = false;
  std::uint16_t narrow = 0;
  std::int64_t wide = 0;
  Blob data;
  bool operator==(const Sample&) const = default;
};

// One table declaration gives the schema, the select list, the reading and the writes of a row:
// each member lands in its own column, an INTEGER key is assigned by SQLite, and an update writes
// every column of the row with the same key.
TEST_F(SqliteLayer, RowTableWritesAndReadsEveryMemberInItsColumn) {
  // The order of these fields fixes the select list and the column each member is read from, so
  // read_all needs a statement that selects the columns in that same order.
  const RowTable<Sample> table{"samples",
                               {
                                   field<&Sample::index>(key_column("index", "INTEGER")),
                                   field<&Sample::name>(column("name", "TEXT")),
                                   field<&Sample::flag>(column("flag", "INTEGER", "0")),
                                   field<&Sample::narrow>(column("narrow", "INTEGER")),
                                   field<&Sample::wide>(column("wide", "INTEGER")),
                                   field<&Sample::data>(column("data", "BLOB")),
                               }};
  Connection db(path, Connection::Mode::read_write_create);
  sync_schema(db, Schema{{table.table()}, {}});
  EXPECT_EQ(table.select_list(), "\"index\", \"name\", \"flag\", \"narrow\", \"wide\", \"data\"");

  // The values probe the width of their types: 65535 is the largest uint16, and -(2^40) =
  // -1099511627776 does not fit in 32 bits, so a narrowing read or write would show.
  const Sample first{99, "first", true, 65535, -(std::int64_t{1} << 40), {1, 2}};
  const Sample second{99, "second", false, 7, 5, {}};
  table.insert(db, first);
  table.insert(db, second);  // the key is not written, so the two rows do not clash
  Statement all = db.prepare("SELECT " + table.select_list() + " FROM samples ORDER BY \"index\"");
  std::vector<Sample> rows = table.read_all(all);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Sample{1, "first", true, 65535, -(std::int64_t{1} << 40), {1, 2}}));
  EXPECT_EQ(rows[1], (Sample{2, "second", false, 7, 5, {}}));

  rows[0].name = "renamed";
  rows[0].flag = false;
  // The row is matched by its index, 1, so the second row must come back unchanged.
  table.update(db, rows[0]);
  Statement again = db.prepare("SELECT " + table.select_list() + " FROM samples ORDER BY \"index\"");
  EXPECT_EQ(table.read_all(again), (std::vector<Sample>{rows[0], rows[1]}));

  // Without a key column there is nothing to pick the row by, so update has to refuse instead of
  // writing to unrelated rows.
  const RowTable<Sample> keyless{"samples", {field<&Sample::name>(column("name", "TEXT"))}};
  EXPECT_THROW(keyless.update(db, rows[0]), std::logic_error);
}

}  // namespace
