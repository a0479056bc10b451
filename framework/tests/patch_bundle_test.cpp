/*
 * Checks how encoded patch images are grouped by pixel area into bundles and how the repository
 * finds those bundles by hashed id and by tag. A bundle is built from settings, an image set, tags
 * and optionally a maximum per size; patches are then fetched by area and index. Their order
 * within a group is not fixed, so the tests compare groups as sorted lists of digests. The last
 * test pins the byte layout of the two parameter records.
 */
#include "lumivane/framework/patch_bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "lumivane/framework/patch_params.h"
#include "lumivane/platform/fnv1a.hpp"

namespace lumivane {
namespace {

// A flat image; the shade makes files of one size differ, so their digests tell them apart.
EncodedImage png(int width, int height, int shade) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(shade, shade, shade)), bytes);
  return bytes;
}

// Bundles are keyed by the fnv1a_64 hash of their id. The reference stays tied to the bundle that
// the repository holds.
const PatchBundle& bundle(const char* id) {
  const auto& found = impl::repo_find(*impl::patch_repo(), fnv1a_64(id));
  EXPECT_TRUE(found) << id;
  return *found;
}

std::uint64_t digest(const EncodedImage& bytes) {
  return fnv1a_64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// The images of a group, as a sorted list of digests, so groups compare regardless of order.
std::vector<std::uint64_t> digests(const std::vector<EncodedImage>& images) {
  std::vector<std::uint64_t> d;
  for (const auto& image : images) d.push_back(digest(image));
  std::sort(d.begin(), d.end());
  return d;
}

std::vector<std::uint64_t> patch_data(const PatchBundle& b, std::size_t area) {
  std::vector<EncodedImage> data;
  // Runs over the full count, so images repeated to fill up a group appear in the result as often
  // as they were repeated.
  for (std::size_t i = 0; i < b.count(area); ++i) data.push_back(b.get_patch(area, i)->data);
  return digests(data);
}

TEST(PatchRepository, ListsTheThreeKindsByTag) {
  const auto& repo = *impl::patch_repo();
  const std::vector<std::size_t> kinds{fnv1a_64("dust"), fnv1a_64("hairs"), fnv1a_64("scratches")};
  EXPECT_EQ(repo.get_list({}), kinds);
  EXPECT_EQ(repo.get_list({0}), kinds);
  // A kind is listed once per matching tag: with both tags asked for, each of the three appears
  // twice in a row. An empty request, as above, lists them once.
  EXPECT_EQ(repo.get_list({0, 1}), (std::vector<std::size_t>{kinds[0], kinds[0], kinds[1], kinds[1], kinds[2], kinds[2]}));
  EXPECT_TRUE(repo.get_list({2}).empty());
  EXPECT_FALSE(impl::repo_find(repo, 42));
  EXPECT_EQ(repo.bundles.size(), 3u);
}

// Sizes are areas in ascending order, not the order of the image files: for dust 16 x 16 = 256
// comes first, although the set begins with 128 x 128.
TEST(PatchRepository, BuiltInBundlesGroupTheirSets) {
  struct Case {
    const char* id;
    std::vector<std::size_t> sizes;
    std::size_t per_size;
  };
  for (const Case& c : {Case{"dust", {256, 1024, 4096, 16384}, 200}, Case{"hairs", {4096, 16384, 65536}, 200},
                        Case{"scratches", {8192, 32768, 65536, 262144}, 50}}) {
    const PatchBundle& b = bundle(c.id);
    EXPECT_EQ(b.get_state().id, c.id);
    EXPECT_EQ(b.get_sizes(), c.sizes);
    EXPECT_EQ(b.max_count(), c.per_size);
    for (std::size_t area : c.sizes) {
      ASSERT_EQ(b.count(area), c.per_size) << c.id << " " << area;
      const auto& patch = b.get_patch(area, 3);
      ASSERT_TRUE(patch);
      EXPECT_EQ(patch->width * patch->height, area);
      EXPECT_EQ(patch->hash, impl::patch_id_hash(b.get_state()));
    }
  }
  const PatchBundle& dust = bundle("dust");
  EXPECT_EQ(dust.count(100), 0u);
  // The index wraps around at the group's count: 200 in a group of 200 is patch 0 again. An area
  // without a group has count 0 and gives a null patch.
  EXPECT_EQ(dust.get_patch(4096, 200).get(), dust.get_patch(4096, 0).get());
  EXPECT_FALSE(dust.get_patch(100, 7));
  // Scratches of 128 x 512 and hairs of 256 x 256 share an area and nothing else.
  EXPECT_EQ(bundle("scratches").get_patch(65536, 0)->width, 128u);
  EXPECT_EQ(bundle("hairs").get_patch(65536, 0)->width, 256u);
}

TEST(PatchBundle, DefaultSettingsOfTheKinds) {
  const auto& defs = damage_patch_definitions();
  // Guards the fixed indices below.
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].images.get(), assets::dust_patches().get());
  EXPECT_EQ(defs[2].images.get(), assets::scratches_patches().get());
  const auto& scratches = defs[2].state;
  EXPECT_EQ(scratches.name, "Scratches");
  EXPECT_TRUE(scratches.random_scale_y && scratches.random_scale_x);
  EXPECT_FALSE(scratches.random_warp || scratches.random_angle);
  EXPECT_EQ(scratches.amount.value, 2.0f);
  EXPECT_EQ(scratches.size_balance.value, 25.0f);
  EXPECT_EQ(scratches.scale.out_max, 1.0f);
  for (const auto& d : defs) EXPECT_EQ(d.tags, (std::vector<std::int32_t>{0, 1}));
}

