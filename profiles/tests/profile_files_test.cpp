#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <exiv2/properties.hpp>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/profile_files.hpp"
#include "kill_loop.hpp"
#include "nesting_cases.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane;
using test::file_exists;
using test::profile_packet;
using test::read_text;
using test::write_text;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> texts_of(const std::vector<Bytes>& payloads) {
  std::vector<std::string> texts;
  for (const Bytes& payload : payloads) texts.push_back(text_of(payload));
  return texts;
}

/// The names in a folder that are not a cache set's own files.
std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

/// Replaces a file the way downloads do: a new file renamed over the old one.
void replace_text(const std::string& path, const std::string& text) {
  write_text(path + ".new", text);
  std::filesystem::rename(path + ".new", path);
}

/// `text` (a JSON object) with a first member "extra" whose value nests `depth` arrays deep.
std::string with_nested_member(const std::string& text, std::size_t depth) {
  const std::string value = depth == 0 ? "0" : nesting_test::json_arrays(depth);
  return "{\"extra\":" + value + "," + text.substr(1);
}

/// Start tags of generated XML, which holds no comments, CDATA sections or declarations.
std::size_t start_tags(const std::string& xml) {
  std::size_t count = 0;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1))
    if (at + 1 < xml.size() && std::isalpha(static_cast<unsigned char>(xml[at + 1]))) ++count;
  return count;
}

/// The namespace of a probe packet's own property.
std::string probe_namespace(const std::string& probe) { return "http://ns.lumivane.test/" + probe + "/"; }

/// `packet` with a description of its own holding one property in the namespace of `probe`, and
/// `padding` empty descriptions beside it. The XMP toolkit learns a namespace when it reads a
/// property in it, so the namespace tells whether the toolkit read the packet.
std::string with_probe(std::string packet, const std::string& probe, std::size_t padding = 0) {
  std::string extra = "  <rdf:Description rdf:about=\"\" xmlns:" + probe + "=\"" + probe_namespace(probe) + "\"><" +
                      probe + ":seen>1</" + probe + ":seen></rdf:Description>\n";
  for (std::size_t i = 0; i < padding; ++i) extra += "  <rdf:Description rdf:about=\"\"/>\n";
  packet.insert(packet.find(" </rdf:RDF>"), extra);
  return packet;
}

bool read_by_the_toolkit(const std::string& probe) { return !Exiv2::XmpProperties::prefix(probe_namespace(probe)).empty(); }

