#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/profile_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane;
using test::file_exists;
using test::profile_packet;
using test::read_text;
using test::write_text;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(cache); }

  std::string write_clut(const std::string& name, const std::vector<std::string>& payloads) {
    const std::string path = folder / name;
    write_text(path, profile_packet("clutAttributes", {{"nsid", "cam:log-c"}, {"nscaption", "Log C"}}, payloads));
    return path;
  }

  std::string write_mlut(const std::string& name, const std::vector<std::string>& payloads,
                         const test::Attributes& attributes = {{"nsid", "lab:film"}}) {
    const std::string path = folder / name;
    write_text(path, profile_packet("mlutAttributes", attributes, payloads));
    return path;
  }

  test::TempFolder folder;
  std::string cache = folder / "cache";
};

TEST_F(ProfileFiles, ClutFirstLoadWritesThePairAndSecondLoadNeedsNoProfileFile) {
  const std::string path = write_clut("a.clut", {"\x89PNG square lut"});
  auto first = load_clut_cache(path, cache, false);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(text_of(first->payload), "\x89PNG square lut");
  EXPECT_EQ(first->meta.text(std::string(kClutAttributePrefix) + "nsid"), "cam:log-c");
  EXPECT_EQ(first->meta.find(clut_list_key(1)), nullptr);

  const std::string base = cache + "/clut_" + std::to_string(fnv1a_64(path));
  EXPECT_EQ(read_text(base + ".clut"), "\x89PNG square lut");
  const auto meta = nlohmann::json::parse(read_text(base + ".meta"));
  EXPECT_EQ(read_text(base + ".meta"), meta.dump());  // compact
  EXPECT_EQ(meta.at("meta").size(), first->meta.size());

  std::filesystem::remove(path);
  auto second = load_clut_cache(path, cache + "/", false);  // the same pair with a trailing '/'
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->payload, first->payload);
  ASSERT_EQ(second->meta.size(), first->meta.size());
  for (const auto& [key, value] : first->meta.entries()) {
    ASSERT_NE(second->meta.find(key), nullptr) << key;
    EXPECT_EQ(second->meta.find(key)->typeId(), Exiv2::xmpText);
    EXPECT_EQ(second->meta.text(key), value->toString());
  }
}

TEST_F(ProfileFiles, ClutPairIsRewrittenWhenMissingDamagedOrForced) {
  const std::string path = write_clut("a.clut", {"lut"});
  const std::string base = cache + "/clut_" + std::to_string(fnv1a_64(path));
  ASSERT_TRUE(load_clut_cache(path, cache, false));

  std::filesystem::remove(base + ".clut");
  ASSERT_TRUE(load_clut_cache(path, cache, false));
  EXPECT_EQ(read_text(base + ".clut"), "lut");

  for (const char* damage : {"{not json", "{\"other\": []}", "{\"meta\": [{\"key\": 1, \"value\": \"v\"}]}"}) {
    write_text(base + ".meta", damage);
    auto reloaded = load_clut_cache(path, cache, false);
    ASSERT_TRUE(reloaded) << damage;
    EXPECT_EQ(text_of(reloaded->payload), "lut");
    EXPECT_TRUE(nlohmann::json::accept(read_text(base + ".meta"))) << damage;
  }

  write_text(base + ".clut", "stale");
  EXPECT_EQ(text_of(load_clut_cache(path, cache, false)->payload), "stale");
  EXPECT_EQ(text_of(load_clut_cache(path, cache, true)->payload), "lut");
  EXPECT_EQ(read_text(base + ".clut"), "lut");
}

TEST_F(ProfileFiles, ClutWithoutCacheFolderWritesNothing) {
  const std::string path = write_clut("a.clut", {"lut"});
  ASSERT_TRUE(load_clut_cache(path, "", false));
  EXPECT_TRUE(std::filesystem::is_empty(cache));
  std::filesystem::remove(path);
  EXPECT_EQ(load_clut_cache(path, "", false).error().value(), 602);
}

TEST_F(ProfileFiles, PathSpellingsGetSeparatePairs) {
  const std::string path = write_clut("a.clut", {"lut"});
  const std::string other_spelling = folder.path() + "//a.clut";
  ASSERT_TRUE(load_clut_cache(path, cache, false));
  ASSERT_TRUE(load_clut_cache(other_spelling, cache, false));
  EXPECT_TRUE(file_exists(cache + "/clut_" + std::to_string(fnv1a_64(path)) + ".meta"));
  EXPECT_TRUE(file_exists(cache + "/clut_" + std::to_string(fnv1a_64(other_spelling)) + ".meta"));
}

TEST_F(ProfileFiles, FailuresCarryTheirCodesAndTexts) {
  const std::string bad = folder / "bad.clut";
  write_text(bad, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF");
  auto unparsable = load_clut_cache(bad, cache, false);
  ASSERT_FALSE(unparsable);
  EXPECT_EQ(unparsable.error().value(), 604);
  EXPECT_EQ(unparsable.error().message(), "Lumivane error: clut xmp file " + bad + " could not be parsed");
  EXPECT_TRUE(std::filesystem::is_empty(cache));

  auto missing = load_clut_cache(folder / "none.clut", cache, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), 602);
  EXPECT_EQ(missing.error().message(), "Lumivane error: clut xmp file " + folder / "none.clut" + " could not be opened or found");

  auto mlut = load_mlut_cache(folder / "none.mlut", cache, false, true);
  EXPECT_EQ(mlut.error().message(), "Lumivane error: mlut xmp file " + folder / "none.mlut" + " could not be opened or found");
}

