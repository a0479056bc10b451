/*
 * Indexes the overscan bundles by the hash of their id and answers lookups by id, by hash and by
 * tag. The process-wide repository is created and loaded on first use. Lookups return a reference
 * to a stored pointer, or to a null one when nothing matches.
 */
#include "lumivane/framework/gate_repository.hpp"

#include <algorithm>

#include "lumivane/platform/fnv1a.hpp"

namespace lumivane::impl {

std::shared_ptr<gate_repo_impl> gate_repo_impl::create() {
  auto made = std::make_unique<gate_repo_impl>();
  std::shared_ptr<gate_repo_impl> repo(std::move(made));
  repo->load();
  return repo;
}

void gate_repo_impl::load() {
  // Clearing first lets load run again without listing ids twice.
  ids.clear();
  gates.clear();
  for (const auto& definition : overscan_bundle_definitions()) {
    const std::uint64_t hash = fnv1a_64(definition.id);
    // The entry is a copy, so changes to its own fields do not reach the static definition list.
    gates[hash] = std::make_shared<OverscanBundleDefinition>(definition);
    ids.push_back(hash);
  }
}

// The search goes to the repository held by gate_repo(), whichever object the call is made on.
const std::shared_ptr<OverscanBundleDefinition>& gate_repo_impl::find_by_id(const std::string& id) {
  return repo_find(*gate_repo(), fnv1a_64(id));
}

std::vector<std::uint64_t> gate_repo_impl::get_list(const std::vector<std::int32_t>& tags) const {
  if (tags.empty()) return ids;
  std::vector<std::uint64_t> list;
  for (const std::uint64_t hash : ids) {
    const auto it = gates.find(hash);
    if (it == gates.end() || !it->second) continue;
    const auto& own = it->second->tags;
    for (const std::int32_t tag : tags)
      if (std::find(own.begin(), own.end(), tag) != own.end()) list.push_back(hash);
  }
  return list;
}

std::shared_ptr<gate_repo_impl>& gate_repo() {
  static std::shared_ptr<gate_repo_impl> repo = gate_repo_impl::create();
  return repo;
}

const std::shared_ptr<OverscanBundleDefinition>& repo_find(const gate_repo_impl& repo, std::uint64_t id_hash) {
  // A static null gives the returned reference something that outlives the call.
  static const std::shared_ptr<OverscanBundleDefinition> none;
  const auto it = repo.gates.find(id_hash);
  return it == repo.gates.end() ? none : it->second;
}

std::uint64_t default_gate_id_hash() { return fnv1a_64("film_gates_academy_super_35mm_137"); }

}  // namespace lumivane::impl
