/*
 * Groups the damage images of a patch by pixel area and serves them in random order, with every
 * group brought to the same length. Definitions pair each damage type with its image set, and the
 * repository turns them into bundles keyed by id hash on first use. A bundle does its work in the
 * constructor: it reads sizes, fills the groups, evens them out and shuffles. After that its
 * methods only read.
 */
#include "lumivane/framework/patch_bundle.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include "lumivane/gpu/texture_input.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane {

const std::vector<PatchBundleDefinition>& damage_patch_definitions() {
  static const std::vector<PatchBundleDefinition> list = [] {
    const auto& states = states::default_damage_types();
    const SharedImageSet sets[] = {assets::dust_patches(), assets::hairs_patches(), assets::scratches_patches()};
    std::vector<PatchBundleDefinition> definitions;
    // States and sets are matched by position, so default_damage_types must list dust, hairs and
    // scratches in this order. The loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < states.size() && i < std::size(sets); ++i)
      definitions.push_back({states[i], sets[i], {0, 1}});
    return definitions;
  }();
  return list;
}

namespace {

[[maybe_unused]] const bool definitions_registered = (damage_patch_definitions(), true);

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Each entry is the CRC step for one byte value, worked out bit by bit with the reflected
// polynomial. Entry 0 is 0 and entry 1 is 0x77073096.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  static constexpr auto table = make_crc_table();
  // PNG's CRC starts from all ones and is inverted at the end, so leaving out either step would
  // reject sound headers.
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xffu] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::uint32_t big_endian(const std::uint8_t* p) {
  // Each byte is widened before its shift, since shifting a promoted int by 24 could reach the
  // sign bit. The bytes 00 00 07 80 give 1920.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool is_png(const EncodedImage& encoded) {
  // The length must be tested first, because std::equal reads eight bytes from encoded whatever
  // its size.
  return encoded.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), encoded.begin());
}

