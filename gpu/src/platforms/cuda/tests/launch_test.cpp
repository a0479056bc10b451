/*
 * Checks the order of driver calls that launch makes, and the errors it reports, through a
 * LaunchApi that only records. Each test binds arguments on a CommandEncoder, passes it to launch
 * with a fixed geometry and stream, and then reads the recorded calls. Without waiting there is a
 * single launch call; with waiting an event is created, recorded, waited for and destroyed after
 * it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Function.hpp"

namespace lumivane::cuda {
namespace {

// Records the launch and event calls; any of them can be made to fail.
class RecordingLaunch final : public LaunchApi {
 public:
  int launch(CUfunction kernel, const lumivane::CommandEncoder::ComputeSize& size, CUstream stream,
             void** args) override {
    calls.push_back("launch");
    launched_kernel = kernel;
    launched_size = size;
    launched_stream = stream;
    // Keeps the pointer, not the arguments behind it, so it may be compared but is good for
    // reading only while the encoder lives.
    launched_args = args;
    return launch_result;
  }
  int event_create(cudaEvent_t* event) override {
    // Hands out a fixed marker value, by which a test can tell that the event destroyed is the one
    // created here.
    calls.push_back("create");
    *event = reinterpret_cast<cudaEvent_t>(0xE7);
    return 0;
  }
  int event_record(cudaEvent_t, CUstream stream) override {
    calls.push_back("record");
    recorded_stream = stream;
    return 0;
  }
  int event_synchronize(cudaEvent_t) override {
    calls.push_back("synchronize");
    return synchronize_result;
  }
  void event_destroy(cudaEvent_t event) noexcept override {
    calls.push_back("destroy");
    destroyed = event;
  }

  std::vector<std::string> calls;
  CUfunction launched_kernel = nullptr;
  lumivane::CommandEncoder::ComputeSize launched_size;
  CUstream launched_stream = nullptr;
  void** launched_args = nullptr;
  CUstream recorded_stream = nullptr;
  cudaEvent_t destroyed = nullptr;
  int launch_result = 0;
  int synchronize_result = 0;
};

// Made-up handles that differ from each other and from null; they are only passed along and
// compared.
const CUfunction kKernel = reinterpret_cast<CUfunction>(0x4B);
const CUstream kStream = reinterpret_cast<CUstream>(0x57);

// Limits of 16 blocks and 1024 threads give a 16 x 16 block, so 1920 x 1080 needs a grid of 120 x
// 68.
lumivane::CommandEncoder::ComputeSize geometry() {
  DeviceRef device;
  device.max_blocks_per_multiprocessor = 16;
  device.max_threads_per_block = 1024;
  return compute_size(device, 1920, 1080, 1);
}

TEST(CudaLaunch, QueuesWithoutWaitingByDefault) {
  RecordingLaunch api;
  CommandEncoder encoder(kKernel, nullptr);
  encoder.set(1.0f, 0);
  encoder.set(std::int32_t{2}, 1);
  launch(api, kKernel, geometry(), kStream, encoder, false, "kernel_crop");
  EXPECT_EQ(api.calls, std::vector<std::string>{"launch"});
  EXPECT_EQ(api.launched_kernel, kKernel);
  EXPECT_EQ(api.launched_stream, kStream);
  // Pointer equality: the launch must receive the encoder's own argument array, not a copy of it.
  EXPECT_EQ(api.launched_args, encoder.args().data());
  EXPECT_EQ(api.launched_size.grid, (lumivane::CommandEncoder::Size{120, 68, 1}));
  EXPECT_EQ(api.launched_size.block, (lumivane::CommandEncoder::Size{16, 16, 1}));
}

TEST(CudaLaunch, WaitRecordsItsEventOnTheCommandsStreamAndDestroysIt) {
  RecordingLaunch api;
  CommandEncoder encoder(kKernel, nullptr);
  encoder.set(true, 0);
  launch(api, kKernel, geometry(), kStream, encoder, true, "kernel_flip");
  // The order matters. Recorded after the launch on the same stream, the event completes only once
  // the kernel has, so synchronizing on it waits for the kernel.
  EXPECT_EQ(api.calls, (std::vector<std::string>{"launch", "create", "record", "synchronize", "destroy"}));
  EXPECT_EQ(api.recorded_stream, kStream);
  EXPECT_EQ(api.destroyed, reinterpret_cast<cudaEvent_t>(0xE7));
}

TEST(CudaLaunch, AFailedWaitStillDestroysTheEventAndNamesTheKernel) {
  RecordingLaunch api;
  // Only the wait fails here; the launch, the creation and the recording succeed, so there is an
  // event to clean up.
  api.synchronize_result = 700;
  CommandEncoder encoder(kKernel, nullptr);
  encoder.set(true, 0);
  try {
    launch(api, kKernel, geometry(), kStream, encoder, true, "kernel_flip");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The prefix stops at the colon before the source line number, so edits that move the call
    // don't break the check.
    EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Function.cpp:", 0), 0u) << text;
    EXPECT_NE(text.find(" 700(cudaErrorIllegalAddress), kernel: kernel_flip; : cudaEventSynchronize(stop)"),
              std::string::npos)
        << text;
  }
  // The exception must not skip the clean-up: the event is destroyed before the error reaches the
  // caller.
  EXPECT_EQ(api.calls.back(), "destroy");
}

TEST(CudaLaunch, AFailedLaunchReportsTheCallAndMakesNoEvent) {
  RecordingLaunch api;
  api.launch_result = 1;
  CommandEncoder encoder(kKernel, nullptr);
  encoder.set(1.0f, 0);
  try {
    // Waiting is requested on purpose. The single recorded call then proves that the failed launch
    // ended the sequence before an event was made.
    launch(api, kKernel, geometry(), kStream, encoder, true, "kernel_lumivane_pass");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(" 1(cudaErrorInvalidValue), kernel: kernel_lumivane_pass; : cuLaunchKernel( kernel_,"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(api.calls, std::vector<std::string>{"launch"});
}

TEST(CudaLaunch, AnArgumentLeftUnboundStopsTheLaunch) {
  RecordingLaunch api;
  CommandEncoder encoder(kKernel, nullptr);
  encoder.set(1.0f, 0);
  // Indices 0 and 2 are set, which leaves a gap at 1. The gap must be found before the driver is
  // called, hence the empty call list below.
  encoder.set(1.0f, 2);
  try {
    launch(api, kKernel, geometry(), kStream, encoder, false, "kernel_crop");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Kernel argument 1 of kernel_crop is not bound");
  }
  EXPECT_TRUE(api.calls.empty());
}

}  // namespace
}  // namespace lumivane::cuda
