#pragma once
// The film damage kinds (dust, hairs, scratches): their default settings, their built-in image
// sets, and the bundles that group each kind's images by pixel area for the patch kernels.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "lumivane/framework/image_sets.hpp"
#include "lumivane/state/patch.hpp"

namespace lumivane {

namespace states {
/// One patch of a bundle: the encoded image as stored in its set and its decoded size.
struct PatchImage {
  /// Id hash of the kind the patch belongs to.
  std::uint64_t hash = 0;
  std::vector<std::uint8_t> data;
  std::size_t width = 0;
  std::size_t height = 0;
};
}  // namespace states

struct PatchBundleDefinition {
  states::PatchState state;
  SharedImageSet images;
  std::vector<std::int32_t> tags;
};

/// Dust, hairs and scratches, in the order of every kind list; made when the module loads.
const std::vector<PatchBundleDefinition>& damage_patch_definitions();

namespace impl {
struct PatchBundleImpl {
  states::PatchState state;
  std::vector<std::int32_t> tags;
  /// Size groups by pixel area, ascending.
  std::map<std::size_t, std::vector<std::shared_ptr<states::PatchImage>>> patches;
  std::vector<std::size_t> sizes;
  std::size_t max_count = 512;
};
}  // namespace impl

/// One damage kind with its patches, grouped by area, evened out and shuffled once. Copies
/// share the patches.
class PatchBundle {
 public:
  PatchBundle(const states::PatchState& state, const ImageSet& images, std::vector<std::int32_t> tags,
              std::size_t max_count = 512);

  const states::PatchState& get_state() const;
  std::vector<std::int32_t> get_tags() const;
  /// The areas of the groups, ascending.
  std::vector<std::size_t> get_sizes() const;
  /// Patches of exactly that area; 0 when there is no such group.
  std::size_t count(std::size_t area) const;
  /// The patch at index modulo the group's count; an empty pointer without such a group.
  const std::shared_ptr<states::PatchImage>& get_patch(std::size_t area, std::size_t index) const;
  std::size_t max_count() const;

 private:
  std::shared_ptr<impl::PatchBundleImpl> impl_;
};

namespace impl {

class patch_repo_impl {
 public:
  static std::shared_ptr<patch_repo_impl> create();
  void load();
  /// Id hashes in list order whose bundles carry a tag of the filter, once per matching filter
  /// tag; all of them when the filter is empty.
  std::vector<std::size_t> get_list(const std::vector<std::int32_t>& tags) const;

  std::vector<std::size_t> ids;
  std::map<std::size_t, std::shared_ptr<PatchBundle>> bundles;
};

/// The process-wide damage patch repository, made and loaded on first use.
std::shared_ptr<patch_repo_impl>& patch_repo();

/// The bundle of `id_hash`, or an empty pointer; never inserts an entry.
const std::shared_ptr<PatchBundle>& repo_find(const patch_repo_impl& repo, std::size_t id_hash);

/// The id hash of a kind: 64-bit FNV-1a of its id.
std::size_t patch_id_hash(const states::PatchState& state);

}  // namespace impl
}  // namespace lumivane