/// The size a PNG file declares in its header chunk, when that chunk is sound: its CRC holds and
/// its fields are ones the format allows.
std::optional<std::pair<std::size_t, std::size_t>> png_size(const EncodedImage& encoded) {
  // Signature, then the header chunk: length 13, "IHDR", 13 bytes of fields, CRC.
  if (!is_png(encoded) || encoded.size() < 33) return std::nullopt;
  // Offsets below count from the chunk's start: length at 0, type at 4, fields from 8 to 20, CRC
  // at 21. With the 8 signature bytes this needs 8 + 25 = 33 bytes, which the size test above
  // ensures.
  const std::uint8_t* chunk = encoded.data() + 8;
  if (big_endian(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return std::nullopt;
  // The CRC covers the type and the fields, 4 + 13 = 17 bytes, but not the length in front of
  // them.
  if (crc32(chunk + 4, 17) != big_endian(chunk + 21)) return std::nullopt;
  const std::uint32_t width = big_endian(chunk + 8);
  const std::uint32_t height = big_endian(chunk + 12);
  const int depth = chunk[16], colour = chunk[17];
  // Which bit depths are valid depends on the colour type: greyscale takes all five, a palette at
  // most 8, and the other types 8 or 16.
  const bool depth_allowed = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                             (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                             ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
  const bool limits = width > 0 && height > 0 && width <= 0x7fffffffu && height <= 0x7fffffffu;
  if (!depth_allowed || !limits || chunk[18] != 0 || chunk[19] != 0 || chunk[20] > 1) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{width, height};
}

/// The pixel size of an encoded image: a PNG's from its header, which is all the bundle needs,
/// any other format's by decoding it.
std::optional<std::pair<std::size_t, std::size_t>> image_size(const EncodedImage& encoded) {
  if (is_png(encoded)) {
    const auto size = png_size(encoded);
    if (!size) LUMIVANE_LOG("PatchControllerImpl error: %s", "damaged PNG header");
    return size;
  }
  // The pixels are decoded only to learn the size and are dropped on return.
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0, channels = 0;
  if (const Error e = TextureInput::decode_image(encoded, TextureDesc::rgba32float, pixels, width, height, channels);
      e) {
    LUMIVANE_LOG("PatchControllerImpl error: %s", e.message().c_str());
    return std::nullopt;
  }
  return std::pair<std::size_t, std::size_t>{width, height};
}

/// One pass over the set in list order: every image whose group is still short is added.
void read_images(impl::PatchBundleImpl& bundle, const ImageSet& images, std::uint64_t hash) {
  for (const auto& encoded : images) {
    const auto size = image_size(encoded);
    // An image of unknown size is left out, and the rest of the set still loads.
    if (!size) continue;
    const auto [width, height] = *size;
    // The key is the area, not the shape: a 200 x 100 and a 100 x 200 image both land in group
    // 20000.
    auto& group = bundle.patches[width * height];
    if (group.size() >= bundle.max_count) continue;
    auto patch = std::make_shared<states::PatchImage>();
    // Every image carries the hash of the patch id, so it names the patch and not the single
    // image.
    patch->hash = hash;
    patch->data = encoded;
    patch->width = width;
    patch->height = height;
    group.push_back(std::move(patch));
  }
}

}  // namespace

PatchBundle::PatchBundle(const states::PatchState& state, const ImageSet& images, std::vector<std::int32_t> tags,
                         std::size_t max_count) {
  auto made = std::make_unique<impl::PatchBundleImpl>();
  impl::PatchBundleImpl& b = *made;
  b.state = state;
  b.tags = std::move(tags);
  b.max_count = max_count;
  const std::uint64_t hash = impl::patch_id_hash(state);
  read_images(b, images, hash);
  std::size_t largest = 0;
  for (const auto& [area, group] : b.patches) largest = std::max(largest, group.size());
  // The limit drops to the longest group when there are too few images. With a limit of 10 and
  // groups of 4 and 2 it becomes 4, and one more pass makes the second group a, b, a, b.
  if (largest < b.max_count) b.max_count = largest;
  // Even the groups out: smaller groups repeat their own images in list order.
  auto short_group = [&] {
    // The repeated passes end because a group that is short already has an image, and each pass
    // adds at least one more to it. Without images there are no groups and no pass.
    return std::any_of(b.patches.begin(), b.patches.end(),
                       [&](const auto& entry) { return entry.second.size() < b.max_count; });
  };
  while (short_group()) read_images(b, images, hash);
  // Shuffling waits until the groups are even, so the repeated images are mixed in as well.
  for (auto& [area, group] : b.patches) {
    std::mt19937 engine(std::random_device{}());
    std::shuffle(group.begin(), group.end(), engine);
    b.sizes.push_back(area);
  }
  // The data sits behind a shared pointer, so copies of a bundle share one set of groups.
  impl_ = std::shared_ptr<impl::PatchBundleImpl>(std::move(made));
}

const states::PatchState& PatchBundle::get_state() const { return impl_->state; }
std::vector<std::int32_t> PatchBundle::get_tags() const { return impl_->tags; }
std::vector<std::size_t> PatchBundle::get_sizes() const { return impl_->sizes; }
std::size_t PatchBundle::max_count() const { return impl_->max_count; }

std::size_t PatchBundle::count(std::size_t area) const {
  const auto it = impl_->patches.find(area);
  return it == impl_->patches.end() ? 0 : it->second.size();
}

const std::shared_ptr<states::PatchImage>& PatchBundle::get_patch(std::size_t area, std::size_t index) const {
  static const std::shared_ptr<states::PatchImage> none;
  const auto it = impl_->patches.find(area);
  if (it == impl_->patches.end() || it->second.empty()) return none;
  // The index wraps, so any value is accepted: 7 in a group of 4 gives image 3. The test above
  // keeps the divisor from being zero.
  return it->second[index % it->second.size()];
}

namespace impl {

std::shared_ptr<patch_repo_impl> patch_repo_impl::create() {
  auto made = std::make_unique<patch_repo_impl>();
  std::shared_ptr<patch_repo_impl> repo(std::move(made));
  repo->load();
  return repo;
}

void patch_repo_impl::load() {
  ids.clear();
  bundles.clear();
  for (const auto& definition : damage_patch_definitions()) {
    const std::size_t hash = patch_id_hash(definition.state);
    // The images pointer is dereferenced here, so a definition must have a set, though it may be
    // empty. Each load shuffles the groups anew.
    bundles[hash] = std::make_shared<PatchBundle>(definition.state, *definition.images, definition.tags);
    ids.push_back(hash);
  }
}

std::vector<std::size_t> patch_repo_impl::get_list(const std::vector<std::int32_t>& tags) const {
  // An empty tag list means no filter, and the ids come back in definition order.
  if (tags.empty()) return ids;
  std::vector<std::size_t> list;
  for (const std::size_t hash : ids) {
    const auto it = bundles.find(hash);
    if (it == bundles.end() || !it->second) continue;
    const auto own = it->second->get_tags();
    for (const std::int32_t tag : tags)
      if (std::find(own.begin(), own.end(), tag) != own.end()) list.push_back(hash);
  }
  return list;
}

std::shared_ptr<patch_repo_impl>& patch_repo() {
  static std::shared_ptr<patch_repo_impl> repo = patch_repo_impl::create();
  return repo;
}

const std::shared_ptr<PatchBundle>& repo_find(const patch_repo_impl& repo, std::size_t id_hash) {
  static const std::shared_ptr<PatchBundle> none;
  const auto it = repo.bundles.find(id_hash);
  return it == repo.bundles.end() ? none : it->second;
}

// Bundles are stored and their images stamped with this value, so repo_find must be given a hash
// made the same way. Where size_t has 32 bits, only the low half of the hash is kept.
std::size_t patch_id_hash(const states::PatchState& state) { return static_cast<std::size_t>(fnv1a_64(state.id)); }

}  // namespace impl
}  // namespace lumivane
