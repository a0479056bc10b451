#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/processor.hpp>

#if defined(LUMIVANE_OFX_OPENCL)
#include <lumivane/gpu/opencl/backend.hpp>
#endif

namespace lumivane::ofx {

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<UserContainer> user)
    : Interaction(handle, std::move(user), kToolsMask, kDefaultEnabledMask) {}

Plugin::~Plugin() = default;

void Plugin::render(const support::RenderArguments& args) {
  if (!accepts_render_window(args)) return;
  try {
    support::Clip* output = output_clip();
    if (!output || output->pixel_depth() != support::BitDepth::float32 ||
        output->components() != support::PixelComponent::rgba)
      throw support::Exception(kOfxStatErrUnsupported, "kOfxStatErrUnsupported");
    std::unique_ptr<Processor> processor;
    {
      std::lock_guard lock(this->lock());
      update_state(args);
      processor = std::make_unique<Processor>(*this, current_state());
    }
    processor->setup(source_clip(), output, args);
    processor->process();
#if defined(LUMIVANE_OFX_OPENCL)
    // The frame is done: a program first built for it goes to the binary cache in the background.
    opencl::write_program_binaries();
#endif
  } catch (const std::exception& e) {
    // The user reads why; the host learns the frame failed, so it never takes an untouched
    // output image for a rendered one.
    send_message(support::MessageType::error, e.what(), e.what());
    throw;
  } catch (...) {
    send_message(support::MessageType::error, "", "");
    throw;
  }
}

}  // namespace lumivane::ofx
