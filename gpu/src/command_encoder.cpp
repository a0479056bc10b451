/*
 * Works out how a dispatch is divided into blocks and turns typed kernel arguments into raw bytes.
 * The ask_compute_size overloads reduce a texture or a size to three extents, then combine them
 * with the block limit of the concrete encoder. The set overloads all end in set_bytes, so an
 * encoder implements the byte form once.
 */
#include "lumivane/gpu/command_encoder.hpp"

#include "lumivane/gpu/texture.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane {

CommandEncoder::~CommandEncoder() = default;

CommandEncoder::ComputeSize CommandEncoder::base_compute_size(std::size_t c, std::size_t width, std::size_t height,
                                                              std::size_t depth) noexcept {
  // Integer division keeps the block's thread count at or below c, except that c of 0 gives one
  // thread. A limit of 100 gives 16 by 6, which is 96 threads; 512 gives 32 by 16.
  ComputeSize result;
  if (c < 16) {
    result.block = {c == 0 ? 1 : c, 1, 1};
  } else if (c <= 256) {
    result.block = {16, c / 16, 1};
  } else if (c <= 1024) {
    result.block = {c / 16, 16, 1};
  } else {
    result.block = {c / 32, 32, 1};
  }
  // Rounds up so that a partial block at the right or bottom is still covered. With c of 512, 1920
  // by 1080 needs 60 by 68 blocks and the grid becomes 1920 by 1088.
  const std::uint64_t gx = (width + result.block.width - 1) / result.block.width;
  const std::uint64_t gy = (height + result.block.height - 1) / result.block.height;
  result.grid = {result.block.width * gx, result.block.height * gy, depth};
  // Counts blocks in one layer, here 4080, not single threads; depth is left out.
  result.threads_in_grid = gx * gy;
  return result;
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
  return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const Size& size) const {
  return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  return base_compute_size(get_block_max_size(), width, height, depth);
}

void CommandEncoder::set(const LMVN_StreamSpace& value, int index) {
  // The packed form is what the kernel receives, so the size must be that of the packed struct and
  // not of value.
  const LMVN_StreamSpaceArgument packed = pack_stream_space(value);
  set_bytes(&packed, sizeof packed, index);
}

void CommandEncoder::set(float value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::uint32_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::uint16_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::uint8_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::int32_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::int16_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(std::int8_t value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(char value, int index) { set_bytes(&value, sizeof value, index); }
void CommandEncoder::set(bool value, int index) {
  // Sends exactly one byte holding 0 or 1, independent of the size of bool on the host.
  const std::uint8_t byte = value ? 1 : 0;
  set_bytes(&byte, sizeof byte, index);
}

}  // namespace lumivane
