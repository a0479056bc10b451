/*
 * Checks which profile files a stage accepts for a given category and what a refusal says. The
 * parameterized cases each write a packet to a temporary folder, run check_profile_file on it and
 * compare the outcome with the expected refusal text. The first plain test needs no file and hands
 * assembled profile data to check_usable; the second covers a path with no file and a file that
 * holds no packet. Throughout, an Error that converts to false means the profile is usable.
 */
#include "lumivane/profiles/profile_needs.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace lumivane {
namespace {

struct UsabilityCase {
  const char* name;
  ProfileCategory category;
  const char* attributes_struct;  // empty: a packet without attributes
  std::vector<std::string> luts;
  const char* refusal;  // null: usable
};

// GoogleTest finds this overload by argument lookup and prints a failing case by its name; without
// it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const UsabilityCase& c) { return out << c.name; }

const std::string kLut = test::square_lut_png(2);
const std::string kBigLut = test::square_lut_png(4);

class ProfileUsability : public ::testing::TestWithParam<UsabilityCase> {};

TEST_P(ProfileUsability, TheStageGetsOnlyAFileItCanUse) {
  const UsabilityCase& c = GetParam();
  test::TempFolder folder;
  const std::string path = folder / "profile";
  test::Attributes attributes;
  // An empty attributes_struct leaves this map empty, yet the packet still needs a struct name, so
  // "clutAttributes" is passed in its place.
  if (*c.attributes_struct) attributes = {{"nsid", "lab:p"}};
  test::write_text(path, test::profile_packet(*c.attributes_struct ? c.attributes_struct : "clutAttributes",
                                              attributes, c.luts));
  const Error checked = check_profile_file(path, c.category);
  if (!c.refusal) {
    EXPECT_FALSE(checked) << checked.message();
    return;
  }
  EXPECT_EQ(checked.value(), kNotSupportedFormat);
  EXPECT_NE(checked.message().find(path), std::string::npos) << checked.message();
  EXPECT_NE(checked.message().find(std::string("as a ") + profile_needs(c.category).name + " profile"),
            std::string::npos)
      << checked.message();
  EXPECT_NE(checked.message().find(c.refusal), std::string::npos) << checked.message();
}

// The mismatched kinds fix which reason is given: "camera file as film" holds one LUT where film
// looks up three, yet the text expected is about the kind, not the count. LUT numbers in the
// messages count from 1, so a bad second payload is reported as LUT 2.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileUsability,
    ::testing::Values(
        UsabilityCase{"camera", ProfileCategory::camera, "clutAttributes", {kBigLut}, nullptr},
        UsabilityCase{"film", ProfileCategory::film, "mlutAttributes", {kLut, kBigLut, kLut}, nullptr},
        UsabilityCase{"print", ProfileCategory::print, "mlutAttributes", {kLut, kLut, kLut}, nullptr},
        UsabilityCase{"film file as camera", ProfileCategory::camera, "mlutAttributes", {kLut, kLut, kLut},
                      "it holds a film or print profile"},
        UsabilityCase{"camera file as film", ProfileCategory::film, "clutAttributes", {kLut},
                      "it holds a camera profile"},
        UsabilityCase{"camera file as print", ProfileCategory::print, "clutAttributes", {kLut},
                      "it holds a camera profile"},
        UsabilityCase{"no attributes", ProfileCategory::film, "", {kLut, kLut, kLut},
                      "it carries no profile attributes"},
        UsabilityCase{"empty film", ProfileCategory::film, "mlutAttributes", {}, "it holds 0 LUTs where the stage looks up 3"},
        UsabilityCase{"two LUTs", ProfileCategory::film, "mlutAttributes", {kLut, kLut},
                      "it holds 2 LUTs where the stage looks up 3"},
        UsabilityCase{"empty camera", ProfileCategory::camera, "clutAttributes", {},
                      "it holds 0 LUTs where the stage looks up 1"},
        UsabilityCase{"no image", ProfileCategory::film, "mlutAttributes", {kLut, "LUT of two", kLut},
                      "LUT 2: The image is in no format"},
        UsabilityCase{"cut image", ProfileCategory::camera, "clutAttributes", {kLut.substr(0, 20)},
                      "LUT 1: The PNG image's header is cut short"},
        UsabilityCase{"not square", ProfileCategory::film, "mlutAttributes", {kLut, kLut, test::with_declared_side(kLut, 100)},
                      "LUT 3 is an image of 100 x 100 pixels, not a square LUT image"},
        UsabilityCase{"too large", ProfileCategory::camera, "clutAttributes", {test::with_declared_side(kLut, 16384)},
                      "LUT 1: LUT image of 16384 x 16384 pixels is too large"}),
    [](const auto& info) {
      // GoogleTest names may hold only letters, digits and underscores, so "film file as camera"
      // becomes film_file_as_camera. Case names that differ only in other characters would
      // collide. The cast is needed because std::isalnum is undefined for negative char values.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(ProfileUsability, ACacheSetShortOfAPayloadFileIsRefused) {
  // A cache set whose third payload file is gone reads back with an empty third payload.
  MlutProfileData data{"/profiles/p.mlut", "/cache", {}, {}};
  data.meta.set(std::string(kMlutAttributePrefix) + "nsid", Exiv2::XmpTextValue("lab:p"));
  data.payloads = {Bytes(kLut.begin(), kLut.end()), Bytes(kLut.begin(), kLut.end()), Bytes{}};
  const Error checked = check_usable(data, ProfileCategory::print);
  EXPECT_EQ(checked.value(), kNotSupportedFormat);
  EXPECT_NE(checked.message().find("/profiles/p.mlut cannot serve as a print profile: LUT 3: The image is empty"),
            std::string::npos)
      << checked.message();
  // With a copy of the first payload in third place the same data passes, which shows that the
  // empty payload was the only objection.
  data.payloads.back() = data.payloads.front();
  EXPECT_FALSE(check_usable(data, ProfileCategory::print));
}

TEST(ProfileUsability, AFileThatIsNoProfileIsRefusedToo) {
  test::TempFolder folder;
  EXPECT_EQ(check_profile_file(folder / "absent.mlut", ProfileCategory::film).value(), kNotFound);
  // An error page served with status 200.
  test::write_text(folder / "page.clut", "<html>Service unavailable</html>");
  const Error page = check_profile_file(folder / "page.clut", ProfileCategory::camera);
  // Only failure and the file's name in the message are required here; the error code is left
  // open.
  EXPECT_TRUE(page);
  EXPECT_NE(page.message().find("page.clut"), std::string::npos) << page.message();
}

}  // namespace
}  // namespace lumivane
