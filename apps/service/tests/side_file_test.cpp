/*
 * Checks the side file kept next to a profile, which holds the MD5 of the profile's bytes as
 * lower-case hex. Writing takes the digest of the file as it is now, and matching compares that
 * text with the profile's present content, so a change to either one breaks the match.
 */
#include "lumivane/service/side_file.hpp"

#include <gtest/gtest.h>

#include "support/stand_in_service.hpp"

namespace lumivane::network {
namespace {

using namespace service_test;

TEST(SideFile, MatchesOnlyTheExactDigestText) {
  TempFolder folder;
  const std::string profile = folder.path() + "/1.mlut";
  write_file(profile, "abc");
  EXPECT_EQ(*file_md5_hex(profile), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(side_file_matches(profile));  // no side file yet

  ASSERT_FALSE(write_side_file(profile));
  EXPECT_EQ(read_file(side_file_path(profile)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(side_file_matches(profile));

  // A trailing newline, upper-case digits, the digest of other bytes and an empty file are each
  // refused: the text is compared as it stands, without trimming or case folding.
  const std::string refused[] = {"900150983cd24fb0d6963f7d28e17f72\n", "900150983CD24FB0D6963F7D28E17F72",
                                 "d41d8cd98f00b204e9800998ecf8427e", ""};
  for (const auto& text : refused) {
    write_file(side_file_path(profile), text);
    EXPECT_FALSE(side_file_matches(profile)) << text;
  }
  // A changed profile file no longer matches the digest written for it.
  ASSERT_FALSE(write_side_file(profile));
  write_file(profile, "abd");
  EXPECT_FALSE(side_file_matches(profile));

  EXPECT_EQ(file_md5_hex(folder.path() + "/missing.mlut").error().value(), kNotFound);
  // A returned error converts to true, so this expects a failure: there is no profile to take a
  // digest of.
  EXPECT_TRUE(write_side_file(folder.path() + "/missing.mlut"));
}

}  // namespace
}  // namespace lumivane::network
