/*
 * Checks how the list of print media is put together: built-in entries first, then stored profiles
 * slotted in before the last built-in one, and bundle entries only when their file is there. Most
 * tests work on local vectors through the free functions. The last one goes through the list
 * shared by the process, which `rebuild` fills from a print storage and `snapshot` reads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/film_storage.hpp"
#include "lumivane/profiles/print_media.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane::platform::print;

std::vector<std::string> ids(const std::vector<PrintMediaItem>& list) {
  std::vector<std::string> result;
  for (const auto& item : list) result.push_back(item.id);
  return result;
}

TEST(PrintMedia, FreshListHoldsTheBuiltInMediaWithTheirFlags) {
  const auto list = make_print_media_list();
  ASSERT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  for (const auto& item : list) {
    // The hash is derived from the id, so changing a built-in id changes its hash too.
    EXPECT_EQ(item.hash, lumivane::fnv1a_64(item.id));
    EXPECT_TRUE(item.builtin);
    EXPECT_TRUE(item.file.empty());
  }
  EXPECT_TRUE(list[0].normalize);
  EXPECT_FALSE(list[0].compensate_paper);
  EXPECT_TRUE(list[1].compensate_paper);
  EXPECT_TRUE(list[1].cineon_print_space);
  EXPECT_EQ(list[2].caption, "Kodak Endura Glossy Paper");
}

TEST(PrintMedia, StoredProfilesGoBeforeTheLastBuiltInMedium) {
  auto list = make_print_media_list();
  // Each insertion goes directly before the last entry, so A and then B keep their order while the
  // paper medium stays at the end.
  append_print_media(list, lumivane::test::film_record("A", 1, "/LUTs/print/a.mlut"));
  append_print_media(list, lumivane::test::film_record("B", 1, "/LUTs/print/b.mlut"));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "A", "B", "kodak:endura-glossy:paper"}));
  const PrintMediaItem& a = list[2];
  EXPECT_EQ(a.file, "/LUTs/print/a.mlut");
  EXPECT_EQ(a.caption, "Caption A");
  EXPECT_FALSE(a.builtin);
  EXPECT_TRUE(a.compensate_paper);
  EXPECT_FALSE(a.normalize);
  EXPECT_TRUE(a.iso_index_enabled);
  EXPECT_TRUE(a.in_user_folder);

  // Despite its name this resets the list: the five entries become the three built-in ones, and A
  // and B are gone.
  append_builtin_print_media(list);
  EXPECT_EQ(list.size(), 3u);

  // An empty list has no last entry to insert before, so the profile simply becomes the only one.
  std::vector<PrintMediaItem> empty;
  append_print_media(empty, lumivane::test::film_record("A", 1));
  EXPECT_EQ(ids(empty), std::vector<std::string>{"A"});
}

TEST(PrintMedia, BundleMediaNeedTheirFile) {
  lumivane::test::TempFolder bundle;
  lumivane::test::write_text(bundle / "present.mlut", "x");
  const PrintMediaItem entries[] = {
      {"present", "Present", "present.mlut", 0, false, false, false, false, false, false},
      {"absent", "Absent", "absent.mlut", 0, false, false, false, false, false, false},
      {"fileless", "File-less", "", 0, false, false, false, false, false, false},
  };
  std::vector<PrintMediaItem> list;
  // File names are resolved against the bundle folder, and the kept entry carries the full path.
  // An entry naming a file that does not exist is dropped, while one naming no file has nothing to
  // check and stays.
  append_print_media_entries(list, entries, bundle.path());
  ASSERT_EQ(ids(list), (std::vector<std::string>{"present", "fileless"}));
  EXPECT_EQ(list[0].file, bundle / "present.mlut");
}

TEST(PrintMedia, ProcessListIsRebuiltFromThePrintStorage) {
  lumivane::test::TempFolder user;
  std::filesystem::create_directories(user / "LUTs/print");
  lumivane::test::write_text(user / "LUTs/print/p.mlut", lumivane::test::profile_packet("mlutAttributes", {}, {"x"}));
  ProfileStorage storage(user.path(), false);
  ASSERT_FALSE(storage.update_profile_locked(lumivane::test::film_record("paper", 1, "/LUTs/print/p.mlut"), false));

  PrintMediaList& list = print_media_list();
  list.rebuild(storage);
  EXPECT_EQ(ids(list.snapshot()),
            (std::vector<std::string>{"linear", "cineon:film-log", "paper", "kodak:endura-glossy:paper"}));
  // The list outlives this test, so the built-in media are put back for whatever runs later in the
  // same process.
  list.assign(make_print_media_list());
  EXPECT_EQ(list.snapshot().size(), 3u);
}

}  // namespace
