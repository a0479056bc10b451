/*
 * Runs one compute function over a source and a destination texture. The constructor and the
 * setters keep the textures in a record, and process() reads them back inside the callback it
 * hands to execute(). That callback binds the textures, lets setup() add further arguments and
 * returns the grid size to run.
 */
#include "lumivane/gpu/kernel.hpp"

#include <stdexcept>

#include "lumivane/gpu/kernel_signature.hpp"

namespace lumivane {

Kernel::Kernel(const void* command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      textures_(std::make_shared<impl::Kernel>(impl::Kernel{source, destination, nullptr})) {}

// The textures stay set after the call, so a later process() without arguments uses them again.
void Kernel::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

void Kernel::process() {
  execute([this](CommandEncoder& encoder) {
    const auto source = get_source();
    const auto destination = get_destination();
    if (source) encoder.set(source, gpu::kSourceArgument);
    // With no source, the destination moves into the source's index, so a kernel that only writes
    // declares its texture there.
    if (destination) encoder.set(destination, source ? gpu::kDestinationArgument : gpu::kSourceArgument);
    setup(encoder);
    // The destination decides the grid: a 4000x3000 source with a 1000x750 destination runs over
    // 1000x750. The source's size counts only when there is no destination.
    const auto& sized = destination ? destination : source;
    if (sized) return CommandEncoder::Size{sized->get_width(), sized->get_height(), sized->get_depth()};
    return get_encoder_size();
  });
}

void Kernel::setup(CommandEncoder&) {}

std::shared_ptr<TextureHolder> Kernel::get_source() const { return textures_->source; }
std::shared_ptr<TextureHolder> Kernel::get_destination() const { return textures_->destination; }
void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { textures_->source = source; }
void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  textures_->destination = destination;
}
std::shared_ptr<TextureHolder> Kernel::get_auxiliary() const { return textures_->auxiliary; }
void Kernel::set_auxiliary(const std::shared_ptr<TextureHolder>& auxiliary) { textures_->auxiliary = auxiliary; }

// Reached from process() only when neither texture is set, as there is then no size to derive.
CommandEncoder::Size Kernel::get_encoder_size() const {
  throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, kPassSignature.name, source, destination, wait_until_completed, library_path) {}

}  // namespace lumivane
