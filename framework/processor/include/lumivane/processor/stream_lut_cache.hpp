#pragma once
// The process-wide cache of stream-space LUT textures: one 3-D LUT per command queue, space and
// direction, uploaded on first use and kept until the module unloads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lumivane/gpu/clut.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane::impl {

class stream_lut_cache {
 public:
  static stream_lut_cache& instance();

  /// The space's LUT for the direction (the one-entry identity when that LUT is disabled); empty
  /// when the upload fails, in which case nothing is stored and the next call tries again.
  std::shared_ptr<CLutCubeInput> get(const void* command_queue, const LMVN_StreamSpace& space, int direction);

  /// Drops every entry. The key does not cover the table contents, which are constant in a
  /// running plug-in; whoever replaces the tables (`set_stream_luts`) must clear the cache.
  void clear();

  /// The LUT record a direction selects.
  static const LMVN_StreamSpace_LutParameters& choose(const LMVN_StreamSpace& space, int direction) noexcept;
  static std::uint64_t key(const void* command_queue, const LMVN_StreamSpace& space, int direction) noexcept;

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<CLutCubeInput>> entries_;
};

}  // namespace lumivane::impl
