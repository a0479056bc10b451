/*
 * Checks how kernels are looked up, sized, bound and launched on an OpenCL queue. execute() hands
 * an encoder to a callback, which binds arguments by index and returns the work size; the launch
 * is enqueued after that. Failures surface as exceptions, and the tests compare their exact text
 * through thrown_text. Where pixels matter, the destination is downloaded and compared with the
 * input, which the pass kernel copies unchanged. Kernel objects are cached per queue, so one test
 * launches twice and another uses four threads to show that arguments do not leak between
 * launches.
 */
#include "lumivane/gpu/command.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <thread>

#include "lumivane/gpu/kernel.hpp"
#include "platforms/opencl/encoder.hpp"
#include "platforms/opencl/program.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

using test::download;
using test::pattern;
using test::upload;

class FunctionTest : public test::GpuTest {};

// Returns the exception's text so that a test can compare the whole message. The fixed string for
// a normal return lets the same comparison also assert success. Anything thrown that is not a
// std::exception passes through and fails the test.
std::string thrown_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST_F(FunctionTest, PoclWorkGroupsGiveBlocksOf64By16) {
  Function function(queue_, "kernel_lumivane_pass");
  // PoCL's CPU device allows 4096 work items and reports 1 KiB of private memory for each.
  ASSERT_EQ(function.get_block_max_size(), 1024u) << "PoCL's CPU work-group size within the private memory bound";
  // A block of 64 by 16 is 1024 items, which uses up the limit asserted above. The UHD frame
  // divides evenly into 3840 / 64 = 60 by 2160 / 16 = 135 blocks, so the grid equals the frame.
  const auto compute = function.ask_compute_size(3840, 2160, 1);
  EXPECT_EQ(compute.block, (CommandEncoder::Size{64, 16, 1}));
  EXPECT_EQ(compute.grid, (CommandEncoder::Size{3840, 2160, 1}));
}

// The kernels of a built program, as CL_PROGRAM_KERNEL_NAMES lists them.
std::vector<std::string> program_kernel_names(cl_program program) {
  // The first query gets the length and the second fills a buffer of that length. If the first
  // fails, size stays 0 and the result is an empty list, which the caller must check for.
  size_t size = 0;
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size);
  std::string text(size, '\0');
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, text.data(), nullptr);
  std::vector<std::string> names;
  std::string name;
  for (const char c : text) {
    // OpenCL separates the names with semicolons and counts the terminating null in the size. That
    // null closes the last name: "a;b" followed by a null gives a and b. Empty pieces are dropped.
    if (c == ';' || c == '\0') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// PoCL reserves a work group's private memory for each of its worker threads: no launch of any
// kernel of the program may ask for more than the bound.
TEST_F(FunctionTest, EveryWorkGroupFitsThePrivateMemoryBound) {
  const opencl::Context context(queue_);
  cl_program program = nullptr;
  {
    // The launch mutex is held for the program lookup and released at the closing brace, before
    // the kernels are inspected.
    std::lock_guard lock(opencl::launch_mutex());
    program = opencl::program_for(queue_serial(queue_), context, "kernel_lumivane_pass", {});
  }
  ASSERT_NE(program, nullptr);
  const auto names = program_kernel_names(program);
  // Without this check an empty list would skip the loop, and the test would pass having measured
  // nothing.
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    cl_int result = CL_SUCCESS;
    // A kernel object made here belongs to the test, which is why it is released at the end of the
    // pass.
    cl_kernel kernel = clCreateKernel(program, name.c_str(), &result);
    ASSERT_EQ(result, CL_SUCCESS);
    cl_uint count = 0;
    clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr);
    cl_ulong per_item = 0;
    ASSERT_EQ(clGetKernelWorkGroupInfo(kernel, context.get_device(), CL_KERNEL_PRIVATE_MEM_SIZE, sizeof per_item,
                                       &per_item, nullptr),
              CL_SUCCESS);
    // The local size of a launch over a UHD frame, as the encoder chooses it.
    const auto block =
        opencl::CommandEncoder(kernel, count, context.get_device(), name).ask_compute_size(3840, 2160, 1).block;
    // Private memory is reported per work item, so the cost of a group is that figure times its
    // items: 1024 bytes for each of 64 x 16 x 1 items come to 1 MiB.
    const std::size_t items = block.width * block.height * block.depth;
    // EXPECT rather than ASSERT, so that one kernel over the bound does not stop the release below
    // or the check of the remaining kernels.
    EXPECT_LE(per_item * items, opencl::kWorkGroupPrivateMemory)
        << per_item << " bytes per work item, " << items << " work items";
    clReleaseKernel(kernel);
  }
}

