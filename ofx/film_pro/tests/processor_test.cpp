// The render processor in process: the real factory's describe with an
// instance whose State is switched off, driven through the command-line host
// from host memory (a queue of the device pool) and from the host's own queue.
#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/processor.hpp>
#include <lumivane/ofx_host/host.hpp>
#include <lumivane/profiles/profile_luts.hpp>
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;
using lumivane::State;

// Renders like the plug-in's instance, but with the whole chain switched off.
class DisabledStateInstance : public lumivane::ofx::Interaction {
 public:
  DisabledStateInstance(OfxImageEffectHandle handle, std::shared_ptr<lumivane::ofx::UserContainer> user)
      : Interaction(handle, std::move(user), lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}

  // Works on a copy of the current State, so the parameters keep their values and only this render
  // sees the chain switched off.
  void render(const support::RenderArguments& args) override {
    State state = current_state();
    state.enabled = false;
    // An exception becomes an error message and goes no further, so the host sees the render
    // return normally. The test with the unconnected source relies on this: it expects one message
    // from a render that did not fail.
    try {
      lumivane::ofx::Processor processor(*this, state);
      processor.setup(lumivane::ofx::fetch_source(source_clip(), args), source_clip(), output_clip(), args);
      processor.process();
    } catch (const std::exception& e) {
      send_message(support::MessageType::error, e.what(), e.what());
    }
  }
};

class DisabledStateFactory : public lumivane::ofx::Factory {
 public:
  DisabledStateFactory()
      : Factory(lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName, lumivane::ofx::kPluginDescription,
                lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}
  // Only the instance is replaced. The description stays the shipped one, so the host sees the
  // real parameters and clips.
  std::unique_ptr<support::ImageEffect> create_instance(OfxImageEffectHandle handle, support::Context) override {
    return std::make_unique<DisabledStateInstance>(handle, user());
  }
};

class ProcessorTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofx_host.use_factory(factory));
    ASSERT_TRUE(ofx_host.create(instance));
    source.allocate(9, 4, 4, true);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        // Red goes below zero, green above one and blue down to 1e-6, so clamping or rounding
        // anywhere on the way shows up in the comparisons.
        float* p = source.pixel(x, y);
        p[0] = 0.1234567f * x - 0.2f, p[1] = 1.0001f + 3.3f * y, p[2] = 1e-6f * (x + 1), p[3] = 0.3f + 0.1f * y;
      }
  }
  // Host memory, and in the lenient host also the host's own queue with images or buffers.
  std::vector<host::GpuMode> modes(std::initializer_list<host::GpuMode> gpu) const {
    // Host memory comes first and is used in both hosts. The modes passed in are added only when
    // the parameter is false, the lenient host.
    std::vector<host::GpuMode> all{host::GpuMode::host_memory};
    if (!GetParam()) all.insert(all.end(), gpu);
    return all;
  }

  lumivane::ofx::testing::PluginHost ofx_host{lumivane::ofx::testing::host_options(GetParam())};
  DisabledStateFactory factory;
  std::unique_ptr<host::Instance> instance;
  host::FrameBuffer source;
};

host::RenderOptions in_mode(host::GpuMode mode) {
  host::RenderOptions options;
  options.mode = mode;
  return options;
}

TEST_P(ProcessorTest, ADisabledStatePassesTheSourceThroughAtFullPrecision) {
  // "normal" is the option for full precision. The comparison below is of raw bytes, so even a
  // change in the last bit of one channel would fail.
  ASSERT_FALSE(instance->set_param("precisionComputation", "normal"));
  for (host::GpuMode mode : modes({host::GpuMode::opencl, host::GpuMode::opencl_buffers})) {
    host::FrameBuffer out;
    ASSERT_FALSE(instance->render(source, out, in_mode(mode)));
    EXPECT_TRUE(instance->take_messages().empty());
    EXPECT_EQ(out.bytes, source.bytes) << "mode " << static_cast<int>(mode);
  }
}

TEST_P(ProcessorTest, HalfPrecisionKeepsHalfFloatPrecision) {
  ASSERT_FALSE(instance->set_param("precisionComputation", "half"));
  // Only the image mode is tried beside host memory, not the buffer mode.
  for (host::GpuMode mode : modes({host::GpuMode::opencl})) {
    host::FrameBuffer out;
    ASSERT_FALSE(instance->render(source, out, in_mode(mode)));
    bool any_rounded = false;
    for (std::size_t i = 0; i < source.bytes.size() / 4; ++i) {
      const float v = reinterpret_cast<const float*>(source.bytes.data())[i];
      const float o = reinterpret_cast<const float*>(out.bytes.data())[i];
      // A half float keeps ten fraction bits, so the relative part allows one step of 1/1024. For
      // example 1.0001 rounds to 1.0, an error of 0.0001 against about 0.00098 allowed. The
      // constant covers values near 1e-6, where half floats lie a fixed 6e-8 or so apart.
      EXPECT_NEAR(o, v, std::abs(v) / 1024 + 1e-7f);
      // Without this the test would also pass if the render had ignored the option and stayed at
      // full precision.
      any_rounded |= o != v;
    }
    EXPECT_TRUE(any_rounded) << "half-float textures round some values";
  }
}

