/*
 * Searches a list of stream spaces by id or name and adds new ones, refusing an id already held.
 */
#include "lumivane/state/stream_input.hpp"

#include <algorithm>

namespace lumivane::processor {

namespace {

template <typename Key>
std::size_t index_where(const std::vector<LMVN_StreamSpace>& spaces, Key key) {
  const auto it = std::find_if(spaces.begin(), spaces.end(), key);
  return it == spaces.end() ? StreamInput::npos : static_cast<std::size_t>(it - spaces.begin());
}

}  // namespace

// An index past the end yields default_space_ instead of failing. A reference into the list can
// dangle after a later add.
const LMVN_StreamSpace& StreamInput::get_space(std::size_t index) const {
  return index < spaces_.size() ? spaces_[index] : default_space_;
}

std::size_t StreamInput::index_of_id(const std::string& id) const {
  return index_where(spaces_, [&id](const LMVN_StreamSpace& s) { return s.id == id; });
}

std::size_t StreamInput::index_of_name(const std::string& name) const {
  return index_where(spaces_, [&name](const LMVN_StreamSpace& s) { return s.name == name; });
}

// Returns false and keeps the existing entry when the id is already present; names are not
// checked.
bool StreamInput::add(const LMVN_StreamSpace& space) {
  if (index_of_id(space.id) != npos) return false;
  spaces_.push_back(space);
  return true;
}

}  // namespace lumivane::processor
