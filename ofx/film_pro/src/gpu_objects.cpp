/*
 * Releases what the plug-in keeps on the GPU, for the moment the module is unloaded. The order
 * goes from users to owners: cached textures and film resources, then the stream tables and pooled
 * frames, then the OpenCL programs, the known queues and last the device cache. A new GPU cache
 * has to be emptied here too, before the queues it uses are forgotten.
 */
#include <lumivane/ofx/processor.hpp>

#include <lumivane/gpu/frame_pool.hpp>
#include <lumivane/gpu/queue_serial.hpp>
#include <lumivane/gpu/stream_lut_cache.hpp>
#if defined(LUMIVANE_OFX_OPENCL)
#include <lumivane/gpu/opencl/backend.hpp>
#endif
#if defined(LUMIVANE_OFX_PROFILES)
#include <lumivane/profiles/profile_luts.hpp>
#endif
#if defined(LUMIVANE_OFX_FILM)
#include <lumivane/framework/gate_cache.hpp>
#include <lumivane/framework/patch_cache.hpp>
#include <lumivane/processor/film_grain.hpp>
#include <lumivane/processor/film_print.hpp>
#include <lumivane/processor/overlay_image.hpp>
#include <lumivane/processor/overscan.hpp>
#endif

namespace lumivane::ofx {

void release_gpu_objects() {
  // The cached textures first: they were made on the pool's queues.
#if defined(LUMIVANE_OFX_PROFILES)
  camera_profile_cache().clear();
  film_profile_cache().clear();
#endif
#if defined(LUMIVANE_OFX_FILM)
  // These two instances may be null, in which case there is nothing to empty. The arrow calls the
  // cache's own reset, not the pointer's.
  if (const auto& gates = impl::gates_cache_instance()) gates->reset();
  if (const auto& patches = impl::patch_cache_instance()) patches->clear();
  overlay::false_color_gradient_image::instance().clear();
  overlay::false_color_scale_image::instance().clear();
  impl::print_lut_cache::instance().clear();
  impl::grain_canvas_pool::instance().clear();
  impl::release_zero_texels();
#endif
  impl::stream_lut_cache::clear();
  FramePool::instance().clear();
#if defined(LUMIVANE_OFX_OPENCL)
  opencl::release_programs();
#endif
  // The queues the caches knew are let go before the pool releases its own.
  forget_all_queues();
  release_gpu_device_cache();
}

}  // namespace lumivane::ofx
