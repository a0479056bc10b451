/*
 * Binds the parameters of the stream space transform and of the film normalisation kernel. For the
 * transform, the LUT comes from the shared cache, a one-texel texture fills the slot when there is
 * none, and the flags, matrices and impact are bound beside it. The LUT is resolved again at each
 * setup, so the cache is consulted on every encode.
 */
#include "lumivane/processor/stream_transform.hpp"

#include <algorithm>

#include "lumivane/gpu/stream_lut_cache.hpp"
#include "lumivane/processor/texel_runs.hpp"

namespace lumivane {

namespace {

// Armadillo stores matrices column by column, so out.m receives the columns one after another.
gpu::Matrix4 to_matrix(const arma::fmat44& m) {
  gpu::Matrix4 out{};
  std::copy_n(m.memptr(), 16, out.m);
  return out;
}

// A stand-in bound where the kernel declares a LUT that is switched off.
std::shared_ptr<TextureHolder> empty_lut(const void* command_queue) {
  static const float texel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  TextureDesc desc;
  desc.width = desc.height = desc.depth = 1;
  desc.type = TextureDesc::i3d;
  desc.mem_flags = TextureDesc::read_only;
  desc.label = "stream LUT stand-in";
  return TextureHolder::Make(command_queue, desc, texel);
}

}  // namespace

StreamTransformBinding stream_transform_binding(const void* command_queue, const LMVN_StreamSpace& space,
                                                int direction) {
  StreamTransformBinding binding;
  // One request serves both the lookup and the choice below, so texture and flag describe the same
  // table.
  const auto request = impl::stream_lut_cache::make_request(space);
  const auto cube = impl::stream_lut_cache::get(command_queue, request, direction);
  if (cube) binding.lut = cube->get_texture();
  if (binding.lut) {
    // The flag follows the table the cache chose, so the one-entry identity (a zero texel) is
    // never applied, whatever the direction.
    binding.lut_enabled = impl::stream_lut_cache::choose(request, direction).enabled;
  } else {
    binding.lut = empty_lut(command_queue);
  }
  binding.function_enabled = space.transform_func.is_identity == 0;
  return binding;
}

StreamTransform::StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, const LMVN_StreamSpace& space,
                                 int direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kStreamTransformSignature.name, source, destination, wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact) {}

StreamTransform::~StreamTransform() = default;

void StreamTransform::setup(CommandEncoder& encoder) {
  const auto binding = stream_transform_binding(get_command_queue(), space_, direction_);
  const auto& func = space_.transform_func;
  // Copies, so that the flags can be reduced to exactly 0 or 1 for the kernel while space_ keeps
  // its own values.
  auto gamma = func.cs_params.gamma;
  auto log = func.cs_params.log;
  gamma.enabled = gamma.enabled != 0 ? 1u : 0u;
  log.enabled = log.enabled != 0 ? 1u : 0u;
  gpu::bind_parameters(encoder, kStreamTransformSignature,
                       {{"transform_lut", binding.lut},
                        {"gamma_params", gamma},
                        {"log_params", log},
                        {"cs_forward_matrix", to_matrix(func.cs_forward_matrix)},
                        {"cs_inverse_matrix", to_matrix(func.cs_inverse_matrix)},
                        {"direction", static_cast<std::int32_t>(direction_)},
                        {"transform_lut_enabled", binding.lut_enabled},
                        {"transform_function_enabled", binding.function_enabled},
                        {"impact", impact_}});
}

// All three conditions must hold: an identity function, an impact of exactly 1 and no enabled
// table for this direction. The table's flag is read without loading a cube, so an enabled table
// that would fail to load still makes this false.
bool StreamTransform::is_identity() const {
  return space_.transform_func.is_identity != 0 && impact_ == 1.0f &&
         !impl::stream_lut_cache::choose(impl::stream_lut_cache::make_request(space_), direction_).enabled;
}

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kFilmNormalizeSignature.name, source, destination, wait_until_completed, library_path),
      direction_(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

// On a CPU device one work item covers LMVN_TEXEL_RUN texels of a row; elsewhere the run is 1 and
// each texel has its own item.
void FilmNormalizeKernel::process() { launch_runs(*this, texel_run(*this), 1); }

void FilmNormalizeKernel::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kFilmNormalizeSignature, {{"direction", direction_}});
}

}  // namespace lumivane