// The limit applies to each size separately, so four sizes keep forty images in total, taken from
// the front of each run.
TEST(PatchBundle, AMaximumKeepsTheFirstImagesOfEachSize) {
  const ImageSet& dust = *assets::dust_patches();
  const PatchBundle b(damage_patch_definitions()[0].state, dust, {0, 1}, 10);
  EXPECT_EQ(b.max_count(), 10u);
  // Dust runs: 128 x 128 from 0, 16 x 16 from 200, 32 x 32 from 400, 64 x 64 from 600.
  const std::pair<std::size_t, std::size_t> runs[] = {{16384, 0}, {256, 200}, {1024, 400}, {4096, 600}};
  for (const auto& [area, first] : runs) {
    // For area 256 these are images 200 to 209 of the set.
    const std::vector<EncodedImage> expected(dust.begin() + first, dust.begin() + first + 10);
    EXPECT_EQ(patch_data(b, area), digests(expected)) << area;
  }
}

// The largest group sets the count for all: three images of area 64 make the single 4 x 4 image
// appear three times.
TEST(PatchBundle, SmallGroupsRepeatTheirImages) {
  const ImageSet set{png(8, 8, 10), png(8, 8, 20), png(4, 4, 30), png(8, 8, 40)};
  const PatchBundle b(states::PatchState{}, set, {});
  EXPECT_EQ(b.get_sizes(), (std::vector<std::size_t>{16, 64}));
  EXPECT_EQ(b.max_count(), 3u);
  EXPECT_EQ(patch_data(b, 64), digests({set[0], set[1], set[3]}));
  EXPECT_EQ(patch_data(b, 16), digests({set[2], set[2], set[2]}));
}

TEST(PatchBundle, BadOrMissingImagesLeaveNoGroups) {
  const PatchBundle empty(states::PatchState{}, ImageSet{}, {});
  EXPECT_TRUE(empty.get_sizes().empty());
  EXPECT_EQ(empty.count(64), 0u);
  EXPECT_FALSE(empty.get_patch(64, 0));

  // Unreadable and empty entries are left out, and the valid image between them still forms its
  // group.
  const ImageSet mixed{EncodedImage{1, 2, 3, 4}, png(8, 8, 50), EncodedImage{}};
  const PatchBundle b(states::PatchState{}, mixed, {});
  EXPECT_EQ(b.get_sizes(), std::vector<std::size_t>{64});
  EXPECT_EQ(b.count(64), 1u);
}

// A bundle measures a PNG by its header alone; a header whose CRC fails leaves the image out, and
// other formats are measured by decoding them.
TEST(PatchBundle, MeasuresPngsByTheirHeader) {
  const EncodedImage whole = png(8, 4, 60);
  // 33 bytes are the 8-byte signature and the complete IHDR chunk: length 4, type 4, data 13, CRC
  // 4.
  const EncodedImage header_only(whole.begin(), whole.begin() + 33);
  EncodedImage damaged = whole;
  // The width is big-endian in bytes 16 to 19, so this flips the lowest bit of its last byte.
  damaged[19] ^= 0x01;  // width 8 becomes 9, the CRC no longer holds
  std::vector<std::uint8_t> bitmap;
  cv::imencode(".bmp", cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3)), bitmap);
  const PatchBundle b(states::PatchState{}, ImageSet{header_only, damaged, bitmap, whole}, {});
  EXPECT_EQ(b.get_sizes(), (std::vector<std::size_t>{6, 32}));
  EXPECT_EQ(patch_data(b, 32), digests({header_only, whole}));
  // The 3 x 2 bitmap is alone in its group and is repeated to match the two images of area 32.
  EXPECT_EQ(patch_data(b, 6), digests({bitmap, bitmap}));
  ASSERT_TRUE(b.get_patch(32, 0));
  EXPECT_EQ(b.get_patch(32, 0)->width, 8u);
  EXPECT_EQ(b.get_patch(32, 0)->height, 4u);
}

// Only the contents of the groups must agree; sorted digests leave the order within a group open.
TEST(PatchBundle, TwoBundlesHoldTheSamePatchesPerGroup) {
  const auto& def = damage_patch_definitions()[1];
  const PatchBundle a(def.state, *def.images, def.tags), b(def.state, *def.images, def.tags);
  for (std::size_t area : a.get_sizes()) EXPECT_EQ(patch_data(a, area), patch_data(b, area));
  // Copies share the patches themselves.
  const PatchBundle copy = a;
  // Equal pointers show that copying a bundle does not duplicate the image data.
  EXPECT_EQ(copy.get_patch(4096, 5).get(), a.get_patch(4096, 5).get());
}

TEST(PatchParams, BothBuildLayouts) {
  // The sizes and offsets are fixed by static assertions in the header; this keeps the build
  // honest about the form each build binds.
#if defined(LUMIVANE_PATCH_PARAMS_CUDA)
  EXPECT_EQ(sizeof(patch_params_t), 76u);
#else
  EXPECT_EQ(sizeof(patch_params_t), 88u);
#endif
  // The record starts zeroed, so a 1 at byte 72 can come only from mask_mode. Its low byte is
  // stored first on a little-endian machine; in the OpenCL record the same field begins at byte
  // 84.
  patch_params_cuda_t cuda{};
  cuda.mask_mode = 1;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&cuda)[72], 1);
  patch_params_opencl_t cl{};
  cl.mask_mode = 1;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&cl)[84], 1);
}

}  // namespace
}  // namespace lumivane
