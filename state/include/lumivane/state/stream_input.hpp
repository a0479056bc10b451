#pragma once
// A list of input colour spaces with a default entry. The plug-in's own list derives from it.

#include <cstddef>
#include <string>
#include <vector>

#include "lumivane/state/stream_space.hpp"

namespace lumivane::processor {

class StreamInput {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  /// Default space: the Rec.709 colour space with identity transforms; no entries.
  StreamInput() = default;
  virtual ~StreamInput() = default;

  /// The entry at index, or the default space for npos or any index past the end.
  virtual const LMVN_StreamSpace& get_space(std::size_t index) const;
  /// Index of the first entry with this id, or npos.
  virtual std::size_t index_of_id(const std::string& id) const;
  /// Index of the first entry with this caption, or npos.
  virtual std::size_t index_of_name(const std::string& name) const;

  std::size_t size() const noexcept { return spaces_.size(); }
  /// Appends a copy unless an entry with the same id exists; true when appended.
  bool add(const LMVN_StreamSpace& space);
  void set_default_space(const LMVN_StreamSpace& space) { default_space_ = space; }
  const LMVN_StreamSpace& default_space() const noexcept { return default_space_; }

 private:
  LMVN_StreamSpace default_space_;
  std::vector<LMVN_StreamSpace> spaces_;
};

}  // namespace lumivane::processor
