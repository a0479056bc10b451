#pragma once
// Image operations of one device kernel: argument 0 the source texture, 1 the destination,
// the kernel's own parameters from 2 on.

#include <memory>
#include <string>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/kernel_signature.hpp"

namespace lumivane {

namespace impl {
struct Kernel {
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  std::shared_ptr<TextureHolder> auxiliary;
};
}  // namespace impl

class Kernel : public Function {
 public:
  Kernel(const void* command_queue, const std::string& kernel_name,
         const std::shared_ptr<TextureHolder>& source = nullptr,
         const std::shared_ptr<TextureHolder>& destination = nullptr,
         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);
  /// Binds source and destination (destination at 0 when there is no source), then `setup`,
  /// and launches over the destination's size, else the source's, else `get_encoder_size`.
  virtual void process();
  /// Binds the kernel's own parameters from index 2 on.
  virtual void setup(CommandEncoder& encoder);
  virtual std::shared_ptr<TextureHolder> get_source() const;
  virtual std::shared_ptr<TextureHolder> get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
  virtual std::shared_ptr<TextureHolder> get_auxiliary() const;
  /// Work size of a kernel without textures; the base throws.
  virtual CommandEncoder::Size get_encoder_size() const;

  void set_auxiliary(const std::shared_ptr<TextureHolder>& auxiliary);

 private:
  std::shared_ptr<impl::Kernel> textures_;
};

inline constexpr gpu::KernelSignature kPassSignature{"kernel_lumivane_pass", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
}};

/// Copies the source into the destination, resizing bilinearly when the sizes differ.
class PassKernel : public Kernel {
 public:
  PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination,
             bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
};

}  // namespace lumivane