/// A profile packet of one payload and `attributes` attributes, with its probe.
std::string padded_packet(std::size_t attributes, std::size_t padding, const std::string& probe) {
  test::Attributes list{{"nsid", "lab:film"}};
  for (std::size_t i = 1; i < attributes; ++i) list.push_back({"ns" + std::to_string(i), "v"});
  return with_probe(profile_packet("mlutAttributes", list, {"lut"}), probe, padding);
}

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

  /// Imports a packet of one payload "lut" as a profile file: the payload, or when refused the
  /// parse failure.
  void expect_read(const std::string& packet, bool accepted) {
    const std::string path = folder / "packet.mlut";
    write_text(path, packet);
    auto loaded = load_mlut_cache(path, cache, true, true);
    if (accepted) {
      ASSERT_TRUE(loaded) << loaded.error().message();
      EXPECT_EQ(texts_of(loaded->payloads), std::vector<std::string>{"lut"});
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().value(), 604);
      EXPECT_EQ(loaded.error().message(), "Lumivane error: mlut xmp file " + path + " could not be parsed");
    }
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

  // A payload the meta file does not vouch for is never served, and a forced import rewrites it.
  write_text(base + ".clut", "stale");
  EXPECT_EQ(text_of(load_clut_cache(path, cache, false)->payload), "lut");
  write_text(base + ".clut", "stale");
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
  // One payload past the cap, each payload file there and vouched for: refused all the same.
  nlohmann::json past_cap = nlohmann::json::parse(good_meta);
  past_cap["lut_count"] = kMaxMlutPayloads + 1;
  for (std::size_t i = 2; i <= kMaxMlutPayloads; ++i) {
    const std::string extra = "extra " + std::to_string(i);
    write_text(base + ".clut" + std::to_string(i), extra);
    past_cap["payload_hashes"].push_back(fnv1a_64(extra));
  }
  const Damage damages[] = {
      {"payloads_past_the_cap", past_cap.dump(), false},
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

TEST_F(ProfileFiles, PacketsNestedDeeperThanTheLimitAreRefusedUnparsed) {
  constexpr std::size_t kOwnDepth = 9;        // x:xmpmeta down to the payload items
  constexpr std::size_t kDescriptionDepth = 3;  // where the extra structure hangs
  for (const auto& c : nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    // A chain of structures below the description brings the whole packet to the case's depth.
    const std::string probe = "nested" + std::to_string(c.depth);
    std::string packet = with_probe(profile_packet("mlutAttributes", {{"nsid", "lab:film"}}, {"lut"}), probe);
    if (c.depth > kOwnDepth) {
      const std::size_t structures = c.depth - kDescriptionDepth - 1;
      std::string chain;
      for (std::size_t i = 0; i < structures; ++i) chain += "<Lumivane:deep rdf:parseType=\"Resource\">";
      chain += "<Lumivane:leaf>x</Lumivane:leaf>";
      for (std::size_t i = 0; i < structures; ++i) chain += "</Lumivane:deep>";
      packet.insert(packet.find("  </rdf:Description>"), chain);
    }
    ASSERT_NO_FATAL_FAILURE(expect_read(packet, c.accepted));
    EXPECT_EQ(read_by_the_toolkit(probe), c.accepted);
  }
}

TEST_F(ProfileFiles, PacketsWithMoreEntriesThanAnyProfileAreRefused) {
  // Far more list items, or attributes, than a profile carries: refused before they are copied.
  const std::vector<std::string> many_payloads(1100, "x");
  test::Attributes many_attributes;
  for (int i = 0; i < 1100; ++i) many_attributes.push_back({"ns" + std::to_string(i), "v"});
  const std::string lists = write_mlut("lists.mlut", many_payloads);
  const std::string attributes = write_mlut("attributes.mlut", {"lut"}, many_attributes);
  for (const std::string& path : {lists, attributes}) {
    auto loaded = load_mlut_cache(path, cache, true, true);
    ASSERT_FALSE(loaded) << path;
    EXPECT_EQ(loaded.error().value(), 604);
  }
  EXPECT_TRUE(std::filesystem::is_empty(cache));
  // A profile's own size is far inside both caps.
  const test::Attributes twenty(many_attributes.begin(), many_attributes.begin() + 20);
  EXPECT_TRUE(load_mlut_cache(write_mlut("usual.mlut", {"a", "b", "c"}, twenty), cache, true, true));
}

// The element and entry caps at their boundary. The element cap acts before the XMP toolkit
// reads the packet, the entry cap once it has: the toolkit learns a namespace when it reads a
// property in it, so the packet's own namespace tells whether it was read.
TEST_F(ProfileFiles, PacketCapsTakeTheCapAndRefuseOneMore) {
  // Entries of a packet beside its attributes: the attribute list and its item, the payload list,
  // its item and its one payload, and the probe's property.
  constexpr std::size_t kOtherEntries = 6;
  constexpr std::size_t kEntryCap = 1024;
  constexpr std::size_t kElementCap = 4096;
  const std::size_t own_elements = start_tags(padded_packet(1, 0, "probe"));
  const struct {
    const char* what;
    std::size_t attributes;
    std::size_t padding;
    bool accepted;
    bool read;
  } cases[] = {
      {"entries at the cap", kEntryCap - kOtherEntries, 0, true, true},
      {"one entry more", kEntryCap - kOtherEntries + 1, 0, false, true},
      {"elements at the cap", 1, kElementCap - own_elements, true, true},
      {"one element more", 1, kElementCap - own_elements + 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string probe = "probe" + std::to_string(c.attributes + c.padding);
    const std::string packet = padded_packet(c.attributes, c.padding, probe);
    if (c.padding) {
      ASSERT_EQ(start_tags(packet), kElementCap + (c.accepted ? 0 : 1));
    }
    ASSERT_NO_FATAL_FAILURE(expect_read(packet, c.accepted));
    EXPECT_EQ(read_by_the_toolkit(probe), c.read);
  }
}

TEST_F(ProfileFiles, CacheMetaNestedDeeperThanTheLimitIsTreatedAsDamaged) {
  const std::string path = write_mlut("f.mlut", {"negative", "print"});
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  ASSERT_TRUE(load_mlut_cache(path, cache, false, true));
  const std::string good_meta = read_text(base + ".meta");
  for (const auto& c : nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    const std::string nested = with_nested_member(good_meta, c.depth - 1);  // the meta object is one level
    write_text(base + ".meta", nested);
    auto loaded = load_mlut_cache(path, cache, false, true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(texts_of(loaded->payloads), (std::vector<std::string>{"negative", "print"}));
    // Served from the cache as it stands, or imported again, which rewrites the meta file.
    ASSERT_EQ(read_text(base + ".meta"), c.accepted ? nested : good_meta);
  }
}

TEST_F(ProfileFiles, CachedAttributesAreHeldToTheEntryCap) {
  const std::string path = write_mlut("f.mlut", {"negative", "print"});
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  ASSERT_TRUE(load_mlut_cache(path, cache, false, true));
  const std::string good_meta = read_text(base + ".meta");
  for (const std::size_t entries : {std::size_t{1024}, std::size_t{1025}}) {
    SCOPED_TRACE(entries);
    nlohmann::json meta = nlohmann::json::parse(good_meta);
    meta["meta"] = nlohmann::json::array();
    for (std::size_t i = 0; i < entries; ++i)
      meta["meta"].push_back({{"key", "Xmp.Lumivane.a" + std::to_string(i)}, {"type_id", 0}, {"value", "v"}});
    write_text(base + ".meta", meta.dump());
    auto loaded = load_mlut_cache(path, cache, false, true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Served from the cache at the cap; one entry more and the profile file is imported again.
    const bool served = entries <= 1024;
    ASSERT_EQ(read_text(base + ".meta") == meta.dump(), served);
    if (!served) {
      EXPECT_EQ(read_text(base + ".meta"), good_meta);
    }
    EXPECT_EQ(loaded->meta.size() == entries, served);
  }
}

TEST_F(ProfileFiles, CacheSetsOfTwoVersionsAreNeverMixedNorOutdated) {
  const std::vector<std::string> first = {"first negative", "first print", "first expand"};
  const std::vector<std::string> second = {"other negative", "other print", "other expand"};
  const std::string path = write_mlut("f.mlut", first);
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  const std::vector<std::string> names = {".meta", ".clut0", ".clut1", ".clut2"};
  const auto snapshot = [&] {
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(read_text(base + name));
    return files;
  };
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  const std::vector<std::string> first_set = snapshot();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  replace_text(path, profile_packet("mlutAttributes", {{"nsid", "lab:film"}}, second));
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  const std::vector<std::string> second_set = snapshot();

  // Each case: which files of the cache set hold the first version (true) instead of the second,
  // as a writer killed part way through leaves them. The profile file holds the second version.
  const std::vector<std::vector<bool>> mixes = {
      {true, true, true, true},     // a whole set made from the file before it was replaced
      {true, false, true, true},    // the first payload of the new version written, then killed
      {true, false, false, false},  // every payload written, the meta file not yet
      {false, false, false, true},  // a concurrent writer of the old version replaced one payload
      {false, true, false, false},
  };
  for (const auto& mix : mixes) {
    for (std::size_t i = 0; i < names.size(); ++i) write_text(base + names[i], mix[i] ? first_set[i] : second_set[i]);
    auto loaded = load_mlut_cache(path, cache, false, true);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(texts_of(loaded->payloads), second);
    EXPECT_EQ(snapshot(), second_set);
  }
}

// Imports killed at random moments of their writes while the profile file alternates between two
// versions: every later read gives the version the file holds, killed writers' temporaries do not
// pile up, and enough kills caught the cache set part way from one version to the other.
// scripts/check-cache-kill-loop runs this with LUMIVANE_KILL_LOOP_ITERATIONS=200.
TEST_F(ProfileFiles, ImportsKilledMidWriteLeaveNoMixedCacheAndNoStaleTemporaries) {
  const int rounds = kill_loop::rounds(30);
  // Equal sizes, so only the file's times and node tell the versions apart.
  const auto version = [](char fill) {
    return std::vector<std::string>{std::string(300000, fill), std::string(200000, fill), std::string(100000, fill)};
  };
  const std::vector<std::string> versions[2] = {version('a'), version('b')};
  const std::string packets[2] = {profile_packet("mlutAttributes", {{"nsid", "lab:film"}}, versions[0]),
                                  profile_packet("mlutAttributes", {{"nsid", "lab:film"}}, versions[1])};
  const std::string path = folder / "f.mlut";
  const std::string base = cache + "/mlut_" + std::to_string(fnv1a_64(path));
  const auto is_temporary = [](std::string_view name) { return name.find(".tmp") != std::string_view::npos; };
  kill_loop::CreationWatch writes(cache, is_temporary);
  kill_loop::Aim aim(std::chrono::milliseconds(5), rounds / 2);
  // A whole set of the version the first round does not hold, for that round to replace.
  replace_text(path, packets[1]);
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  int mixed = 0;
  for (int i = 0; aim.more(i, rounds); ++i) {
    const int current = i % 2;
    replace_text(path, packets[current]);
    const auto before = temporaries_in(cache);
    writes.forget();
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (;;) (void)load_mlut_cache(path, cache, true, true);
    }
    const bool began = writes.wait();
    if (began) std::this_thread::sleep_for(aim.next_delay());
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(began) << "iteration " << i << ": the import never wrote";
    // Where the kill caught the cache set: wholly the version the file held before, wholly the
    // current one, or part way (payloads of both versions, current payloads under the old meta
    // file, or a temporary of this writer left behind while the set was not yet current).
    std::string fills;
    for (int n = 0; n < 3; ++n) fills += read_text(base + ".clut" + std::to_string(n)).substr(0, 1);
    const bool payloads_mixed = fills.find_first_not_of(fills[0]) != std::string::npos;
    if (payloads_mixed) ++mixed;
    const bool meta_current = nlohmann::json::parse(read_text(base + ".meta"))["payload_hashes"][0] ==
                              fnv1a_64(versions[current][0]);
    const bool wholly_current = !payloads_mixed && fills[0] == versions[current][0][0] && meta_current;
    const bool wholly_old = !payloads_mixed && fills[0] != versions[current][0][0] && !meta_current;
    // The writer first removes what earlier killed writers left; a name not there before is its.
    const auto after = temporaries_in(cache);
    const bool temporary_left = std::any_of(after.begin(), after.end(), [&](const std::string& name) {
      return std::find(before.begin(), before.end(), name) == before.end();
    });
    aim.landed(!wholly_current && (temporary_left || !wholly_old));

    auto loaded = load_mlut_cache(path, cache, false, true);
    ASSERT_TRUE(loaded) << "iteration " << i << ": " << loaded.error().message();
    ASSERT_EQ(texts_of(loaded->payloads), versions[current]) << "iteration " << i;
    // At most what the last killed writer left: every write first removes what dead ones did.
    EXPECT_LE(temporaries_in(cache).size(), 4u) << "iteration " << i;
  }
  ASSERT_TRUE(load_mlut_cache(path, cache, true, true));
  EXPECT_TRUE(temporaries_in(cache).empty());
  aim.expect_enough("cache imports");
  std::printf("of %d kills, %d caught the cache set part way, %d of them with payloads of both versions\n",
              aim.kills(), aim.inside(), mixed);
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
