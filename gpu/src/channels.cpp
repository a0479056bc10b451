/*
 * Splits a texture into up to four single-channel float planes in device memory and merges such
 * planes back into a texture. ChannelsInput makes the plane holder on its first process() and
 * fills one plane per launch; get_channels() then hands the holder on, and ChannelsOutput writes
 * its planes into the destination one channel at a time. Both sides pass the same tone arguments
 * to their kernels, but each has its own switch for them. Until process() has run with a source,
 * get_channels() returns null.
 */
#include "lumivane/gpu/channels.hpp"

#include "lumivane/gpu/filter.hpp"

#include <cmath>
#include <vector>

namespace lumivane {

namespace impl {

// Owns the four planes. desc_ keeps the unscaled size of the image, which get_desc() returns,
// while channel_desc_ holds the size of each plane after scaling, which get_width() and
// get_height() return.
class ChannelsHolder : public lumivane::ChannelsHolder, public lumivane::Command {
 public:
  ChannelsHolder(const void* command_queue, const ChannelsDesc& desc, const ChannelFlags& active)
      : lumivane::Command(command_queue, false), desc_(desc), active_(active) {
    for (std::size_t i = 0; i < 4; ++i) {
      ChannelsDesc& channel = channel_desc_[i];
      channel = desc;
      // Plane sizes round down: a width of 101 at scale 0.5 gives 50 columns. A scale small enough
      // to round either side to 0 leaves the channel without memory.
      channel.width = static_cast<std::size_t>(std::floor(static_cast<float>(desc.width) * desc.scale[i].x));
      channel.height = static_cast<std::size_t>(std::floor(static_cast<float>(desc.height) * desc.scale[i].y));
      const std::size_t bytes = channel.width * channel.height * sizeof(float);
      // An inactive or empty channel keeps a null pointer, and that null is what the split and the
      // merge test to skip it.
      if (bytes > 0 && active[i]) {
        memory_[i] = MemoryHolder::Make(command_queue, nullptr, bytes, MemoryHolder::device_only);
      }
    }
  }

  std::size_t get_width(std::size_t channel) const override { return channel_desc_.at(channel).width; }
  std::size_t get_height(std::size_t channel) const override { return channel_desc_.at(channel).height; }
  ChannelScale get_scale(std::size_t channel) const override { return desc_.scale.at(channel); }
  ChannelsDesc get_desc() const override { return desc_; }
  std::shared_ptr<const MemoryHolder> get_memory(std::size_t channel) const override { return memory_.at(channel); }
  std::shared_ptr<MemoryHolder> get_memory(std::size_t channel) override { return memory_.at(channel); }
  std::size_t size() const override { return 4; }

 private:
  ChannelsDesc desc_;
  ChannelFlags active_;
  std::array<ChannelsDesc, 4> channel_desc_{};
  std::array<std::shared_ptr<MemoryHolder>, 4> memory_{};
};

}  // namespace impl

namespace {

// The launch arguments of a split and of a merge: its textures and plane, then the plane's size,
// its channel and the tone they share.
std::vector<gpu::Argument> with_tone(std::initializer_list<gpu::Argument> textures_and_plane,
                                     const ChannelsHolder& holder, std::size_t channel,
                                     const ChannelTransform& transform, bool enabled) {
  std::vector<gpu::Argument> arguments(textures_and_plane);
  const int component = static_cast<int>(channel);
  // The tone applies to a channel only when the caller's switch and the channel's own flag are
  // both set. The split passes input_enabled and the merge output_enabled, so one ChannelTransform
  // can act on the way in, on the way out, or on both.
  arguments.insert(arguments.end(), {
      {"channel_w", static_cast<std::int32_t>(holder.get_width(channel))},
      {"channel_h", static_cast<std::int32_t>(holder.get_height(channel))},
      {"channel_index", static_cast<std::int32_t>(channel)},
      {"slope", transform.slope[component]},
      {"offset", transform.offset[component]},
      {"transform", enabled && transform.transform[channel] != 0},
      {"direction", static_cast<std::int32_t>(transform.direction)},
      {"trtype", static_cast<std::int32_t>(transform.type)},
  });
  return arguments;
}

}  // namespace

ChannelsHolder::~ChannelsHolder() = default;

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(const void* command_queue, const ChannelsDesc& desc,
                                                     const ChannelFlags& active) {
  return std::make_shared<impl::ChannelsHolder>(command_queue, desc, active);
}

ChannelsInput::ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelTransform& transform, const ChannelScales& scales,
                             const ChannelFlags& active, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kImageToOneChannelSignature.name, nullptr, nullptr, wait_until_completed, library_path),
      active_(active),
      transform_(transform) {
  desc_.scale = scales;
  // The base constructor gets no source; it goes through set_source() instead, which also records
  // the size that the planes are later made from.
  set_source(source);
}