TEST_F(FunctionTest, UnknownKernelFailsOnEveryLookup) {
  // The temporary is constructed and dropped without a launch, so the exception has to come from
  // the constructor.
  const auto lookup = [&] { Function(queue_, "kernel_that_does_not_exist"); };
  EXPECT_EQ(thrown_text(lookup), "Unable to create kernel for: kernel_that_does_not_exist");
  // The failure is not cached as a null kernel that a later launch could reach.
  EXPECT_EQ(thrown_text(lookup), "Unable to create kernel for: kernel_that_does_not_exist");
  // Two failed lookups must not spoil the queue for a kernel that does exist.
  EXPECT_NO_THROW(Function(queue_, "kernel_crop"));
}

// An OpenCL kernel object keeps its argument values after an enqueue. With a cached kernel, a
// forgotten argument would silently take the value of the previous launch, so the encoder has to
// track what was bound for this launch.
TEST_F(FunctionTest, LaunchNeverReusesArgumentsOfAnEarlierLaunch) {
  auto source = upload(queue_, pattern(6, 9));
  auto destination = TextureHolder::Make(queue_, source->get_desc());
  Function crop(queue_, "kernel_crop");
  auto complete = [&](CommandEncoder& encoder) {
    encoder.set(source, 0);
    encoder.set(destination, 1);
    encoder.set(std::int32_t{1}, 2);
    encoder.set(std::int32_t{2}, 3);
    return CommandEncoder::Size{4, 3, 1};
  };
  // This launch must succeed, since it is what leaves values for arguments 2 and 3 in the cached
  // kernel.
  ASSERT_NO_THROW(crop.execute(complete));

  // Same cl_kernel (cached per queue), arguments 2 and 3 left unbound this time.
  Function again(queue_, "kernel_crop");
  // Arguments 2 and 3 are both missing, and the message names the lower index.
  EXPECT_EQ(thrown_text([&] {
              again.execute([&](CommandEncoder& encoder) {
                encoder.set(source, 0);
                encoder.set(destination, 1);
                return CommandEncoder::Size{4, 3, 1};
              });
            }),
            "Unable to enqueue kernel: kernel_crop argument 2 is not bound");
}

