/*
 * Exercises the camera and film profile caches on a real OpenCL queue, from a packet file on disk
 * to the LUT texture on the device. The fixture borrows a queue and a temporary folder, and the
 * tests write packets there and request them by queue, path, stream space and option. Comparing
 * the returned pointers tells a reused entry from a newly built one, while reading the texture
 * back checks the picture. Requests that give no LUTs are followed by a look at the reason the
 * cache recorded. Both caches outlive a single test, so they have to be emptied before the queue
 * is given back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/profile_luts.hpp"
#include "support/queue_caches.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane;

// Built on first use and then shared by the tests, so a queue borrowed through BorrowedQueue comes
// from the same devices as the fixture's own.
gpu_device_cache& pool() {
  static gpu_device_cache devices;
  return devices;
}

/// A LUT image whose header reads well and whose pixels are missing: it fails only when decoded.
std::string undecodable_png(int c) { return test::square_lut_png(c).substr(0, 33); }

// Gives the largest distance, over the three colour channels, between a cube read back from the
// device and the identity cube. It needs a cube side of at least 2, because positions are divided
// by n - 1.
double identity_error(const std::shared_ptr<CLutTransform>& lut) {
  std::vector<float> texels;
  EXPECT_FALSE(lut->get_texture()->get_contents(texels));
  const std::size_t n = lut->get_lut_size();
  double worst = 0.0;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        // Texels are four floats each, with i running fastest and k slowest. For n = 4, i = 1, j =
        // 2, k = 3 the offset is ((3 * 4 + 2) * 4 + 1) * 4 = 228, and the expected colour is (1/3,
        // 2/3, 1). The fourth float is not compared.
        const float* t = &texels[((k * n + j) * n + i) * 4];
        const double last = static_cast<double>(n - 1);
        worst = std::max({worst, std::abs(t[0] - i / last), std::abs(t[1] - j / last), std::abs(t[2] - k / last)});
      }
  return worst;
}

class ProfileLuts : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = pool().get_default_command_queue();
    // A fatal failure here skips the test body, but TearDown still runs, which is why it tests
    // queue before returning it.
    ASSERT_NE(queue, nullptr) << "no OpenCL device admitted";
    std::filesystem::create_directories(cache);
  }
  void TearDown() override {
    // The caches are emptied while the queue is still borrowed, so no profile built on it stays
    // cached for whoever borrows it next, and the next test starts without entries or recorded
    // failures.
    camera_profile_cache().clear();
    film_profile_cache().clear();
    if (queue) pool().return_command_queue(queue);
    opencl::wait_for_program_binaries();  // the process does not end while the cache is written
  }

  // The file name doubles as the packet's nsid, so profiles written under different names also
  // differ in their contents. Writing an existing name again puts a new packet at the same path.
  std::string write_profile(const std::string& name, const char* attributes_struct, const std::vector<std::string>& payloads) {
    const std::string path = folder / name;
    test::write_text(path, test::profile_packet(attributes_struct, {{"nsid", name}}, payloads));
    return path;
  }

  const void* queue = nullptr;
  test::TempFolder folder;
  // Initialised from folder, so it has to stay declared after it.
  std::string cache = folder / "cache";
  LMVN_StreamSpace space;
};

TEST_F(ProfileLuts, CameraProfileBecomesAnIdentityCubeBuiltOncePerQueue) {
  const std::string path = write_profile("cam.clut", "clutAttributes", {test::square_lut_png(4)});
  auto profile = camera_profile_cache().camera_profile(queue, path, cache, space, 2);
  ASSERT_TRUE(profile);
  ASSERT_TRUE(profile->get_transform());
  // The argument of square_lut_png is the square root of the cube side: 4 gives a side of 16, and
  // 2 gives a side of 4, whose 64 texels fill an 8 x 8 image.
  EXPECT_EQ(profile->get_transform()->get_lut_size(), 16u);
  EXPECT_EQ(profile->get_transform()->get_texture()->get_type(), TextureDesc::i3d);
  // The tolerance is about 0.00005, while neighbouring texels of this cube are 1/15, or about
  // 0.067, apart. Swapped axes or a shift by one texel would therefore fail clearly.
  EXPECT_LT(identity_error(profile->get_transform()), 3.0 / 65536);

  // Equality here is between shared pointers, so it proves that the same object came back and not
  // merely an equal one.
  EXPECT_EQ(camera_profile_cache().camera_profile(queue, path, cache, space, 2), profile);
  BorrowedQueue other(pool());
  ASSERT_TRUE(other);
  ASSERT_NE(other.get(), queue);
  auto second = camera_profile_cache().camera_profile(other.get(), path, cache, space, 2);
  ASSERT_TRUE(second);
  EXPECT_NE(second, profile);

  // With the entries gone the next request has to build the profile again, which brings the
  // missing file into play.
  camera_profile_cache().clear();
  std::filesystem::remove(path);  // the cache pair is all a rebuild needs; but a missing file is refused first
  EXPECT_FALSE(camera_profile_cache().camera_profile(queue, path, cache, space, 2));
}

TEST_F(ProfileLuts, MissingFilesAndEmptyPathsGiveNothing) {
  EXPECT_FALSE(camera_profile_cache().camera_profile(queue, "", cache, space, 2));
  EXPECT_FALSE(camera_profile_cache().camera_profile(queue, folder / "none.clut", cache, space, 2));
  EXPECT_FALSE(film_profile_cache().film_profile(queue, folder / "none.mlut", cache, space, 2));
  const std::string path = write_profile("late.clut", "clutAttributes", {test::square_lut_png(2)});
  EXPECT_TRUE(camera_profile_cache().camera_profile(queue, path, cache, space, 2));
}

TEST_F(ProfileLuts, UndecodableCameraPayloadIsKeptWithoutTransform) {
  const std::string path = write_profile("bad.clut", "clutAttributes", {undecodable_png(2)});
  auto profile = camera_profile_cache().camera_profile(queue, path, cache, space, 2);
  ASSERT_TRUE(profile);
  // A camera profile can exist without a transform, so a caller has to check both the profile and
  // get_transform.
  EXPECT_FALSE(profile->get_transform());
  test::write_text(path, test::profile_packet("clutAttributes", {}, {test::square_lut_png(2)}));
  // The file now holds a good image, yet the old object comes back: the entry is found by its key
  // and not by the file's contents, so a repaired file goes unnoticed while the entry lives.
  EXPECT_EQ(camera_profile_cache().camera_profile(queue, path, cache, space, 2), profile);
}

TEST_F(ProfileLuts, FilmProfileFillsOneSlotPerPayload) {
  const std::string path = write_profile("film.mlut", "mlutAttributes",
                                         {test::square_lut_png(2), test::square_lut_png(4), test::square_lut_png(2)});
  auto profile = film_profile_cache().film_profile(queue, path, cache, space, 2);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->get_transform(0)->get_lut_size(), 4u);
  EXPECT_EQ(profile->get_transform(1)->get_lut_size(), 16u);
  EXPECT_LT(identity_error(profile->get_transform(1)), 3.0 / 65536);
  EXPECT_EQ(profile->get_transform(2)->get_lut_size(), 4u);
  // Slots are numbered from 0 in payload order; three payloads leave the fourth slot empty rather
  // than repeating one.
  EXPECT_FALSE(profile->get_transform(3));
  EXPECT_EQ(film_profile_cache().film_profile(queue, path, cache, space, 2), profile);
  LMVN_StreamSpace camera_space;
  camera_space.type = LMVN_Camera;
  EXPECT_NE(film_profile_cache().film_profile(queue, path, cache, camera_space, 2), profile);
  film_profile_cache().clear();
  // The local profile still holds the old object, so its address cannot be reused and a different
  // pointer really means a new build.
  EXPECT_NE(film_profile_cache().film_profile(queue, path, cache, space, 2), profile);
}

TEST_F(ProfileLuts, FilmProfileWithAnUndecodablePayloadIsNotKept) {
  const std::string path = write_profile("film.mlut", "mlutAttributes",
                                         {test::square_lut_png(2), undecodable_png(2), test::square_lut_png(2)});
  // One bad payload out of three refuses the whole film profile, whereas the camera cache keeps a
  // profile without a transform.
  EXPECT_FALSE(film_profile_cache().film_profile(queue, path, cache, space, 2));
  // Loading without the cache makes the half-filled profile visible. Here load returns an error,
  // so true means failure, and the slots filled before it keep their transforms; a caller must go
  // by the error and not by slot 0.
  FilmProfile direct(queue, CLut::lut_3d, space, 2);
  auto data = load_mlut_cache(path, cache, false, true);
  ASSERT_TRUE(data);
  EXPECT_TRUE(direct.load(*data));
  EXPECT_TRUE(direct.get_transform(0));  // filled before the failure
  EXPECT_FALSE(direct.get_transform(1));
}

TEST_F(ProfileLuts, EveryProfileThatGivesNoLutsLeavesItsReason) {
  // A payload whose header declares a 16384 x 16384 LUT image over an 8 x 8 one: the caches refuse
  // it from its header, so the pixels it declares are never decoded.
  const std::string huge = test::with_declared_side(test::square_lut_png(2), 16384);
  const std::string lut = test::square_lut_png(2);
  struct Case {
    const char* name;
    ProfileCategory category;
    const char* attributes_struct;
    std::vector<std::string> payloads;  // no file at all when empty
    // The codes separate the stages: 602 when there is no file, 400 when the image header reads
    // but the pixels cannot be decoded, and 300 when the contents are refused, as with an unknown
    // image format, an oversized image or the wrong kind of profile.
    int code;
    const char* mentions;
  } cases[] = {
      {"missing.mlut", ProfileCategory::film, "mlutAttributes", {}, 602, "could not be found"},
      {"missing.clut", ProfileCategory::camera, "clutAttributes", {}, 602, "could not be found"},
      {"undecodable.clut", ProfileCategory::camera, "clutAttributes", {undecodable_png(2)}, 400, "could not be loaded"},
      {"undecodable.mlut", ProfileCategory::film, "mlutAttributes", {lut, undecodable_png(2), lut}, 400,
       "could not be loaded"},
      {"no image.clut", ProfileCategory::camera, "clutAttributes", {"not an image"}, 300, "LUT 1: The image is in no"},
      {"huge.mlut", ProfileCategory::film, "mlutAttributes", {lut, huge, lut}, 300, "16384 x 16384 pixels is too large"},
      {"camera.clut", ProfileCategory::film, "clutAttributes", {lut}, 300, "as a film profile: it holds a camera"},
      {"film.mlut", ProfileCategory::camera, "mlutAttributes", {lut, lut, lut}, 300, "as a camera profile: it holds a film"},
      {"two.mlut", ProfileCategory::print, "mlutAttributes", {lut, lut}, 300, "as a print profile: it holds 2 LUTs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.payloads.empty() ? folder / c.name : write_profile(c.name, c.attributes_struct, c.payloads);
    const bool camera = c.category == ProfileCategory::camera;
    // Print profiles go through the film cache, so only the camera category picks the other one.
    // The reference to the common base lets the failure be asked for in the same way for both.
    ProfileCache& cache_of_kind = camera ? camera_profile_cache() : film_profile_cache();
    if (camera) {
      const auto profile = camera_profile_cache().camera_profile(queue, path, cache, space, 2);
      // Either outcome counts as giving no LUTs: no profile at all, or a profile whose transform
      // is missing.
      EXPECT_FALSE(profile && profile->get_transform());
    } else {
      EXPECT_FALSE(film_profile_cache().film_profile(queue, path, cache, space, 2, c.category));
    }
    // The reason is looked up by path alone, without queue, space or option, and has to be read
    // after the request that recorded it.
    const Error failure = cache_of_kind.failure(path);
    EXPECT_EQ(failure.value(), c.code);
    EXPECT_NE(failure.message().find(path), std::string::npos) << failure.message();
    EXPECT_NE(failure.message().find(c.mentions), std::string::npos) << failure.message();
  }
  // A profile that loads withdraws the reason; clearing the cache forgets them all.
  const std::string fixed = write_profile("undecodable.mlut", "mlutAttributes", {lut, lut, lut});
  // This path failed with 400 in the loop above. Since the film cache keeps no failed profile, the
  // same path is tried again and the rewritten file is read.
  ASSERT_TRUE(film_profile_cache().film_profile(queue, fixed, "", space, 2));
  EXPECT_FALSE(film_profile_cache().failure(fixed));
  camera_profile_cache().clear();
  EXPECT_FALSE(camera_profile_cache().failure(folder / "missing.clut"));
}

TEST_F(ProfileLuts, FilmProfileUsesAtMostFourPayloads) {
  // Filled by hand instead of from a packet, so the limit is tested on load itself, with no file
  // or cache in between.
  MlutProfileData data;
  const std::string png = test::square_lut_png(2);
  data.payloads.assign(5, Bytes(png.begin(), png.end()));
  data.payloads[4] = Bytes{1, 2, 3};  // would fail if it were read
  FilmProfile profile(queue, CLut::lut_3d, space, 2);
  // A false result means no error. With an unreadable fifth payload present, that is only possible
  // if load stops after the fourth.
  ASSERT_FALSE(profile.load(data));
  for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(profile.get_transform(slot)) << slot;
}

// Every field of the key makes an entry of its own, in both caches; so does a second queue. The
// file decides the picture; the other fields only keep the entries apart.
TEST_F(ProfileLuts, EachFieldOfTheKeyAndEachQueueMakesAnEntryOfItsOwn) {
  const std::vector<std::string> film_luts(3, test::square_lut_png(2));
  const std::string camera_path = write_profile("key.clut", "clutAttributes", {test::square_lut_png(2)});
  // The second file holds the same LUT image, so the picture itself gives no reason to tell the
  // two entries apart.
  const std::string other_camera = write_profile("other.clut", "clutAttributes", {test::square_lut_png(2)});
  const std::string film_path = write_profile("key.mlut", "mlutAttributes", film_luts);
  const std::string other_film = write_profile("other.mlut", "mlutAttributes", film_luts);
  const BorrowedQueue second(pool());
  ASSERT_TRUE(second);
  struct Key {
    const void* queue;
    bool other_file;
    LMVN_StreamSpace space;
    int option;
  };
  LMVN_StreamSpace renamed = space;
  renamed.id = "another_space";
  LMVN_StreamSpace camera_type = space;
  camera_type.type = LMVN_Camera;
  // Each row changes one thing from the base key {queue, false, space, 2}, so a failure names the
  // field that the cache does not tell apart.
  const struct {
    const char* field;
    Key key;
  } fields[] = {
      {"path", {queue, true, space, 2}},
      {"space id", {queue, false, renamed, 2}},
      {"option", {queue, false, space, 3}},
      {"space type", {queue, false, camera_type, 2}},
      {"queue", {second.get(), false, space, 2}},
  };
  const auto camera = [&](const Key& k) {
    return camera_profile_cache().camera_profile(k.queue, k.other_file ? other_camera : camera_path, cache, k.space,
                                                 k.option);
  };
  const auto film = [&](const Key& k) {
    return film_profile_cache().film_profile(k.queue, k.other_file ? other_film : film_path, cache, k.space, k.option);
  };
  const Key base{queue, false, space, 2};
  // Held until the end of the test, so a later entry cannot land at the same address and pass for
  // the base one.
  const auto camera_base = camera(base);
  const auto film_base = film(base);
  ASSERT_TRUE(camera_base && film_base);
  for (const auto& f : fields) {
    const auto camera_entry = camera(f.key);
    const auto film_entry = film(f.key);
    ASSERT_TRUE(camera_entry && film_entry) << f.field;
    EXPECT_NE(camera_entry, camera_base) << f.field;
    EXPECT_NE(film_entry, film_base) << f.field;
    // Asking again must return the entry just made; without this, a cache that built a new profile
    // on every call would pass the two checks above.
    EXPECT_EQ(camera(f.key), camera_entry) << f.field;
    EXPECT_EQ(film(f.key), film_entry) << f.field;
  }
  // Five further entries per cache have been added by now, and the first must still be found, so
  // newcomers do not push it out.
  EXPECT_EQ(camera(base), camera_base);
  EXPECT_EQ(film(base), film_base);
}

TEST_F(ProfileLuts, TheProfilesOfAQueueGoWithIt) {
  const std::vector<std::string> film_luts(3, test::square_lut_png(2));
  const std::string camera_path = write_profile("gone.clut", "clutAttributes", {test::square_lut_png(2)});
  const std::string film_path = write_profile("gone.mlut", "mlutAttributes", film_luts);
  // The helper supplies the queue, so the profile must be built on q; using the fixture's queue
  // would tie it to one that stays borrowed.
  EXPECT_TRUE(test::dropped_with_its_queue(
      [&](const void* q) { return camera_profile_cache().camera_profile(q, camera_path, cache, space, 2); }));
  EXPECT_TRUE(test::dropped_with_its_queue(
      [&](const void* q) { return film_profile_cache().film_profile(q, film_path, cache, space, 2); }));
}

TEST(ProfileCacheKey, SumsItsPartsInWrappingArithmetic) {
  LMVN_StreamSpace space;
  space.type = LMVN_Pass;  // -1 sign-extends
  // An invented address is enough, since the key is computed from the pointer's value and no
  // device is involved.
  const void* queue = reinterpret_cast<const void*>(std::uintptr_t{0x1000});
  // The queue's address counts ten times, and a type of -1 takes away 100000. Apart from the two
  // hashes the sum is -3 + 40960 - 100000 = -59043, which wraps to 2^64 - 59043. If the option or
  // the type were widened without its sign, the key would come out different.
  const std::uint64_t expected = fnv1a_64("p") + fnv1a_64(space.id) + static_cast<std::uint64_t>(-3) + 10 * 0x1000ULL -
                                 100000ULL;
  EXPECT_EQ(ProfileCache::key(queue, "p", space, -3), expected);
}

}  // namespace
