/*
 * Binds values, device buffers and a stream space to a CommandEncoder and reads back the bytes and
 * argument pointers it would pass to a kernel. No queue or function is needed, since nothing is
 * launched and both constructor arguments are null. Values are kept as copies, while a buffer's
 * argument points into its holder, which the encoder therefore keeps alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Function.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane::cuda {
namespace {

// Copies raw memory into a vector, so that two byte sequences compare with one EXPECT_EQ and
// differences get printed.
std::vector<std::uint8_t> bytes_of(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return {p, p + size};
}

// Also takes whole arrays: T is then the array type and sizeof covers all elements, 12 bytes for
// three floats.
template <typename T>
std::vector<std::uint8_t> bytes_of(const T& value) {
  return bytes_of(&value, sizeof value);
}

// A device buffer as the encoder sees it: only the address of the stored device pointer matters.
class FakeMemory final : public lumivane::MemoryHolder {
 public:
  explicit FakeMemory(std::uint64_t address) : address_(address) {}
  std::size_t get_length() const override { return 64; }
  const void* get_memory() const override { return reinterpret_cast<const void*>(address_); }
  void* get_memory() override { return reinterpret_cast<void*>(address_); }
  // Returns where the address is stored, not the address itself as get_memory() does; an address
  // of 0 counts as no memory and gives null.
  const void* get_pointer() const override { return address_ ? &address_ : nullptr; }
  void* get_pointer() override { return address_ ? &address_ : nullptr; }
  Error get_contents(void*, std::size_t) override { return {}; }
  Error set_contents(const void*, std::size_t) override { return {}; }

 private:
  std::uint64_t address_;
};

TEST(CudaEncoder, ArgumentBytesPerSlotKind) {
  CommandEncoder encoder(nullptr, nullptr);
  encoder.set(gpu::Float3{{1.0f, 2.0f, 3.0f}}, 0);
  encoder.set(gpu::Float2{{0.5f, -0.5f}}, 1);
  encoder.set(true, 2);
  encoder.set(false, 3);
  encoder.set(gpu::Bool3{{true, false, true}}, 4);
  encoder.set(gpu::Matrix3{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 5);
  encoder.set(std::int32_t{-7}, 6);
  encoder.set(std::uint16_t{0xBEEF}, 7);
  encoder.set(std::int8_t{-1}, 8);
  encoder.set('c', 9);
  encoder.set(gpu::Int4{{1, -2, 3, -4}}, 10);
  encoder.set(0.25f, 11);
  LMVN_StreamSpace space;
  space.type = LMVN_Camera;
  space.transform_func.cs_params.gamma.base = 2.4f;
  // Cleared before binding so that the flag's byte can be looked up in the packed form below.
  space.transform_lut.is_identity = 0;
  encoder.set(space, 12);

  const float float3[] = {1.0f, 2.0f, 3.0f};
  const float float2[] = {0.5f, -0.5f};
  // Bool3 travels as three 32-bit words, 12 bytes, although a single bool takes one byte.
  const std::uint32_t bool3[] = {1, 0, 1};
  const float matrix3[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::int32_t int4[] = {1, -2, 3, -4};
  EXPECT_EQ(encoder.bound_bytes(0), bytes_of(float3));
  // Three floats stay packed at 12 bytes and are not padded to 16.
  EXPECT_EQ(encoder.bound_bytes(0).size(), 12u);
  EXPECT_EQ(encoder.bound_bytes(1), bytes_of(float2));
  EXPECT_EQ(encoder.bound_bytes(2), std::vector<std::uint8_t>{1});
  EXPECT_EQ(encoder.bound_bytes(3), std::vector<std::uint8_t>{0});
  EXPECT_EQ(encoder.bound_bytes(4), bytes_of(bool3));
  EXPECT_EQ(encoder.bound_bytes(5), bytes_of(matrix3));
  EXPECT_EQ(encoder.bound_bytes(6), bytes_of(std::int32_t{-7}));
  EXPECT_EQ(encoder.bound_bytes(7), bytes_of(std::uint16_t{0xBEEF}));
  EXPECT_EQ(encoder.bound_bytes(8), std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(encoder.bound_bytes(9), std::vector<std::uint8_t>{'c'});
  EXPECT_EQ(encoder.bound_bytes(10), bytes_of(int4));
  EXPECT_EQ(encoder.bound_bytes(11), bytes_of(0.25f));
  // The stream space goes by the base's packing: its 236-byte kernel form, lut identity flag at 208.
  EXPECT_EQ(encoder.bound_bytes(12), bytes_of(pack_stream_space(space)));
  ASSERT_EQ(encoder.bound_bytes(12).size(), 236u);
  EXPECT_EQ(encoder.bound_bytes(12)[0], 30);
  EXPECT_EQ(encoder.bound_bytes(12)[208], 0);
  // Slots 0 to 12 make 13 arguments; a value of several components still takes one slot.
  EXPECT_EQ(encoder.args().size(), 13u);
}

// The caller's variable may change or go out of scope after set() without affecting the bound
// argument.
TEST(CudaEncoder, ValuesAreCopiedWhenBound) {
  CommandEncoder encoder(nullptr, nullptr);
  float value = 1.0f;
  encoder.set(value, 0);
  value = 2.0f;
  EXPECT_EQ(encoder.bound_bytes(0), bytes_of(1.0f));
}

TEST(CudaEncoder, IndicesInAnyOrderAndRebinding) {
  CommandEncoder encoder(nullptr, nullptr);
  encoder.set(std::int32_t{3}, 3);
  // Binding index 3 first leaves 0, 1 and 2 open; the lowest open index is reported, and -1 once
  // there is no gap.
  EXPECT_EQ(encoder.first_unbound(), 0);
  encoder.set(std::int32_t{0}, 0);
  encoder.set(std::int32_t{1}, 1);
  EXPECT_EQ(encoder.first_unbound(), 2);
  encoder.set(std::int32_t{2}, 2);
  EXPECT_EQ(encoder.first_unbound(), -1);
  ASSERT_EQ(encoder.args().size(), 4u);
  for (void* arg : encoder.args()) EXPECT_NE(arg, nullptr);

  // Binding an index again replaces its bytes and does not add an argument.
  encoder.set(std::int32_t{42}, 0);
  EXPECT_EQ(encoder.bound_bytes(0), bytes_of(std::int32_t{42}));
  EXPECT_EQ(encoder.args().size(), 4u);
}

TEST(CudaEncoder, DeviceBufferArgumentIsTheDeviceAddress) {
  CommandEncoder encoder(nullptr, nullptr);
  auto memory = std::make_shared<FakeMemory>(0x7f0000001000ULL);
  encoder.set(std::static_pointer_cast<lumivane::MemoryHolder>(memory), 1);
  // CUDA launches take pointers to argument values, so the entry points at the stored device
  // address, and the bytes behind it are that 8-byte address.
  EXPECT_EQ(encoder.args()[1], memory->get_pointer());
  EXPECT_EQ(encoder.bound_bytes(1), bytes_of(std::uint64_t{0x7f0000001000ULL}));

  // An empty reference leaves the entry as it was.
  encoder.set(std::shared_ptr<lumivane::MemoryHolder>{}, 1);
  EXPECT_EQ(encoder.args()[1], memory->get_pointer());
  encoder.set(std::shared_ptr<lumivane::MemoryHolder>{}, 2);
  // An empty reference at a new index does not extend the list either: it still ends at index 1.
  EXPECT_EQ(encoder.args().size(), 2u);
}

// The argument entry points into the holder itself, so freeing the holder before launch would
// leave that entry dangling.
TEST(CudaEncoder, EncoderKeepsBoundBuffersAlive) {
  CommandEncoder encoder(nullptr, nullptr);
  std::weak_ptr<lumivane::MemoryHolder> watch;
  {
    auto memory = std::make_shared<FakeMemory>(0x1000);
    watch = memory;
    encoder.set(std::static_pointer_cast<lumivane::MemoryHolder>(memory), 0);
  }
  // The block has dropped the test's own reference, so only the encoder's can be keeping the
  // object alive.
  EXPECT_FALSE(watch.expired());
}

}  // namespace
}  // namespace lumivane::cuda