TEST_F(FunctionTest, BindingErrorsNameKernelAndIndex) {
  auto texture = upload(queue_, pattern(2, 2));
  Function crop(queue_, "kernel_crop");
  // Wraps one faulty binding in a complete launch and returns the error text. The work size is
  // valid, so the binding is the one thing that can fail.
  auto bind = [&](const std::function<void(CommandEncoder&)>& binding) {
    return thrown_text([&] {
      crop.execute([&](CommandEncoder& encoder) {
        binding(encoder);
        return CommandEncoder::Size{1, 1, 1};
      });
    });
  };
  // An empty texture pointer is reported with its index and without an OpenCL error code, unlike
  // the two cases below.
  EXPECT_EQ(bind([&](CommandEncoder& e) { e.set(std::shared_ptr<TextureHolder>(), 0); }),
            "Unable to pass to kernel kernel_crop the memory object at index: 0");
  // The kernel takes arguments 0 to 3, so index 7 makes OpenCL answer CL_INVALID_ARG_INDEX, which
  // is -49.
  EXPECT_EQ(bind([&](CommandEncoder& e) { e.set(std::int32_t{1}, 7); }),
            "Unable to pass to kernel kernel_crop bytes at index: 7, error code: -49");
  auto target = upload(queue_, pattern(2, 2));
  EXPECT_EQ(bind([&](CommandEncoder& e) {
              e.set(texture, 0);
              e.set(target, 1);
              // Four floats do not fit the 32-bit integer expected at index 2, which gives
              // CL_INVALID_ARG_SIZE, -51. The valid binding at index 3 afterwards must not hide
              // the error.
              e.set(gpu::Float4{}, 2);
              e.set(std::int32_t{0}, 3);
            }),
            "Unable to pass to kernel kernel_crop bytes at index: 2, error code: -51");
}

// OpenCL leaves a launch undefined that reads and writes one image; such a launch is refused.
TEST_F(FunctionTest, ALaunchNeverReadsAndWritesOneImage) {
  auto texture = upload(queue_, pattern(2, 2));
  Function pass(queue_, "kernel_lumivane_pass");
  EXPECT_EQ(thrown_text([&] {
              pass.execute([&](CommandEncoder& encoder) {
                encoder.set(texture, 0);
                encoder.set(texture, 1);
                return CommandEncoder::Size{2, 2, 1};
              });
            }),
            "Unable to enqueue kernel: kernel_lumivane_pass reads argument 0 and writes argument 1, one image");
  // The same launch with a second image of equal description goes through, which shows that the
  // refusal above came from the shared image alone.
  auto target = TextureHolder::Make(queue_, texture->get_desc());
  EXPECT_EQ(thrown_text([&] {
              pass.execute([&](CommandEncoder& encoder) {
                encoder.set(texture, 0);
                encoder.set(target, 1);
                return CommandEncoder::Size{2, 2, 1};
              });
            }),
            "(nothing thrown)");
}

TEST_F(FunctionTest, EncoderKeepsBoundTexturesAliveUntilEnqueued) {
  const cv::Mat image = pattern(5, 7);
  // The uploaded texture on this line lends its description only; the source that is read is
  // uploaded inside the callback.
  auto destination = TextureHolder::Make(queue_, upload(queue_, image)->get_desc());
  Function pass(queue_, "kernel_lumivane_pass");
  pass.execute([&](CommandEncoder& encoder) {
    // The only holder of the source is the encoder once this callback returns.
    encoder.set(upload(queue_, image), 0);
    encoder.set(destination, 1);
    // The work size is width first, whereas pattern takes rows first, so 5 rows of 7 columns
    // become 7 by 5.
    return CommandEncoder::Size{7, 5, 1};
  });
  EXPECT_EQ(test::max_difference(download(destination), image), 0.0);
}

TEST_F(FunctionTest, MakeTextureFollowsTheDimensionRule) {
  Command command(queue_);
  struct Case {
    std::size_t w, h, d;
    TextureDesc::Type type;
  };
  // The highest extent above 1 decides the type. The last case has height 1 but depth 2 and must
  // still be a 3D texture.
  for (const auto& c : {Case{64, 1, 1, TextureDesc::i1d}, Case{64, 64, 1, TextureDesc::i2d},
                        Case{64, 64, 64, TextureDesc::i3d}, Case{64, 1, 2, TextureDesc::i3d}}) {
    auto texture = command.make_texture(c.w, c.h, c.d);
    EXPECT_EQ(texture->get_type(), c.type) << c.w << "x" << c.h << "x" << c.d;
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba32float);
  }
}

// Records the arguments and work size a Kernel derives from its textures.
class ProbeKernel : public Kernel {
 public:
  using Kernel::Kernel;
  // Binds nothing, so the arguments present at launch can come only from the base class.
  void setup(CommandEncoder& encoder) override { setup_called = true; }
  bool setup_called = false;
};

