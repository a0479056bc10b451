#pragma once
// The process-wide cache of stream-space transform LUTs: one 3-D LUT per command queue, space
// and direction, uploaded on first use. The LUTs of a queue that is gone are dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/gpu/clut.hpp"
#include "lumivane/kernels/parameters.h"

namespace lumivane::impl::stream_lut_cache {

/// What of a stream space keys and fills its transform LUT.
struct Request {
  std::string id;
  std::int32_t type = 0;
  bool expandable = false;
  float log_base = 0.0f;
  bool log_enabled = false;
  float gamma_base = 0.0f;
  bool gamma_enabled = false;
  /// The forward and inverse tables: enabled flag, size and size^3 RGBA float entries, red fastest.
  struct Table {
    bool enabled = false;
    std::size_t size = 1;
    const float* data = nullptr;
  };
  Table forward;
  Table inverse;
};

/// The key of a request on its queue: the sum of the hashes of its parts, weighted as stored
/// caches expect. The cache keeps its keys per queue serial, so a later queue at the same address
/// never finds them.
std::uint64_t key(const void* command_queue, const Request& request, int direction);

/// The table a direction selects: the enabled table of that direction, else the one-entry
/// identity table (disabled, so a kernel never applies its zero texel).
const Request::Table& choose(const Request& request, int direction);

/// The LUT of the direction (LMVN_Forward, LMVN_Inverse, LMVN_None); a disabled or absent table
/// gives the one-entry identity table. Empty when the upload fails; nothing is cached then and the
/// next call tries again.
std::shared_ptr<CLut> get(const void* command_queue, const Request& request, int direction);

/// Drops every entry. The key does not cover the table contents, which are constant in a running
/// plug-in; whoever replaces the tables must clear the cache.
void clear();

/// The request of any stream-space record with the fields of `LMVN_StreamSpace`.
template <typename Space>
Request make_request(const Space& space) {
  Request request;
  request.id = space.id;
  request.type = static_cast<std::int32_t>(space.type);
  request.expandable = space.expandable != 0;
  request.log_base = space.transform_func.cs_params.log.base;
  request.log_enabled = space.transform_func.cs_params.log.enabled != 0;
  request.gamma_base = space.transform_func.cs_params.gamma.base;
  request.gamma_enabled = space.transform_func.cs_params.gamma.enabled != 0;
  const auto table = [](const auto& lut) {
    return Request::Table{lut.enabled != 0, static_cast<std::size_t>(lut.size), lut.data};
  };
  request.forward = table(space.transform_lut.forward);
  request.inverse = table(space.transform_lut.inverse);
  return request;
}

}  // namespace lumivane::impl::stream_lut_cache
