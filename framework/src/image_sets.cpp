#include "lumivane/framework/image_sets.hpp"

#include <map>

namespace {

// Blobs written by the asset generator: the image count, count + 1 byte offsets, then the PNG
// files back to back. The tables list blobs: six per gate, the three damage kinds, the two
// legend layers.
extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint64_t* const
    lumivane_asset_gate_sets[lumivane::gate_table::kGateCount * lumivane::gate_table::kSetsPerGate];
__attribute__((visibility("hidden"))) extern const std::uint64_t* const lumivane_asset_damage_sets[3];
__attribute__((visibility("hidden"))) extern const std::uint64_t* const lumivane_asset_legend_sets[2];
}

struct BlobImage {
  const std::uint8_t* data;
  std::size_t size;
};

std::size_t blob_count(const std::uint64_t* blob) { return static_cast<std::size_t>(blob[0]); }

BlobImage blob_image(const std::uint64_t* blob, std::size_t index) {
  const std::size_t count = blob_count(blob);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(blob + 2 + count);
  return {bytes + blob[1 + index], static_cast<std::size_t>(blob[2 + index] - blob[1 + index])};
}

lumivane::SharedImageSet copy_blob(const std::uint64_t* blob) {
  auto set = std::make_shared<lumivane::ImageSet>();
  set->reserve(blob_count(blob));
  for (std::size_t i = 0; i < blob_count(blob); ++i) {
    const BlobImage image = blob_image(blob, i);
    set->emplace_back(image.data, image.data + image.size);
  }
  return set;
}

std::vector<lumivane::overlay::image_entry> legend_list(const std::uint64_t* blob, const char* stem) {
  const BlobImage image = blob_image(blob, 0);
  std::vector<lumivane::overlay::image_entry> list;
  const char* suffixes[] = {"_1k", "_4k", "_8k"};
  for (int resolution = 0; resolution < 3; ++resolution)
    list.push_back({resolution, std::string(stem) + suffixes[resolution], image.data, image.size});
  return list;
}

}  // namespace

namespace lumivane {

const std::vector<SharedImageSet>& gate_frame_sets() {
  static const std::vector<SharedImageSet> sets = [] {
    // A blob listed under several gates becomes one set object shared by all of them.
    std::map<const std::uint64_t*, SharedImageSet> made;
    std::vector<SharedImageSet> list;
    for (const std::uint64_t* blob : lumivane_asset_gate_sets) {
      auto [it, fresh] = made.try_emplace(blob);
      if (fresh) it->second = copy_blob(blob);
      list.push_back(it->second);
    }
    return list;
  }();
  return sets;
}

const SharedImageSet& gate_frame_set(std::size_t gate, gate_table::SetItem item) {
  return gate_frame_sets().at(gate * gate_table::kSetsPerGate + static_cast<std::size_t>(item));
}

namespace assets {
const SharedImageSet& dust_patches() {
  static const SharedImageSet set = copy_blob(lumivane_asset_damage_sets[0]);
  return set;
}
const SharedImageSet& hairs_patches() {
  static const SharedImageSet set = copy_blob(lumivane_asset_damage_sets[1]);
  return set;
}
const SharedImageSet& scratches_patches() {
  static const SharedImageSet set = copy_blob(lumivane_asset_damage_sets[2]);
  return set;
}
}  // namespace assets

namespace overlay {
const std::vector<image_entry>& false_color_gradient_images() {
  static const std::vector<image_entry> list = legend_list(lumivane_asset_legend_sets[0], "falsecolor_gradient");
  return list;
}
const std::vector<image_entry>& false_color_scale_images() {
  static const std::vector<image_entry> list = legend_list(lumivane_asset_legend_sets[1], "falsecolor_scale");
  return list;
}
}  // namespace overlay

namespace {
// The sets exist from module load on, whatever asks for them first; the accessors' statics
// keep static-initialisation order out of the picture for users in other units.
[[maybe_unused]] const bool registered = [] {
  gate_frame_sets();
  assets::dust_patches();
  assets::hairs_patches();
  assets::scratches_patches();
  overlay::false_color_gradient_images();
  overlay::false_color_scale_images();
  return true;
}();
}  // namespace

}  // namespace lumivane