TEST_F(FunctionTest, KernelBindsSourceAtZeroAndSizesFromTheDestination) {
  const cv::Mat image = pattern(4, 6);
  auto source = upload(queue_, image);
  auto destination = TextureHolder::Make(queue_, source->get_desc());
  ProbeKernel kernel(queue_, "kernel_lumivane_pass", source, destination, true);
  kernel.process();
  EXPECT_TRUE(kernel.setup_called);
  EXPECT_EQ(test::max_difference(download(destination), image), 0.0);

  // Destination only: it is argument 0, so the pass kernel lacks its second image.
  ProbeKernel destination_only(queue_, "kernel_lumivane_pass", nullptr, destination);
  EXPECT_EQ(thrown_text([&] { destination_only.process(); }),
            "Unable to enqueue kernel: kernel_lumivane_pass argument 1 is not bound");

  // With no texture at all there is nothing to take a work size from, so process() must ask for an
  // override instead of launching.
  ProbeKernel neither(queue_, "kernel_lumivane_pass");
  EXPECT_EQ(thrown_text([&] { neither.process(); }),
            "get_encoder_size must be defined for kernel: kernel_lumivane_pass");
}

TEST_F(FunctionTest, LaunchesFromSeveralThreadsKeepTheirOwnArguments) {
  std::vector<std::thread> threads;
  // Starts at -1 so that a slot left unwritten fails the final comparison with 0. Each thread
  // writes its own element and the vector is not resized, so the slots need no lock.
  std::vector<double> differences(4, -1.0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while threads run. The vectors
    // captured by reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      const void* queue = test::device_pool().get_default_command_queue();
      // Each thread has its own picture size, from 9 x 11 up to 12 x 17, so arguments taken from
      // another thread would show up as a difference.
      const cv::Mat image = pattern(9 + t, 11 + 2 * t);
      auto source = upload(queue, image);
      auto destination = TextureHolder::Make(queue, source->get_desc());
      double worst = 0.0;
      for (int round = 0; round < 20; ++round) {
        PassKernel(queue, source, destination).process();
        // Keeps the largest difference of the 20 rounds, so a good last round cannot cover an
        // earlier bad one.
        worst = std::max(worst, test::max_difference(download(destination), image));
      }
      differences[t] = worst;
      test::device_pool().return_command_queue(queue);
    });
  }
  for (auto& thread : threads) thread.join();
  for (double difference : differences) EXPECT_EQ(difference, 0.0);
}

// A set-up that itself looks a kernel up and launches it, as a stage building a LUT texture does.
class NestedLaunchKernel : public Kernel {
 public:
  using Kernel::Kernel;
  // Runs inside the outer kernel's process(), so the outer launch must hold no lock here that
  // would block the nested one, and its own bindings must survive it.
  void setup(CommandEncoder&) override {
    set_auxiliary(TextureHolder::Flip(get_source(), FlipMode::horizontal));
  }
};

TEST_F(FunctionTest, SetupMayLaunchOtherKernels) {
  const cv::Mat image = pattern(3, 5);
  auto source = upload(queue_, image);
  auto destination = TextureHolder::Make(queue_, source->get_desc());
  NestedLaunchKernel kernel(queue_, "kernel_lumivane_pass", source, destination, true);
  kernel.process();
  cv::Mat mirrored;
  // Flip code 1 mirrors left to right, matching FlipMode::horizontal. The destination must stay
  // unmirrored while the auxiliary texture is mirrored.
  cv::flip(image, mirrored, 1);
  EXPECT_EQ(test::max_difference(download(destination), image), 0.0);
  EXPECT_EQ(test::max_difference(download(kernel.get_auxiliary()), mirrored), 0.0);
}

}  // namespace
}  // namespace lumivane
