#pragma once
// Splitting a texture into single-channel float planes and merging them back, through a
// per-channel tone transform.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/kernels/parameters.h"
#include "lumivane/gpu/memory.hpp"

namespace lumivane {

struct ChannelScale {
  float x = 1.0f;
  float y = 1.0f;
};
using ChannelScales = std::array<ChannelScale, 4>;
using ChannelFlags = std::array<bool, 4>;

struct ChannelsDesc {
  std::size_t width = 0;
  std::size_t height = 0;
  /// Per channel, the factor by which its plane is smaller than the image.
  ChannelScales scale{};
};

struct ChannelTransform {
  LMVN_TransformType type = LMVN_log_linear;
  gpu::Float4 slope{{0.0f, 0.0f, 0.0f, 0.0f}};
  gpu::Float4 offset{{1.0f, 1.0f, 1.0f, 1.0f}};
  std::array<std::uint32_t, 4> transform{};
  LMVN_TransformDirection direction = LMVN_None;
  bool input_enabled = true;
  bool output_enabled = true;
};

/// Four single-channel float planes of one image; a channel index of 4 or more throws
/// `std::out_of_range`.
class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
 public:
  virtual std::size_t get_width(std::size_t channel) const = 0;
  virtual std::size_t get_height(std::size_t channel) const = 0;
  virtual ChannelScale get_scale(std::size_t channel) const = 0;
  virtual ChannelsDesc get_desc() const = 0;
  virtual std::shared_ptr<const MemoryHolder> get_memory(std::size_t channel) const = 0;
  virtual std::shared_ptr<MemoryHolder> get_memory(std::size_t channel) = 0;
  virtual std::size_t size() const = 0;
  virtual ~ChannelsHolder();

  /// A channel gets a plane of floor(width*scale.x) x floor(height*scale.y) floats when its flag
  /// is set and that size is not 0.
  static std::shared_ptr<ChannelsHolder> Make(const void* command_queue, const ChannelsDesc& desc,
                                              const ChannelFlags& active);
};

inline constexpr gpu::KernelSignature kImageToOneChannelSignature{"image_to_one_channel", {
    {"__read_only image2d_t", "source"},
    {"__global float*", "channel"},
    {"int", "channel_w"},
    {"int", "channel_h"},
    {"int", "channel_index"},
    {"float", "slope"},
    {"float", "offset"},
    {"LMVN_BOOL", "transform"},
    {"int", "direction"},
    {"int", "trtype"},
}};

inline constexpr gpu::KernelSignature kOneChannelToImageSignature{"one_channel_to_image", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__global const float*", "channel"},
    {"int", "channel_w"},
    {"int", "channel_h"},
    {"int", "channel_index"},
    {"float", "slope"},
    {"float", "offset"},
    {"LMVN_BOOL", "transform"},
    {"int", "direction"},
    {"int", "trtype"},
}};

/// Splits its source into a holder (made on the first run, kept while the source keeps its size).
class ChannelsInput : public Kernel {
 public:
  ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const ChannelTransform& transform, const ChannelScales& scales, const ChannelFlags& active,
                bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  virtual void set_transform(const ChannelTransform& transform);
  virtual ChannelTransform get_transform() const;
  void process() override;
  using Kernel::process;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  /// A split has no destination texture.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  std::shared_ptr<ChannelsHolder> get_channels() const;

 private:
  ChannelsDesc desc_;
  ChannelFlags active_;
  std::shared_ptr<ChannelsHolder> holder_;
  ChannelTransform transform_;
};

/// Replaces each channel that has a plane in the destination and keeps the others: those of the
/// base picture when one is set, else the destination's own.
class ChannelsOutput : public Kernel {
 public:
  ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                 const std::shared_ptr<ChannelsHolder>& holder, const ChannelTransform& transform,
                 bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  virtual void set_transform(const ChannelTransform& transform);
  virtual void set_channels(const std::shared_ptr<ChannelsHolder>& holder);
  virtual ChannelTransform get_transform() const;
  /// Without a holder nothing is merged.
  void process() override;
  using Kernel::process;
  /// A merge reads only the destination, or the base picture.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  /// The picture whose channels without a plane the destination receives; empty: the destination.
  void set_base(const std::shared_ptr<TextureHolder>& base);

 private:
  std::shared_ptr<ChannelsHolder> holder_;
  ChannelTransform transform_;
  std::shared_ptr<TextureHolder> base_;
};

}  // namespace lumivane