TEST_F(ProfileFiles, ClutWithoutPayloadImportsEveryTime) {
  const std::string path = write_clut("a.clut", {});
  auto first = load_clut_cache(path, cache, false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->payload.empty());
  std::filesystem::remove(path);
  EXPECT_EQ(load_clut_cache(path, cache, false).error().value(), 602);
}

TEST_F(ProfileFiles, MlutPayloadsInOrderWithTheirCacheSet) {
  const std::string path = write_mlut("f.mlut", {"negative", "print", "expand", "fourth"});
  auto first = load_mlut_cache(path, cache, false, true);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->payloads.size(), 3u);
  EXPECT_EQ(text_of(first->payloads[0]), "negative");
  EXPECT_EQ(text_of(first->payloads[2]), "expand");
  EXPECT_EQ(first->meta.text(clut_list_key(4)), test::base64_encode(std::string("fourth")) + "\n");

  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  const auto meta = nlohmann::json::parse(read_text(base + ".meta"));
  EXPECT_EQ(meta.at("lut_count"), 3);
  EXPECT_EQ(read_text(base + ".clut1"), "print");
  EXPECT_FALSE(file_exists(base + ".clut3"));

  std::filesystem::remove(path);
  auto second = load_mlut_cache(path, cache, false, true);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->payloads, first->payloads);
  EXPECT_EQ(second->meta.text(clut_list_key(4)), first->meta.text(clut_list_key(4)));
}

TEST_F(ProfileFiles, DamagedMlutCacheIsImportedAgain) {
  const std::string path = write_mlut("f.mlut", {"negative", "print"});
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  ASSERT_TRUE(load_mlut_cache(path, cache, false, true));
  const std::string good_meta = read_text(base + ".meta");

  struct Damage {
    const char* name;
    std::string meta;
    bool remove_second_payload;
  };
  const Damage damages[] = {
      {"huge_lut_count", "{\"lut_count\":4000000000,\"meta\":[]}", false},
      {"zero_lut_count", "{\"lut_count\":0,\"meta\":[]}", false},
      {"negative_lut_count", "{\"lut_count\":-1,\"meta\":[]}", false},
      {"no_lut_count", "{\"meta\":[]}", false},
      {"not_json", "lut_count", false},
      {"missing_payload_file", good_meta, true},
  };
  for (const Damage& damage : damages) {
    write_text(base + ".meta", damage.meta);
    if (damage.remove_second_payload) std::filesystem::remove(base + ".clut1");
    auto reloaded = load_mlut_cache(path, cache, false, true);
    ASSERT_TRUE(reloaded) << damage.name;
    ASSERT_EQ(reloaded->payloads.size(), 2u) << damage.name;
    EXPECT_EQ(text_of(reloaded->payloads[1]), "print") << damage.name;
    EXPECT_EQ(read_text(base + ".meta"), good_meta) << damage.name;
    EXPECT_EQ(read_text(base + ".clut1"), "print") << damage.name;
  }
  // A damaged cache of a file that is gone is not trusted either.
  write_text(base + ".meta", "{\"lut_count\":9,\"meta\":[]}");
  std::filesystem::remove(path);
  EXPECT_EQ(load_mlut_cache(path, cache, false, true).error().value(), 602);
}

TEST_F(ProfileFiles, CacheWritesLeaveNoTemporaryFiles) {
  const std::string path = write_mlut("f.mlut", {"negative", "print"});
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string base = "mlut_" + std::to_string(fnv1a_64(path));
  EXPECT_EQ(names, (std::vector<std::string>{base + ".clut0", base + ".clut1", base + ".meta"}));
}

TEST_F(ProfileFiles, MlutAttributesAloneLeaveCachesUntouched) {
  const std::string path = write_mlut("f.mlut", {"a", "b", "c"},
                                      {{"nsid", "lab:film"}, {"nsexpandBlendingMode", "1"}, {"nsexpandImpact", "0.35"}});
  auto attributes = read_mlut_attributes(path);
  ASSERT_TRUE(attributes) << attributes.error().message();
  EXPECT_TRUE(attributes->payloads.empty());
  EXPECT_EQ(attributes->meta.text(clut_list_key(3)), test::base64_encode(std::string("c")) + "\n");
  EXPECT_EQ(mlut_expand_blending_mode(*attributes), 1);
  EXPECT_FLOAT_EQ(mlut_expand_impact(*attributes), 0.35f);
  EXPECT_TRUE(std::filesystem::is_empty(cache));

  auto plain = read_mlut_attributes(write_mlut("g.mlut", {"a"}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(mlut_expand_blending_mode(*plain), 0);
  EXPECT_FLOAT_EQ(mlut_expand_impact(*plain), 1.0f);
}

TEST_F(ProfileFiles, MlutWithoutPayloadsHasLutCountZeroAndImportsEveryTime) {
  const std::string path = write_mlut("f.mlut", {});
  auto first = load_mlut_cache(path, cache, false, true);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->payloads.empty());
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  EXPECT_EQ(nlohmann::json::parse(read_text(base + ".meta")).at("lut_count"), 0);
  std::filesystem::remove(path);
  EXPECT_EQ(load_mlut_cache(path, cache, false, true).error().value(), 602);
}

TEST_F(ProfileFiles, FixturePacketsAreReadableByTheExiv2Tool) {
  const std::string path = write_mlut("f.xmp", {"negative", "print"}, {{"nsid", "lab:film"}});
  const std::string command = "exiv2 -px " + path + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  EXPECT_NE(output.find("Xmp.Lumivane.mlutAttributes.undo[1]/rdf:nsid"), std::string::npos) << output;
  EXPECT_NE(output.find("Xmp.Lumivane.mlutClutList.undo[1]/rdf:clutList XmpSeq      2"), std::string::npos) << output;
}

}  // namespace
