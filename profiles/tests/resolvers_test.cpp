/*
 * Exercises the functions that turn the profile ids in a State into file references, and the
 * preset export that writes the resolved result. Tests start from a fresh user in a temporary
 * folder, store the records they need, call a set_ function and read the reference back from the
 * State. A record and its file are separate: a stored record without a file still resolves, with
 * is_exist false, while an id missing from the storage gives error 602. Print media go through a
 * process-wide list that has to be rebuilt from the storage before a stored medium can be found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/print_media.hpp"
#include "lumivane/profiles/resolvers.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane;
using test::film_record;
using test::write_text;

// This is the 64-bit FNV-1a offset basis, which is also the hash of zero bytes because no round is
// applied to it.
constexpr std::uint64_t kEmptyHash = 14695981039346656037ULL;

class Resolvers : public ::testing::Test {
 protected:
  void SetUp() override {
    user = *platform::User::create("com.lumivane.resolvers", 0);
    folder = user->get_user_folder();
    for (const char* kind : {"film", "print", "camera"}) std::filesystem::create_directories(folder + "/LUTs/" + kind);
  }
  // The media list outlives the test, so entries that a test added with rebuild are replaced by a
  // freshly made list; otherwise they would leak into whichever test runs next.
  void TearDown() override { platform::print::print_media_list().assign(platform::print::make_print_media_list()); }

  /// A film or print profile whose file exists.
  void store(platform::film::ProfileStorage& storage, const std::string& id, const std::string& local_path) {
    write_text(folder + local_path, "x");
    ASSERT_FALSE(storage.update_profile_locked(film_record(id, 1, local_path), false));
  }

  void store_camera(const std::string& id, const std::string& local_path) {
    write_text(folder + local_path, "x");
    camera::ProfileInfo info;
    info.id = id;
    info.local_path = local_path;
    nlohmann::json json;
    to_json(json, info);
    sqlite::Connection db(user->get_camera_storage()->get_database_path(), sqlite::Connection::Mode::read_write_create);
    // The five placeholders take id, hash, caption, format_id and data in that order. Reusing the
    // id as format_id keeps two stored profiles from clashing in the unique index over vendor_id,
    // model_id and format_id, the first two being constant here. The hash is converted because
    // SQLite integers are signed.
    db.prepare("INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, db_version,"
               " updated_at, vendor_id, model_id, format_id, revision, data) VALUES (?, ?, ?, 1, 1, 1, 180, 0, 'v', 'm', ?, 1, ?)")
        .bind_all(id, to_signed_id(fnv1a_64(id)), id, id, sqlite::Blob(nlohmann::json::to_msgpack(json)))
        .run();
  }

  // Declaration order matters: env takes its value from local, and both exist before SetUp creates
  // the user. Destruction runs backwards, so this reference to the user is dropped before env and
  // then the folder are destroyed.
  test::TempFolder local;
  test::ScopedEnv env{"LUMIVANE_USER_LOCAL", local.path().c_str()};
  std::shared_ptr<platform::User> user;
  std::string folder;
};

TEST_F(Resolvers, FilmProfileGetsItsFoldersPathAndExistence) {
  store(*user->get_film_storage(), "lab:film", "/LUTs/film/1.mlut");
  State state;
  ASSERT_FALSE(set_film_profile(state, "lab:film", *user));
  const states::CLutFile& ref = state.film.profile;
  EXPECT_EQ(ref.id_hash, fnv1a_64("lab:film"));
  EXPECT_EQ(ref.get_file_path(), folder + "/LUTs/film/1.mlut");
  EXPECT_EQ(ref.cache_dir_path, user->get_film_cache_folder());
  EXPECT_TRUE(ref.is_exist);

  std::filesystem::remove(folder + "/LUTs/film/1.mlut");
  ASSERT_FALSE(set_film_profile(state, "lab:film", *user));
  EXPECT_FALSE(state.film.profile.is_exist);
}

TEST_F(Resolvers, FailedLookupLeavesNoFileOfThePreviousProfile) {
  store(*user->get_film_storage(), "lab:film", "/LUTs/film/1.mlut");
  State state;
  ASSERT_FALSE(set_film_profile(state, "lab:film", *user));
  // The state still holds the resolved path of lab:film here. A failed lookup must take over the
  // id asked for and its hash and clear the path, or a later reader would load the earlier film
  // under the new id.
  const Error error = set_film_profile(state, "lab:gone", *user);
  EXPECT_EQ(error.value(), 602);
  const states::CLutFile& ref = state.film.profile;
  EXPECT_EQ(ref.id, "lab:gone");
  EXPECT_TRUE(ref.get_file_path().empty());
  EXPECT_FALSE(ref.is_exist);
  EXPECT_EQ(ref.id_hash, fnv1a_64("lab:gone"));
}

TEST_F(Resolvers, StoredPathLeavingTheLutFolderIsNotFound) {
  // The file exists, so its absence cannot explain the result: /LUTs/film/../../secret.mlut climbs
  // two levels and names secret.mlut directly in the user folder. The lookup answers as it does
  // for an unknown id.
  write_text(folder + "/secret.mlut", "x");
  ASSERT_FALSE(user->get_film_storage()->update_profile_locked(film_record("lab:evil", 1, "/LUTs/film/../../secret.mlut"), false));
  State state;
  EXPECT_EQ(set_film_profile(state, "lab:evil", *user).value(), 602);
  EXPECT_TRUE(state.film.profile.local_path.empty());
  EXPECT_FALSE(state.film.profile.is_exist);
}

TEST_F(Resolvers, BackslashPathsFromTheDatabaseAreAccepted) {
  write_text(folder + "/LUTs/film/2.mlut", "x");
  ASSERT_FALSE(user->get_film_storage()->update_profile_locked(film_record("lab:win", 1, "\\LUTs\\film\\2.mlut"), false));
  State state;
  ASSERT_FALSE(set_film_profile(state, "lab:win", *user));
  EXPECT_EQ(state.film.profile.get_file_path(), folder + "/LUTs/film/2.mlut");
  EXPECT_TRUE(state.film.profile.is_exist);
}

struct PrintCase {
  const char* id;
  bool print_enabled;
  bool normalize;
  bool compensate_paper;
  bool cineon_print_space;
  // Two cases share the id cineon:film-log, so the print flag is appended to tell them apart; they
  // print as cineon:film-log1 and cineon:film-log0.
  friend std::ostream& operator<<(std::ostream& out, const PrintCase& c) { return out << c.id << c.print_enabled; }
};

class PrintMediaResolver : public Resolvers, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintMediaResolver, BuiltInMediaSetOnlyTheirIdAndFlags) {
  const PrintCase& c = GetParam();
  State state;
  state.print_options.enabled = c.print_enabled;
  // Each flag starts as the opposite of what the case expects, so a pass proves that
  // set_print_media wrote it and did not merely leave a matching value.
  state.film.profile.normalize = !c.normalize;
  state.film.compensate_paper = !c.compensate_paper;
  state.print_options.cineon_print_space = !c.cineon_print_space;
  ASSERT_FALSE(set_print_media(state, c.id, *user));
  const states::CLutFile& ref = state.print_options.print_media.profile;
  EXPECT_EQ(ref.id, c.id);
  EXPECT_FALSE(ref.is_exist);
  if (c.print_enabled) {
    EXPECT_TRUE(ref.normalize);
    EXPECT_EQ(ref.id_hash, kEmptyHash);  // a fresh reference was assigned before the id
  }
  EXPECT_EQ(state.film.profile.normalize, c.normalize);
  EXPECT_EQ(state.film.compensate_paper, c.compensate_paper);
  EXPECT_EQ(state.print_options.cineon_print_space, c.cineon_print_space);
}

// The same id gives different flags depending on the print: cineon:film-log expects normalize
// false and the other two true when the print is on, but true, false and false when it is off,
// which are the values of the linear case.
INSTANTIATE_TEST_SUITE_P(BuiltIn, PrintMediaResolver,
                         ::testing::Values(PrintCase{"linear", true, true, false, false},
                                           PrintCase{"cineon:film-log", true, false, true, true},
                                           PrintCase{"kodak:endura-glossy:paper", true, false, false, false},
                                           // with the print off, the first entry's flags apply
                                           PrintCase{"cineon:film-log", false, true, false, false}));

TEST_F(Resolvers, StoredPrintMediumIsPresentOnlyWithItsFile) {
  store(*user->get_print_storage(), "lab:paper", "/LUTs/print/p.mlut");
  platform::print::print_media_list().rebuild(*user->get_print_storage());
  State state;
  ASSERT_FALSE(set_print_media(state, "lab:paper", *user));
  const states::CLutFile& ref = state.print_options.print_media.profile;
  EXPECT_EQ(ref.get_file_path(), folder + "/LUTs/print/p.mlut");
  EXPECT_EQ(ref.cache_dir_path, user->get_print_cache_folder());
  EXPECT_TRUE(ref.is_exist);
  EXPECT_TRUE(state.film.compensate_paper);
  EXPECT_FALSE(state.film.profile.normalize);

  // The list is not rebuilt after the removal, so the changed is_exist shows that the file is
  // checked when the medium is set.
  std::filesystem::remove(folder + "/LUTs/print/p.mlut");
  ASSERT_FALSE(set_print_media(state, "lab:paper", *user));
  EXPECT_FALSE(state.print_options.print_media.profile.is_exist);

  // A medium the list lacks is the lookup's failure, and leaves no file to look for.
  EXPECT_EQ(set_print_media(state, "lab:unknown", *user).value(), 602);
  EXPECT_FALSE(state.print_options.print_media.profile.is_exist);
  EXPECT_TRUE(state.print_options.print_media.profile.get_file_path().empty());
}

TEST_F(Resolvers, StoredPrintMediumOutsideThePrintFolderIsNotPresent) {
  write_text(folder + "/LUTs/film/f.mlut", "x");
  ASSERT_FALSE(user->get_print_storage()->update_profile_locked(film_record("lab:stray", 1, "/LUTs/film/f.mlut"), false));
  platform::print::print_media_list().rebuild(*user->get_print_storage());
  State state;
  // Unlike a film path that leaves its folder, which ends in 602, this call succeeds: the medium
  // is in the list, and only its path is dropped because it lies under film and not under print.
  ASSERT_FALSE(set_print_media(state, "lab:stray", *user));
  EXPECT_FALSE(state.print_options.print_media.profile.is_exist);
  EXPECT_TRUE(state.print_options.print_media.profile.local_path.empty());
}

TEST_F(Resolvers, CameraProfileNeedsTheCameraInputSpace) {
  store_camera("cam:log", "/LUTs/camera/c.clut");
  State state;
  state.input.camera.enabled = false;
  auto spaces = std::make_shared<processor::StreamInput>();
  LMVN_StreamSpace wide;
  wide.id = "wide_gamut";
  wide.name = "Wide Gamut";
  spaces->add(wide);
  state.input.space.id = "wide_gamut";
  state.input.space.name = "stale caption";
  // Until the space type is LMVN_Camera, the profile id is recorded but its path stays empty. The
  // caption is refreshed from the list by the space's id, so "stale caption" becomes "Wide Gamut",
  // and film compression is on.
  ASSERT_FALSE(set_camera_profile(state, "cam:log", *user, spaces));
  EXPECT_EQ(state.input.camera.profile.id, "cam:log");
  EXPECT_TRUE(state.input.camera.profile.local_path.empty());
  EXPECT_EQ(state.input.space.name, "Wide Gamut");
  EXPECT_TRUE(state.film.compression_enabled);

  state.input.space.type = LMVN_Camera;
  // With the camera space the profile is resolved in full, camera use is switched on though it was
  // set to false above, and compression goes off. No list of spaces is needed for this.
  ASSERT_FALSE(set_camera_profile(state, "cam:log", *user, nullptr));
  EXPECT_TRUE(state.input.camera.enabled);
  EXPECT_FALSE(state.film.compression_enabled);
  EXPECT_TRUE(state.input.camera.profile.is_exist);
  EXPECT_EQ(state.input.camera.profile.get_file_path(), folder + "/LUTs/camera/c.clut");

  EXPECT_EQ(set_camera_profile(state, "cam:gone", *user, nullptr).value(), 602);
  EXPECT_FALSE(state.input.camera.profile.is_exist);
  EXPECT_TRUE(state.input.camera.profile.local_path.empty());
}

TEST_F(Resolvers, ResolvingStopsAtTheFirstMissingProfile) {
  State state;
  state.film.profile.id = "lab:missing";
  state.print_options.print_media.profile.id = "cineon:film-log";
  EXPECT_EQ(resolve_profiles(state, *user, nullptr).value(), 602);
  EXPECT_FALSE(state.print_options.cineon_print_space);  // the print medium was never reached

  store(*user->get_film_storage(), "lab:film", "/LUTs/film/1.mlut");
  state.film.profile.id = "lab:film";
  EXPECT_FALSE(resolve_profiles(state, *user, nullptr));
  EXPECT_TRUE(state.print_options.cineon_print_space);
}

TEST_F(Resolvers, PresetWriterWritesTheResolvedStateUnderItsRootKey) {
  store(*user->get_film_storage(), "lab:film", "/LUTs/film/1.mlut");
  State state;
  state.film.profile.id = "lab:film";
  state.print_options.exposure = 0.8f;
  std::ostringstream out;
  ASSERT_FALSE(export_state_preset(state, out, user.get()));
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("{\n    \"state\": {\n        \"cereal_class_version\": 7,\n        \"enabled\": true,\n", 0), 0u)
      << text.substr(0, 200);
  EXPECT_EQ(text.back(), '}');
  // The float 0.8f has no exact binary form; widened to double it prints as 0.800000011920929.
  EXPECT_NE(text.find("\"exposure\": 0.800000011920929"), std::string::npos);
  EXPECT_EQ(text.find("\"cereal_class_version\": 7"), text.rfind("\"cereal_class_version\": 7"));

  const nlohmann::json json = nlohmann::json::parse(text);
  const nlohmann::json& film = json.at("state").at("film").at("profile");
  EXPECT_EQ(film.at("local_path"), "/LUTs/film/1.mlut");
  EXPECT_EQ(film.at("storage_dir_path"), folder);
  EXPECT_EQ(film.at("is_exist"), true);
  std::vector<std::string> keys;
  // nlohmann::json sorts object keys, so the order in which they were written can be read only
  // from an ordered_json parse. The size assertion must stop the test before end() - 4 is formed
  // on a shorter list.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : ordered.at("state").items()) keys.push_back(key);
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"export_options", "film_compression", "film_damage", "overscan"}));
  EXPECT_EQ(state.film.profile.local_path, "");  // the caller's State is not touched
}

TEST_F(Resolvers, PresetWriterGoesOnWhenAProfileIsMissing) {
  State state;
  state.film.profile.id = "lab:missing";
  std::ostringstream out;
  // Unlike resolve_profiles, the export reports success for an id that is not stored; it keeps the
  // id and marks the file as absent.
  ASSERT_FALSE(export_state_preset(state, out, user.get()));
  const nlohmann::json film = nlohmann::json::parse(out.str()).at("state").at("film").at("profile");
  EXPECT_EQ(film.at("id"), "lab:missing");
  EXPECT_EQ(film.at("is_exist"), false);
}

}  // namespace
