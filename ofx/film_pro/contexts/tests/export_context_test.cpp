/*
 * Checks ExportContext from two sides: the export options it puts into the State for a render, and
 * the external LUT generator it launches. For the launch tests a shell script stands in the bundle
 * where the generator executable belongs and writes what it received into the bundle folder. The
 * tests read those files back as soon as open_lut_generator returns, so the call has to wait for
 * the script to finish. Failures are observed through the messages collected by the fake effect.
 * The last tests call the preset file functions directly, without a tool.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/export_context.hpp>
#include <lumivane/profiles/user.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumivane::ofx::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. Callers that parse the result as JSON
// then fail with a parse exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty lines are kept as empty strings. The script prints an empty argument as an empty line, so
// the arguments keep their positions when read back.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fresh folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lumivane-contexts-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
    // non-const string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ExportContext, LutSizeAndInputTransformReachTheStateAtTheRender) {
  auto tool = make_tool<ExportContext>();
  // The size choice starts at its first entry, although the default State asks for 33 points.
  State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(s.export_options.options.resolution, 0);
  EXPECT_TRUE(s.export_options.enabled.camera_profile);

  tool.fake().set_int("sizeSelector", 1);
  tool.fake().set_bool("exportDisableInputTransform", true);
  // Starting from a new State instead of s means the 1 and the cleared flag can come only from the
  // two parameters.
  s = tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(s.export_options.options.resolution, 1);
  EXPECT_FALSE(s.export_options.enabled.camera_profile);

  // s still carries camera_profile = false from the previous update, so a true result shows that
  // unticking the box writes the flag instead of leaving the received value.
  tool.fake().set_bool("exportDisableInputTransform", false);
  EXPECT_TRUE(tool.context->update_state(s, render_at(0)).export_options.enabled.camera_profile);
}

TEST(ExportContext, UpdateWritesNothingElse) {
  auto tool = make_tool<ExportContext>();
  tool.fake().params.remove("exportDisableInputTransform");
  tool.fake().params.remove("sizeSelector");
  tool.refetch();
  State received;
  // With both parameters gone, camera_profile has to come back as it was received. The resolution
  // is different: it is received as 1 and still written as 0.
  received.export_options.enabled.camera_profile = false;
  received.export_options.enabled.grain = true;
  received.export_options.options.resolution = 1;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.export_options.options.resolution, 0);
  EXPECT_FALSE(s.export_options.enabled.camera_profile);
  EXPECT_TRUE(s.export_options.enabled.grain);
}

// A bundle whose LUT generator records its command line, its QT_SCALE_FACTOR and the preset it
// was handed, then exits with PELLINORE_EXIT.
class LutGenerator : public ::testing::Test {
 protected:
  // QT_SCALE_FACTOR is cleared first, so the value the script records can only have been set for
  // the launch.
  void SetUp() override {
    install_fake_host();
    ::unsetenv("QT_SCALE_FACTOR");
    auto created = platform::User::create("com.lumivane.contexts_test", 0);
    // A fatal failure here stops the set-up before the dereference below, and gtest then skips the
    // test body.
    ASSERT_TRUE(created.has_value());
    user = *created;
    fs::create_directories(bundle() / "Contents/apps");
    std::ofstream script(generator());
    // $0 lies in Contents/apps, so two levels up is the bundle root, where the tests look for the
    // recordings. The preset has to be copied during the run because the tool deletes it
    // afterwards; prev remembers the previous argument, so the one following --profile-state-file
    // is the file copied.
    script << "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/../..\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.txt\"\n"
              "printf '%s' \"$QT_SCALE_FACTOR\" > \"$out/scale.txt\"\n"
              "prev=\"\"\n"
              "for a in \"$@\"; do\n"
              "  if [ \"$prev\" = \"--profile-state-file\" ]; then cp \"$a\" \"$out/preset.json\"; fi\n"
              "  prev=\"$a\"\n"
              "done\n"
              "exit ${PELLINORE_EXIT:-0}\n";
    // Closing flushes the whole script to disk before a test launches it. A file still open for
    // writing may also be refused for execution.
    script.close();
    ::chmod(generator().c_str(), 0755);
    setup.installation_path = bundle().string();
    setup.gpu_library_path = "";
    // The trailing slash matters, since the preset path is this string followed directly by the
    // file name. The folder itself is not created here.
    setup.preset_folder = (folder.path() / "presets").string() + "/";
  }
  // The variable belongs to the test process, so without this an exit code of 3 would carry over
  // into later tests.
  void TearDown() override { ::unsetenv("PELLINORE_EXIT"); }

  fs::path bundle() const { return folder.path() / "Selvanta.ofx.bundle"; }
  fs::path generator() const { return bundle() / "Contents/apps/Pellinore"; }
  // A preset folder that was never created counts as empty.
  std::vector<std::string> presets_left() const {
    std::vector<std::string> names;
    if (fs::exists(setup.preset_folder))
      for (const auto& entry : fs::directory_iterator(setup.preset_folder)) names.push_back(entry.path().string());
    return names;
  }

  TempFolder folder;
  std::shared_ptr<platform::User> user;
  LutGeneratorSetup setup;
};

TEST_F(LutGenerator, RunsTheGeneratorWithTheStatePresetAndDeletesItAfterwards) {
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, user);
  State current;
  current.export_options.options.resolution = 0;
  current.print_options.exposure = 0.5f;
  tool.context->open_lut_generator(current, setup);

  EXPECT_TRUE(tool.fake().messages.empty());
  const auto args = read_lines(bundle() / "args.txt");
  // Stops the test before args[9] is read from a shorter list. The preset is the tenth argument,
  // after four option and value pairs and --profile-state-file.
  ASSERT_EQ(args.size(), 11u);
  const std::string preset = args[9];
  EXPECT_EQ(args, (std::vector<std::string>{"-c", "com.lumivane.contexts_test", "--title", "Lumivane LUT Generator",
                                            "--gpu-lib-path", "", "--installation-path", bundle().string(),
                                            "--profile-state-file", preset, "--scale-mode-off"}));
  EXPECT_EQ(preset.rfind(setup.preset_folder + "com.lumivane.contexts_test_", 0), 0u) << preset;
  EXPECT_EQ(fs::path(preset).extension(), ".lvpreset");
  EXPECT_FALSE(fs::exists(preset));
  EXPECT_TRUE(presets_left().empty());

  // The preset itself is gone by now, so the copy made by the script is parsed.
  const auto json = nlohmann::json::parse(read_text(bundle() / "preset.json"));
  // "options.resolution" is a single key containing a dot, not a path through two objects.
  EXPECT_EQ(json.at("state").at("export_options").at("options.resolution"), 0);
  EXPECT_FLOAT_EQ(json.at("state").at("print_options").at("exposure").get<float>(), 0.5f);

  // The scale factor is the generator's alone.
  EXPECT_EQ(read_text(bundle() / "scale.txt"), "1");
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
}

TEST_F(LutGenerator, ContainerWithoutProfileStoragesStillExports) {
  auto holder = platform::UserHolder::create("com.lumivane.contexts_holder", 0);
  ASSERT_TRUE(holder.has_value());
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, *holder);
  State current;
  // The id has to arrive in the preset unchanged, although this container has no profile storages.
  current.film.profile.id = "lab:film";
  tool.context->open_lut_generator(current, setup);
  EXPECT_TRUE(tool.fake().messages.empty());
  EXPECT_EQ(read_lines(bundle() / "args.txt").at(1), "com.lumivane.contexts_holder");
  const auto json = nlohmann::json::parse(read_text(bundle() / "preset.json"));
  EXPECT_EQ(json.at("state").at("film").at("profile").at("id"), "lab:film");
}

TEST_F(LutGenerator, PresetGoesToTheTemporaryFolderWhenNoneIsGiven) {
  const char* old = std::getenv("TMPDIR");
  // Copied because a later setenv may invalidate the pointer from getenv. After that, old serves
  // only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  setup.preset_folder.clear();
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, user);
  tool.context->open_lut_generator(State{}, setup);
  // Restored before the checks, since at(9) throws on a short argument list and would leave TMPDIR
  // naming a folder that is about to be removed.
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_TRUE(tool.fake().messages.empty());
  const std::string preset = read_lines(bundle() / "args.txt").at(9);
  EXPECT_EQ(fs::path(preset).parent_path(), folder.path());
  EXPECT_FALSE(fs::exists(preset));
}

TEST_F(LutGenerator, MissingExecutableIsReportedWithItsPathAndStartsNothing) {
  fs::remove(generator());
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, user);
  tool.context->open_lut_generator(State{}, setup);
  ASSERT_EQ(tool.fake().messages.size(), 1u);
  const FakeMessage& m = tool.fake().messages[0];
  EXPECT_EQ(m.type, kOfxMessageError);
  // The same string is sent as message id and as text.
  EXPECT_EQ(m.id, m.text);
  EXPECT_EQ(m.text, "LUT Generator: " + Error(kNotFound, "").message() + " \n\nLumivane installation path: " +
                        generator().string() + " \n\n");
  EXPECT_TRUE(presets_left().empty());
}

TEST_F(LutGenerator, MissingUserContainerIsReported) {
  // Made without a user, while the generator script is in place, so the container is the one thing
  // lacking. The absent args.txt shows that the script never ran.
  auto tool = make_tool<ExportContext>();
  tool.context->open_lut_generator(State{}, setup);
  ASSERT_EQ(tool.fake().messages.size(), 1u);
  EXPECT_EQ(tool.fake().messages[0].text,
            "LUT Generator: user container error \n\nLumivane installation path: " + generator().string() + " \n\n");
  EXPECT_FALSE(fs::exists(bundle() / "args.txt"));
}

TEST_F(LutGenerator, FailedRunIsReportedAndItsPresetDeleted) {
  ::setenv("PELLINORE_EXIT", "3", 1);
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, user);
  tool.context->open_lut_generator(State{}, setup);
  ASSERT_EQ(tool.fake().messages.size(), 1u);
  EXPECT_EQ(tool.fake().messages[0].text.rfind("LUT Generator: ", 0), 0u);
  EXPECT_NE(tool.fake().messages[0].text.find("Lumivane installation path: " + generator().string()),
            std::string::npos);
  // The copy proves that the preset existed during the run, so its absence below means it was
  // deleted, not that it was never written.
  EXPECT_TRUE(fs::exists(bundle() / "preset.json"));
  EXPECT_TRUE(presets_left().empty());
}

TEST_F(LutGenerator, GeneratorThatCannotStartStillHasItsPresetDeleted) {
  ::chmod(generator().c_str(), 0644);  // readable, so accepted, but not executable
  auto tool = make_tool<ExportContext>(kShippedToolsMask, kShippedDefaultEnabledMask, user);
  tool.context->open_lut_generator(State{}, setup);
  ASSERT_EQ(tool.fake().messages.size(), 1u);
  EXPECT_TRUE(presets_left().empty());
}

TEST(PresetFile, ExportsOfTheSameSecondGetTheirOwnFiles) {
  TempFolder folder;
  const std::string dir = folder.path().string() + "/";
  const std::string first = create_preset_file(dir, "com.lumivane.film_pro.v7", 1700000000);
  // Folder, name and second are all equal to the first call, so the name is already taken and a
  // counter goes in before the extension: _1700000000 becomes _1700000000_1.
  const std::string second = create_preset_file(dir, "com.lumivane.film_pro.v7", 1700000000);
  EXPECT_EQ(first, dir + "com.lumivane.film_pro.v7_1700000000.lvpreset");
  EXPECT_EQ(second, dir + "com.lumivane.film_pro.v7_1700000000_1.lvpreset");
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  // Mode 0600: group and others get no access to the preset.
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A folder that cannot hold the file still names it, for the generator to report.
  EXPECT_EQ(create_preset_file(dir + "missing/", "c", 5), dir + "missing/c_5.lvpreset");
}

TEST(PresetFile, DefaultFolderIsTheTemporaryFolder) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(default_preset_folder(), "/var/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(default_preset_folder(), "/tmp/");
  // If TMPDIR was unset at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace lumivane::ofx::testing
