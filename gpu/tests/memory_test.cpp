/*
 * Creates device buffers on the fixture's OpenCL queue from host bytes, with no initial data or
 * around an existing handle, then checks their length and contents. Refused construction is seen
 * as a thrown std::runtime_error whose text is compared, while copies return an Error that tests
 * false on success and carries a code otherwise.
 */
#include "lumivane/gpu/memory.hpp"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

class MemoryTest : public test::GpuTest {
 protected:
  cl_context context() const {
    cl_context context = nullptr;
    // The query does not retain the context, so callers must not release it; the cast is needed
    // because the fixture keeps the queue as const void*.
    clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(queue_)), CL_QUEUE_CONTEXT, sizeof context,
                          &context, nullptr);
    return context;
  }
};

// Exceptions not derived from std::runtime_error pass through and fail the calling test.
std::string thrown_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST_F(MemoryTest, ZeroLengthIsRefused) {
  EXPECT_EQ(thrown_text([&] { MemoryHolder::Make(queue_, nullptr, 0); }),
            "Device memory could not be allocated with size: 0");
}

TEST_F(MemoryTest, ReadsBackWhatItWasFilledWith) {
  std::vector<std::uint8_t> bytes(1000);
  // The values wrap at 256: byte 252 is 255, byte 253 is 0.
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{3});
  auto memory = MemoryHolder::Make(queue_, bytes.data(), bytes.size());
  EXPECT_EQ(memory->get_length(), 1000u);
  ASSERT_NE(memory->get_pointer(), nullptr);
  // The pointer leads to the cl_mem handle, not to the buffer's data.
  EXPECT_EQ(*static_cast<const cl_mem*>(memory->get_pointer()), memory->get_memory());

  // Starts empty, so this overload has to size the vector itself.
  std::vector<std::uint8_t> back;
  ASSERT_FALSE(memory->get_contents(back));
  EXPECT_EQ(back, bytes);

  // One byte short of the 1000 held.
  std::vector<std::uint8_t> short_buffer(999, 0);
  const Error error = memory->get_contents(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(error.value(), 603);
  EXPECT_EQ(error.text(), "Buffer length not enough to copy memory object");

  // Rewritten in part, it keeps the rest; more than it holds is refused and leaves it as it was.
  const std::vector<std::uint8_t> head(10, 0xAB);
  ASSERT_FALSE(memory->set_contents(head.data(), head.size()));
  std::copy(head.begin(), head.end(), bytes.begin());
  const std::vector<std::uint8_t> too_long(1001, 0xCD);
  EXPECT_EQ(memory->set_contents(too_long.data(), too_long.size()).value(), 603);
  ASSERT_FALSE(memory->get_contents(back));
  EXPECT_EQ(back, bytes);

  EXPECT_EQ(MemoryHolder::Make(queue_, nullptr, 64, MemoryHolder::device_only)->get_length(), 64u);
}

TEST_F(MemoryTest, WrapsBuffersWithoutOwningThem) {
  cl_int result = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(context(), CL_MEM_READ_WRITE, 4096, nullptr, &result);
  ASSERT_EQ(result, CL_SUCCESS);
  // The wrapper is destroyed at once, so the count read below shows whether it released the
  // caller's reference.
  MemoryHolder::Make(queue_, static_cast<void*>(buffer)).reset();
  cl_uint references = 0;
  clGetMemObjectInfo(buffer, CL_MEM_REFERENCE_COUNT, sizeof references, &references, nullptr);
  EXPECT_EQ(references, 1u) << "the wrapper must not release what it does not own";
  EXPECT_EQ(MemoryHolder::Make(queue_, static_cast<void*>(buffer))->get_length(), 4096u);
  clReleaseMemObject(buffer);

  // An image is a cl_mem handle too, yet wrapping it as a buffer must throw.
  auto image = test::upload(queue_, test::pattern(2, 2));
  EXPECT_EQ(thrown_text([&] { MemoryHolder::Make(queue_, image->get_memory()); }),
            "Device memory is not a memory object");
}

}  // namespace
}  // namespace lumivane
