/*
 * Exercises the film profile store against a real SQLite file in a temporary user folder. Records
 * go in through `update_profile_locked` and come back through listings, id lookups and ordered
 * indexes, while a second raw connection inspects or alters the rows behind the storage's back.
 * Several tests end the writer's scope and construct a second storage, because the check of
 * profile files and the filling of expansion settings show up on reopening. Error codes are part
 * of what is pinned: 602 for an unknown profile, 604 for a refused write, 400 for a database that
 * could not be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/film_storage.hpp"
#include "nesting_cases.hpp"
#include "support/test_support.hpp"

namespace {

using lumivane::common::profile::ProfileInfo;
using lumivane::platform::film::ProfileStorage;
using lumivane::sqlite::Connection;
using lumivane::sqlite::Statement;
using lumivane::test::film_record;

// Owns the user folder and holds the test-mode variable at null, so the caller's environment
// cannot add unpublished profiles to a listing. A test that wants the mode sets the variable
// itself.
class FilmStorage : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(user / "LUTs/film"); }

  /// A profile file in the film LUT folder; returns its local path.
  std::string add_file(const std::string& name, const lumivane::test::Attributes& attributes = {}) {
    // The leading slash does not make this an absolute path: it is relative to the user folder,
    // and appending it to `user.path()` gives the file on disk. Records store this short form.
    const std::string local = "/LUTs/film/" + name;
    lumivane::test::write_text(user.path() + local,
                               lumivane::test::profile_packet("mlutAttributes", attributes, {"payload"}));
    return local;
  }

  // A connection independent of the storage under test. It creates the file when there is none, so
  // calling it before any storage has run leaves a database without the profile tables.
  Connection raw() { return Connection(user / ProfileStorage::kFileName, Connection::Mode::read_write_create); }

  std::string stored_caption(const std::string& id) {
    Connection db = raw();
    // Several revisions of an id may be stored, so the descending order makes the first row the
    // highest one. No row at all gives an empty string.
    Statement s = db.prepare("SELECT caption FROM profiles WHERE id = ? ORDER BY revision DESC");
    s.bind(1, id);
    return s.step() ? s.column_text(0) : std::string();
  }

  lumivane::test::TempFolder user;
  lumivane::test::ScopedEnv no_test_mode{"LUMIVANE_TEST_MODE_PROFILES", nullptr};
};

std::vector<std::string> column_list(Connection& db, const std::string& table) {
  std::vector<std::string> columns;
  Statement s = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  s.bind(1, table);
  while (s.step()) {
    // SQLite reports `pk` as the column's 1-based position in the primary key and 0 outside it, so
    // any nonzero value counts as PK. A column without a default has a NULL `dflt_value`.
    columns.push_back(s.column_text(0) + " " + s.column_text(1) + (s.column_bool(2) ? " NOT NULL" : "") +
                      (s.column_is_null(3) ? "" : " DEFAULT " + s.column_text(3)) + (s.column_int(4) ? " PK" : ""));
  }
  return columns;
}

TEST_F(FilmStorage, FreshDatabaseGetsExactlyTheDeclaredSchema) {
  // Constructing a writable storage creates the tables, so it has to come before the raw
  // connection that inspects them.
  ProfileStorage storage(user.path(), false);
  Connection db = raw();
  EXPECT_EQ(lumivane::sqlite::table_names(db), (std::vector<std::string>{"instance", "profiles", "time_keys"}));
  EXPECT_EQ(lumivane::sqlite::index_names(db),
            (std::vector<std::string>{"idx_instance", "idx_instance_hash", "idx_profiles_actual",
                                      "idx_profiles_table_db_version", "idx_profiles_table_hash",
                                      "idx_profiles_table_id", "idx_profiles_table_ordered_index",
                                      "idx_time_keys_time"}));
  EXPECT_EQ(column_list(db, "profiles"),
            (std::vector<std::string>{
                "index INTEGER NOT NULL PK", "ordered_index INTEGER NOT NULL", "updated_at INTEGER NOT NULL",
                "id TEXT NOT NULL", "caption TEXT NOT NULL", "hash INTEGER NOT NULL", "revision INTEGER NOT NULL",
                "is_actual INTEGER NOT NULL DEFAULT 1", "data BLOB NOT NULL", "db_version INTEGER NOT NULL DEFAULT 0",
                "is_published INTEGER NOT NULL DEFAULT 0", "is_video_enabled INTEGER NOT NULL DEFAULT 1",
                "is_photo_enabled INTEGER NOT NULL DEFAULT 1", "color_type INTEGER NOT NULL DEFAULT 0",
                "film_type INTEGER NOT NULL DEFAULT 0"}));
  EXPECT_EQ(column_list(db, "time_keys"),
            (std::vector<std::string>{"index INTEGER NOT NULL PK", "instance_id INTEGER NOT NULL",
                                      "updated_at INTEGER NOT NULL", "hash INTEGER NOT NULL", "time INTEGER NOT NULL"}));
  // The index names above do not tell whether an index enforces uniqueness, so that flag is read
  // separately.
  Statement unique = db.prepare("SELECT \"unique\" FROM pragma_index_list('profiles') WHERE name = 'idx_profiles_table_id'");
  ASSERT_TRUE(unique.step());
  EXPECT_TRUE(unique.column_bool(0));

  EXPECT_TRUE(storage.get_profiles().empty());
  auto missing = storage.get_profile("nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), 602);
  EXPECT_EQ(missing.error().message(), "Film profile has not been found...");
}

// One row of the replacement rules: the `stored_` fields describe what is already in the database,
// the next three the incoming update, and `replaces` the expected outcome. The stream operator
// makes a failing case print its name.
struct UpdateCase {
  friend std::ostream& operator<<(std::ostream& out, const UpdateCase& c) { return out << c.name; }
  const char* name;
  int stored_revision;
  int stored_db_version;
  bool stored_published;
  int revision;
  bool published;
  bool force;
  bool replaces;
};

class FilmStorageUpdate : public FilmStorage, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(FilmStorageUpdate, ReplacesOnlyWhenARuleSaysSo) {
  const UpdateCase& c = GetParam();
  ProfileStorage storage(user.path(), false);
  ProfileInfo stored = film_record("lab:film", c.stored_revision);
  stored.is_published = c.stored_published;
  // The returned error converts to true on failure, so ASSERT_FALSE here means that the store
  // succeeded.
  ASSERT_FALSE(storage.update_profile_locked(stored, false));
  {
    // The storage stamps its own db_version on what it writes, so an older one has to be patched
    // in by SQL. The inner scope ends this connection before the storage writes again.
    Connection db = raw();
    db.prepare("UPDATE profiles SET db_version = ?").bind_all(c.stored_db_version).run();
  }
  ProfileInfo record = film_record("lab:film", c.revision);
  record.is_published = c.published;
  record.caption = "new caption";
  ASSERT_FALSE(storage.update_profile_locked(record, c.force));

  // The caption marks which record survived. An update that is turned down is not an error, so the
  // return value above cannot tell the two outcomes apart.
  EXPECT_EQ(stored_caption("lab:film") == "new caption", c.replaces);
  Connection db = raw();
  Statement s = db.prepare("SELECT count(*), max(db_version) FROM profiles");
  s.step();
  EXPECT_EQ(s.column_int(0), 1);  // a replacement deletes the rows it supersedes
  EXPECT_EQ(s.column_int(1), c.replaces ? 180 : c.stored_db_version);
}

// The first case is the baseline that replaces nothing, and every other case changes exactly one
// field of it, so a failure points to one rule. For example, "old_db_version" only lowers 180 to
// 150, and the row must then be rewritten with 180.
INSTANTIATE_TEST_SUITE_P(
    Rules, FilmStorageUpdate,
    ::testing::Values(UpdateCase{"same_revision_is_current", 3, 180, true, 3, true, false, false},
                      UpdateCase{"higher_revision", 2, 180, true, 3, true, false, true},
                      UpdateCase{"lower_revision_is_kept", 4, 180, true, 3, true, false, false},
                      UpdateCase{"old_db_version", 3, 150, true, 3, true, false, true},
                      UpdateCase{"publication_changed", 3, 180, true, 3, false, false, true},
                      UpdateCase{"force", 3, 180, true, 3, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilmStorage, HighestUsableRevisionIsReturned) {
  ProfileStorage storage(user.path(), false);
  ASSERT_FALSE(storage.update_profile_locked(film_record("lab:film", 5), false));
  // Forcing gets an older revision past the revision rule, yet it must not hide the newer one:
  // after storing 5 and then 4, the lookup still gives 5.
  ASSERT_FALSE(storage.update_profile_locked(film_record("lab:film", 4), true));
  auto found = storage.get_profile("lab:film");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->revision, 5);
}

TEST_F(FilmStorage, IdWithTopBitHashIsFoundAgain) {
  std::string id;
  // Searches for an id whose 64-bit hash is at least 2^63. About half of all hashes qualify, so
  // the loop normally ends after a few candidates.
  for (int i = 0; id.empty(); ++i) {
    const std::string candidate = "lab:film-" + std::to_string(i);
    if (lumivane::fnv1a_64(candidate) >> 63) id = candidate;
  }
  ProfileStorage storage(user.path(), false);
  ASSERT_FALSE(storage.update_profile_locked(film_record(id, 1), false));
  auto found = storage.get_profile(id);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->id, id);
  EXPECT_NE(storage.get_ordered_index(id), -1);
  Connection db = raw();
  Statement s = db.prepare("SELECT hash FROM profiles");
  s.step();
  // SQLite integers are signed, so a hash h with the top bit set is stored as h - 2^64, a negative
  // number. Lookups must convert the hash the same way or they miss the row.
  EXPECT_LT(s.column_int64(0), 0);
}

TEST_F(FilmStorage, DataColumnsNestedDeeperThanTheLimitFailTheRead) {
  {
    ProfileStorage writer(user.path(), false);
    ASSERT_FALSE(writer.update_profile_locked(film_record("lab:film", 1), false));
  }
  // The stored record with one more member, "extra", whose value nests one level less than the
  // case: the record's own map is the first level.
  nlohmann::json record;
  to_json(record, film_record("lab:film", 1));
  // The null is a one-byte placeholder. Replacing its value later leaves the member count of the
  // enclosing map correct.
  record["extra"] = nullptr;
  const std::vector<std::uint8_t> plain = nlohmann::json::to_msgpack(record);
  const std::vector<std::uint8_t> extra_nil = {0xA5, 'e', 'x', 't', 'r', 'a', 0xC0};
  // Finds the encoded key with its nil; adding 6 skips the length byte and the five letters, so
  // `at` is the offset of the nil itself.
  const auto at = std::search(plain.begin(), plain.end(), extra_nil.begin(), extra_nil.end()) - plain.begin() + 6;
  ProfileStorage reader(user.path(), true);
  for (const auto& c : lumivane::nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    std::vector<std::uint8_t> data(plain.begin(), plain.begin() + at);
    // The record's map already counts as one level, so a case of depth 64 needs 63 arrays here.
    // When no arrays are wanted, the nil goes back in to keep the map well formed.
    const auto nested = lumivane::nesting_test::msgpack_arrays(c.depth - 1);
    data.insert(data.end(), nested.begin(), nested.end());
    if (nested.empty()) data.push_back(0xC0);
    data.insert(data.end(), plain.begin() + at + 1, plain.end());
    Connection db = raw();
    // Overwrites the only row on each pass. The reader stays open across the loop, so every lookup
    // has to fetch the data column anew.
    Statement update = db.prepare("UPDATE profiles SET data = ?");
    update.bind(1, data);
    update.run();

    auto found = reader.get_profile("lab:film");
    if (c.accepted) {
      ASSERT_TRUE(found) << found.error().message();
      EXPECT_EQ(found->id, "lab:film");
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().value(), 400);
      EXPECT_NE(found.error().message().find("nested deeper than 64"), std::string::npos) << found.error().message();
    }
  }
}

TEST_F(FilmStorage, ReadOnlyStorageNeitherWritesNorCreates) {
  ProfileStorage storage(user.path(), true);
  const lumivane::Error refused = storage.update_profile_locked(film_record("lab:film", 1), false);
  EXPECT_EQ(refused.value(), 604);
  EXPECT_EQ(refused.message(), "Profile db is read only");
  EXPECT_TRUE(storage.get_profiles().empty());
  // With no database to read, the lookup reports a failed read (400), unlike the 602 that an
  // existing database gives for an unknown id.
  EXPECT_EQ(storage.get_profile("lab:film").error().value(), 400);
  EXPECT_EQ(storage.get_ordered_index("lab:film"), -1);
  EXPECT_FALSE(lumivane::test::file_exists(user / ProfileStorage::kFileName));
}

TEST_F(FilmStorage, ReopeningDropsProfilesWhoseFilesAreGoneOrOutsideTheLutFolder) {
  {
    ProfileStorage writer(user.path(), false);
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_FALSE(writer.update_profile_locked(film_record(id, 1, add_file(std::string(id) + ".mlut")), false));
    }
    // Files that exist but lie outside the film LUT folder.
    lumivane::test::write_text(user / "outside.mlut", "x");
    std::filesystem::create_directories(user / "LUTs/print");
    lumivane::test::write_text(user / "LUTs/print/p.mlut", "x");
    // The path begins with the film folder but climbs out of it to a file that exists, so neither
    // a prefix comparison nor an existence check alone would drop it.
    ASSERT_FALSE(writer.update_profile_locked(film_record("d", 1, "/LUTs/film/../../outside.mlut"), false));
    ASSERT_FALSE(writer.update_profile_locked(film_record("e", 1, "\\LUTs\\print\\p.mlut"), false));
    // Names the LUT folder itself, which exists but is not a profile file inside it.
    ASSERT_FALSE(writer.update_profile_locked(film_record("f", 1, "/LUTs/film"), false));
    // Removed only after it was stored, so the loss can come to light no earlier than the
    // reopening below.
    std::filesystem::remove(user / "LUTs/film/b.mlut");
  }
  ProfileStorage reopened(user.path(), false);
  EXPECT_EQ(reopened.get_profiles(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(reopened.get_ordered_index("a"), 0);
  EXPECT_EQ(reopened.get_ordered_index("c"), 1);
  EXPECT_EQ(reopened.get_profile("b").error().value(), 602);
  EXPECT_EQ(reopened.get_profile("d").error().value(), 602);

  // Only a new store makes the profile usable again.
  add_file("b.mlut");
  ASSERT_FALSE(reopened.update_profile_locked(film_record("b", 1, "/LUTs/film/b.mlut"), false));
  EXPECT_EQ(reopened.get_profiles(), (std::vector<std::string>{"a", "b", "c"}));
  // "b" was stored last but lists between the others, which moves "c" from index 1 to 2. An
  // ordered index is a position in the current listing and does not stay fixed for a profile.
  EXPECT_EQ(reopened.get_ordered_index("c"), 2);
}

TEST_F(FilmStorage, ReopeningFillsExpansionSettingsFromTheProfileFile) {
  {
    ProfileStorage writer(user.path(), false);
    ASSERT_FALSE(writer.update_profile_locked(
        film_record("set", 1, add_file("set.mlut", {{"nsexpandBlendingMode", "1"}, {"nsexpandImpact", "0.5"}})), false));
    ASSERT_FALSE(writer.update_profile_locked(film_record("unset", 1, add_file("unset.mlut")), false));
    ProfileInfo known = film_record("known", 1, add_file("known.mlut", {{"nsexpandBlendingMode", "1"}}));
    // The file says mode 1 and the record says 0, so reading the file again would be visible. Zero
    // is a known value here, distinct from a mode that was never set.
    known.expand_mode = 0;
    known.expand_impact = 0.75f;
    ASSERT_FALSE(writer.update_profile_locked(known, false));
  }
  ProfileStorage reopened(user.path(), false);
  EXPECT_EQ(reopened.get_profile("set")->expand_mode, 1);
  EXPECT_FLOAT_EQ(reopened.get_profile("set")->expand_impact, 0.5f);
  EXPECT_EQ(reopened.get_profile("unset")->expand_mode, 0);
  EXPECT_FLOAT_EQ(reopened.get_profile("unset")->expand_impact, 1.0f);
  EXPECT_EQ(reopened.get_profile("known")->expand_mode, 0);  // a known mode is not read again
  EXPECT_FLOAT_EQ(reopened.get_profile("known")->expand_impact, 0.75f);
}

TEST_F(FilmStorage, TestModeListsUnpublishedButNeverVideoDisabledProfiles) {
  ProfileStorage storage(user.path(), false);
  ProfileInfo unpublished = film_record("unpublished", 1);
  unpublished.is_published = false;
  ProfileInfo photo_only = film_record("photo", 1);
  photo_only.is_video_enabled = false;
  for (const ProfileInfo& info : {film_record("published", 1), unpublished, photo_only}) {
    ASSERT_FALSE(storage.update_profile_locked(info, false));
  }
  EXPECT_EQ(storage.get_profiles(), std::vector<std::string>{"published"});
  // Set after the storage was constructed, and the same object then lists more, so the variable
  // takes effect at listing time.
  lumivane::test::ScopedEnv test_mode("LUMIVANE_TEST_MODE_PROFILES", "");
  EXPECT_EQ(storage.get_profiles(), (std::vector<std::string>{"published", "unpublished"}));
  EXPECT_TRUE(storage.get_profile("photo"));  // found by id all the same
}

TEST_F(FilmStorage, ListingWaitsForAWriterOfAnotherConnection) {
  ProfileStorage writer(user.path(), false);
  ASSERT_FALSE(writer.update_profile_locked(film_record("a", 1), false));
  Connection other = raw();
  // The exclusive transaction blocks the reader until the thread commits after 200 ms. The listing
  // must wait that long; giving up at once would return an empty list.
  other.execute("BEGIN EXCLUSIVE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.execute("COMMIT");
  });
  ProfileStorage reader(user.path(), true);
  EXPECT_EQ(reader.get_profiles(), std::vector<std::string>{"a"});
  release.join();
}

TEST_F(FilmStorage, ListingsThatFailSayWhyAndAMissingDatabaseIsNoFailure) {
  const std::string path = user / ProfileStorage::kFileName;
  ProfileStorage reader(user.path(), true);
  // Starts with an old error in place, so the check below proves that a listing without failure
  // clears it.
  lumivane::Error failure(lumivane::kFailure, "stale");
  EXPECT_TRUE(reader.get_profiles(&failure).empty());
  EXPECT_FALSE(failure) << "no database yet: nothing was downloaded";

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Declared outside the cases because the last one parks its connection here: the lock has to
  // outlast `make` and hold until the COMMIT after the loop.
  std::unique_ptr<Connection> holder;
  const Case cases[] = {
      {"not a database", [&] { lumivane::test::write_text(path, std::string(4096, 'x')); }},
      {"no profiles table", [&] { raw().execute("CREATE TABLE other (x INTEGER)"); }},
      {"held by a writer past the busy timeout",
       [&] {
         {
           ProfileStorage writer(user.path(), false);
           ASSERT_FALSE(writer.update_profile_locked(film_record("a", 1), false));
         }
         holder = std::make_unique<Connection>(raw());
         holder->execute("BEGIN EXCLUSIVE");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its database from nothing. The locked case comes last because its
    // connection still has the file open when the loop ends.
    std::filesystem::remove(path);
    c.make();
    EXPECT_TRUE(reader.get_profiles(&failure).empty());
    EXPECT_EQ(failure.value(), 400);
    // Searching backwards from position 0 is a starts-with test. The reason after the prefix
    // differs from case to case and is left open.
    EXPECT_EQ(failure.message().rfind("Lumivane error: " + path + " could not be read: ", 0), 0u) << failure.message();
  }
  holder->execute("COMMIT");
  // The same reader recovers once the lock is gone, so an earlier failure does not stick to the
  // storage.
  EXPECT_EQ(reader.get_profiles(&failure), std::vector<std::string>{"a"});
  EXPECT_FALSE(failure);
}

TEST_F(FilmStorage, PrintStorageKeepsItsOwnDatabaseAndLutFolder) {
  std::filesystem::create_directories(user / "LUTs/print");
  lumivane::test::write_text(user / "LUTs/print/p.mlut", lumivane::test::profile_packet("mlutAttributes", {}, {"x"}));
  {
    lumivane::platform::print::ProfileStorage writer(user.path(), false);
    ASSERT_FALSE(writer.update_profile_locked(film_record("paper", 1, "/LUTs/print/p.mlut"), false));
  }
  // Reopening checks the stored file against the LUT folder, so "paper" survives only if this
  // storage looks in the print folder and not the film one.
  lumivane::platform::print::ProfileStorage reopened(user.path(), false);
  EXPECT_EQ(reopened.get_profiles(), std::vector<std::string>{"paper"});
  EXPECT_TRUE(lumivane::test::file_exists(user / "print_profiles_1_4.db"));
  EXPECT_FALSE(lumivane::test::file_exists(user / "film_profiles_1_4.db"));
}

}  // namespace