void ChannelsInput::set_transform(const ChannelTransform& transform) { transform_ = transform; }
ChannelTransform ChannelsInput::get_transform() const { return transform_; }
std::shared_ptr<ChannelsHolder> ChannelsInput::get_channels() const { return holder_; }

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
  Kernel::set_source(source);
  desc_.width = source ? source->get_width() : 0;
  desc_.height = source ? source->get_height() : 0;
  // A holder of the same size is kept, so its planes are reused for the next frame. After a change
  // of size the next process() makes a new one, and callers must fetch it again with
  // get_channels(), as the holder they have is no longer written.
  if (!source || (holder_ && (holder_->get_desc().width != desc_.width || holder_->get_desc().height != desc_.height))) {
    holder_.reset();
  }
}

// The result goes into planes, so a texture passed here is dropped.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) { Kernel::set_destination(nullptr); }

void ChannelsInput::process() {
  const auto source = get_source();
  if (!source) return;
  // Allocation waits until here because the planes need the source's size, which can still change
  // up to this call.
  if (!holder_) holder_ = ChannelsHolder::Make(get_command_queue(), desc_, active_);
  for (std::size_t i = 0; i < holder_->size(); ++i) {
    const auto plane = holder_->get_memory(i);
    if (!plane) continue;
    const auto arguments =
        with_tone({{"source", source}, {"channel", plane}}, *holder_, i, transform_, transform_.input_enabled);
    // One launch per plane, over the plane's own size and not the source's, so a scaled channel
    // costs only the texels it has.
    execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kImageToOneChannelSignature, arguments);
      return CommandEncoder::Size{holder_->get_width(i), holder_->get_height(i), 1};
    });
  }
}

ChannelsOutput::ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& holder, const ChannelTransform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kOneChannelToImageSignature.name, nullptr, destination, wait_until_completed, library_path),
      holder_(holder),
      transform_(transform) {}

void ChannelsOutput::set_transform(const ChannelTransform& transform) { transform_ = transform; }
void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& holder) { holder_ = holder; }
ChannelTransform ChannelsOutput::get_transform() const { return transform_; }
// What the merge reads besides the planes comes from set_base() or the destination, so a source
// passed here is dropped.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) { Kernel::set_source(nullptr); }

void ChannelsOutput::set_base(const std::shared_ptr<TextureHolder>& base) { base_ = base; }

// Merges the planes into the destination. Channels without a plane get no launch, so their values
// come from the base, or from the destination's earlier contents when no base is set.
void ChannelsOutput::process() {
  const auto destination = get_destination();
  if (!holder_ || !destination) return;
  // The channels are collected first because PingPong is told the number of launches when it is
  // made.
  std::vector<std::size_t> channels;
  for (std::size_t i = 0; i < holder_->size(); ++i) {
    if (holder_->get_memory(i)) channels.push_back(i);
  }
  // Each launch replaces one channel of what the previous one wrote.
  PingPong turns(get_command_queue(), base_ ? base_ : destination, destination, channels.size());
  // The textures to read and to write are asked for anew in each round, since a launch has to read
  // what the one before it wrote. The launch covers the whole texture, whatever the size of the
  // plane.
  for (const std::size_t channel : channels) {
    const auto from = turns.read();
    const auto to = turns.write();
    const auto arguments =
        with_tone({{"source", from}, {"destination", to}, {"channel", holder_->get_memory(channel)}}, *holder_,
                  channel, transform_, transform_.output_enabled);
    execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kOneChannelToImageSignature, arguments);
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  }
  turns.finish(get_wait_completed(), get_library_path());
}

}  // namespace lumivane
