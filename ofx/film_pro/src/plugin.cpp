#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/processor.hpp>
#include <lumivane/platform/error.hpp>

#include <string>

#if defined(LUMIVANE_OFX_OPENCL)
#include <lumivane/gpu/opencl/backend.hpp>
#endif

namespace lumivane::ofx {

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<UserContainer> user)
    : Interaction(handle, std::move(user), kToolsMask, kDefaultEnabledMask) {}

Plugin::~Plugin() = default;

void Plugin::render(const support::RenderArguments& args) {
  if (area(args.render_window) == 0) return;
  try {
    support::Clip* output = output_clip();
    if (!output || output->pixel_depth() != support::BitDepth::float32 ||
        output->components() != support::PixelComponent::rgba)
      throw support::Exception(kOfxStatErrUnsupported, "kOfxStatErrUnsupported");
    // Every window fetches its source: whether it may join the frame's run depends on it.
    ImageHolder source = fetch_source(source_clip(), args);
    if (!accepts_render_window(args, source.bounds())) return;
    const FrameRuns::Joined joined = begin_frame(args, SourceImage(source, args));
    FrameRun& run = *joined.run;
    Processor processor(*this, run.state());
    if (joined.computes) {
      try {
        processor.setup(std::move(source), source_clip(), output, args);
        processor.process();
        run.publish(processor.frame());
      } catch (...) {
        // The other windows of this frame wait for it and fail with it, whatever it is.
        run.fail(std::current_exception());
        throw;
      }
    } else {
      const auto frame = run.wait();
      processor.setup_output(output, args);
      processor.deliver(*frame);
    }
    run.written(processor.window());
#if defined(LUMIVANE_OFX_OPENCL)
    // The frame is done: a program first built for it goes to the binary cache in the background.
    opencl::write_program_binaries();
#endif
  } catch (...) {
    // The user reads why; the host learns the frame failed (the main entry turns the exception
    // into its status), so it never takes an untouched output image for a rendered one.
    const std::string text = exception_text();
    send_message(support::MessageType::error, text, text);
    throw;
  }
}

}  // namespace lumivane::ofx