// Renders like the plug-in's instance with the film profile taken from a file the test names.
class ChosenFilmFileInstance : public lumivane::ofx::Interaction {
 public:
  ChosenFilmFileInstance(OfxImageEffectHandle handle, std::shared_ptr<lumivane::ofx::UserContainer> user)
      : Interaction(handle, std::move(user), lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}
  // Nothing is caught here, unlike in DisabledStateInstance, so an exception from the processor
  // leaves the method and can fail the frame.
  void render(const support::RenderArguments& args) override {
    State state = current_state();
    state.grain_options.enabled = false;
    state.film.include = state.film.enabled = true;
    state.film.profile.id = "chosen";
    // Emptied because film_file already holds the full path.
    state.film.profile.storage_dir_path.clear();
    state.film.profile.local_path = film_file;
    lumivane::ofx::Processor processor(*this, state);
    processor.setup(lumivane::ofx::fetch_source(source_clip(), args), source_clip(), output_clip(), args);
    processor.process();
  }
  // Static because the host has the factory make the instance, which leaves the test no way to
  // pass a name in. It is read at every render, so a new value takes effect with the next frame.
  static inline std::string film_file;
};

class ChosenFilmFileFactory : public lumivane::ofx::Factory {
 public:
  ChosenFilmFileFactory()
      : Factory(lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName, lumivane::ofx::kPluginDescription,
                lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}
  std::unique_ptr<support::ImageEffect> create_instance(OfxImageEffectHandle handle, support::Context) override {
    return std::make_unique<ChosenFilmFileInstance>(handle, user());
  }
};

TEST(ProcessorProfiles, AChosenFilmProfileThatGivesNoLutsFailsTheFrameAndIsShownOnce) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::string folder = std::filesystem::temp_directory_path() / ("lumivane-processor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Declared before the host, which keeps a pointer to it, so that it is destroyed after the host.
  ChosenFilmFileFactory factory;
  lumivane::ofx::testing::PluginHost ofx_host;
  ASSERT_TRUE(ofx_host.use_factory(factory));
  std::unique_ptr<host::Instance> instance;
  ASSERT_TRUE(ofx_host.create(instance));
  host::FrameBuffer source;
  source.allocate(6, 4, 4, true);
  // Takes the waiting messages and keeps the texts of those with the problem id. Each check
  // therefore speaks of the renders since the previous call.
  const auto problems = [&] {
    std::vector<std::string> texts;
    for (const auto& m : instance->take_messages())
      if (m.id == "lumivane.problems") texts.push_back(m.text);
    return texts;
  };

  ChosenFilmFileInstance::film_file = folder + "/absent.mlut";
  host::FrameBuffer out;
  EXPECT_TRUE(instance->render(source, out, {}));
  auto shown = problems();
  ASSERT_EQ(shown.size(), 1u);
  // rfind with start position 0 can only match at the beginning, so this tests for a prefix.
  EXPECT_EQ(shown[0].rfind("Lumivane error: The film profile chosen cannot be used: ", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("absent.mlut could not be found"), std::string::npos) << shown[0];
  // The frame fails again although the user is told nothing new: the message is held back, not the
  // error.
  EXPECT_TRUE(instance->render(source, out, {}));
  EXPECT_TRUE(problems().empty()) << "an unchanged problem is not shown again";

  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the render opens it.
  std::ofstream(folder + "/broken.mlut") << "not a profile packet";
  ChosenFilmFileInstance::film_file = folder + "/broken.mlut";
  EXPECT_TRUE(instance->render(source, out, {}));
  shown = problems();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("broken.mlut could not be parsed"), std::string::npos) << shown[0];

  // The instance goes first, then the cached profiles, then the files. The cache is reached
  // through a free function and not through the host, so it is emptied by hand to leave nothing
  // for later tests in this process.
  instance.reset();
  lumivane::film_profile_cache().clear();
  std::filesystem::remove_all(folder);
}

TEST_P(ProcessorTest, AnUnconnectedSourceEndsTheRenderWithAnError) {
  instance->effect().find_clip("Source")->props.set_int(kOfxImageClipPropConnected, 0);
  host::FrameBuffer out;
  // The render counts as successful because the instance turns the exception into a message. The
  // failure shows only in that message and in the blank output.
  ASSERT_FALSE(instance->render(source, out, {}));
  const auto messages = instance->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(out.bytes, std::vector<unsigned char>(out.bytes.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProcessorTest, ::testing::Values(false, true), lumivane::ofx::testing::host_name);

}  // namespace
