#pragma once
// The process-wide index of the built-in film gates, keyed by the FNV-1a hash of their ids.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/framework/gate.hpp"

namespace lumivane::impl {

class gate_repo_impl {
 public:
  /// An empty repository, loaded.
  static std::shared_ptr<gate_repo_impl> create();
  /// Fills the repository from the built-in gate list.
  void load();
  /// The gate of that id in the process-wide repository, or an empty pointer.
  static const std::shared_ptr<OverscanBundleDefinition>& find_by_id(const std::string& id);
  /// Id hashes in list order whose gates carry a tag of the filter, once per matching filter
  /// tag; all of them when the filter is empty.
  std::vector<std::uint64_t> get_list(const std::vector<std::int32_t>& tags) const;

  std::vector<std::uint64_t> ids;
  std::map<std::uint64_t, std::shared_ptr<OverscanBundleDefinition>> gates;
};

/// The process-wide gate repository, made and loaded on first use.
std::shared_ptr<gate_repo_impl>& gate_repo();

/// The gate of `id_hash`, or an empty pointer; the repository is left as it was.
const std::shared_ptr<OverscanBundleDefinition>& repo_find(const gate_repo_impl& repo, std::uint64_t id_hash);

/// The id hash of the default gate, "film_gates_academy_super_35mm_137".
std::uint64_t default_gate_id_hash();

}  // namespace lumivane::impl
