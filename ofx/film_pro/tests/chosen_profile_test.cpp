// A profile the user chose that the chain cannot use fails the frame with a message naming it,
// whatever the cause; a profile store that cannot be read while nothing of it is chosen is only a
// message. The plug-in's own instances in the strict command-line host, with profile stores of
// the test's own.
#include "plugin_host.hpp"
#include "support/test_support.hpp"
#include "profile_store_fixture.hpp"

#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/profiles/user.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace host = lumivane::ofx_host;
namespace test = lumivane::test;
using lumivane::ofx::testing::PluginHost;
using lumivane::ofx::testing::published_profile;
using lumivane::ofx::testing::store_profile;
using lumivane::ofx::testing::TempUser;

// The outcome of one render, with its messages sorted by ChosenProfile::render into one-off errors
// and the persistent problem text.
struct Rendered {
  bool failed = false;
  std::vector<std::string> errors;    // what the render said
  std::vector<std::string> problems;  // the instance's persistent message, each time it changed

  // True only if both lists hold at least one message and every message contains the text; a
  // failure that says nothing, or says it in one place only, does not pass.
  bool all_name(const std::string& text) const {
    const auto names = [&](const std::vector<std::string>& texts) {
      // all_of is true for an empty range, so the emptiness test has to come first.
      return !texts.empty() && std::all_of(texts.begin(), texts.end(),
                                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    return names(errors) && names(problems);
  }
};

// Lets a failed expectation print the messages the render gave.
std::ostream& operator<<(std::ostream& out, const Rendered& r) {
  out << (r.failed ? "failed" : "rendered");
  for (const auto& e : r.errors) out << "\n  error: " << e;
  for (const auto& p : r.problems) out << "\n  problem: " << p;
  return out;
}

// Members are destroyed in reverse order, so the host goes before the factory and the temporary
// user store, and an instance local to a test goes before all of them.
class ChosenProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    host::HostOptions options;
    options.strict = true;
    // The host is built here rather than as a plain member because its options have to be set
    // first.
    selvanta.emplace(options);
    ASSERT_TRUE(selvanta->use_factory(factory));
  }

  // A film profile's row and, unless it is absent, its file.
  void store_film(const std::string& id, const std::optional<std::string>& file) {
    // With nullopt the row is stored without a file, which is how the first test makes
    // lab:missing.
    store_profile(*temp.user, false, published_profile(id, "Film " + id), file);
  }

  std::unique_ptr<host::Instance> instance() {
    std::unique_ptr<host::Instance> made;
    EXPECT_TRUE(selvanta->create(made));
    return made;
  }

  Rendered render(host::Instance& instance) {
    Rendered rendered;
    host::FrameBuffer out;
    // The render's result converts to true on failure, as do the results of set_param that the
    // tests check with ASSERT_FALSE.
    rendered.failed = static_cast<bool>(instance.render(source, out, {}));
    // The message id alone decides the list: lumivane.problems is the persistent message, and any
    // other id counts as an error.
    for (const auto& message : instance.take_messages())
      (message.id == "lumivane.problems" ? rendered.problems : rendered.errors).push_back(message.text);
    return rendered;
  }

  TempUser temp{lumivane::ofx::kPluginIdentifier};
  lumivane::ofx::Factory factory{lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName,
                                 lumivane::ofx::kPluginDescription, lumivane::ofx::kToolsMask,
                                 lumivane::ofx::kDefaultEnabledMask};
  std::optional<PluginHost> selvanta;
  host::FrameBuffer source = host::make_test_chart(32, 18);
};

// One instance goes through all six unusable profiles and then a good one, so a failure must
// neither hide the next cause nor stick once a usable profile is chosen.
TEST_F(ChosenProfile, AFilmProfileTheStageCannotUseFailsTheFrameNamingIt) {
  const std::string lut = test::square_lut_png(2);
  const struct {
    const char* id;
    std::optional<std::string> file;
  } causes[] = {
      {"lab:empty", test::profile_packet("mlutAttributes", {{"nsid", "lab:empty"}}, {})},
      {"lab:two", test::profile_packet("mlutAttributes", {{"nsid", "lab:two"}}, {lut, lut})},
      {"lab:camera", test::usable_profile_packet("clutAttributes", {{"nsid", "lab:camera"}})},
      {"lab:huge", test::profile_packet("mlutAttributes", {{"nsid", "lab:huge"}},
                                        {lut, test::with_declared_side(lut, 16384), lut})},
      {"lab:broken", std::string("not a profile packet")},
      {"lab:missing", std::nullopt},
  };
  // Every row is stored before the instance is made, so the instance never sees the store change.
  for (const auto& cause : causes) store_film(cause.id, cause.file);
  // Built like lab:camera except for the attributes name, mlutAttributes in place of
  // clutAttributes, so that name alone separates the accepted packet from the refused one.
  store_film("lab:good", test::usable_profile_packet("mlutAttributes", {{"nsid", "lab:good"}}));
  auto film = instance();

  for (const auto& cause : causes) {
    SCOPED_TRACE(cause.id);
    ASSERT_FALSE(film->set_param("profileList", cause.id));
    const Rendered rendered = render(*film);
    EXPECT_TRUE(rendered.failed) << rendered;
    // The id is part of the text, so a message left from the previous cause would not match.
    EXPECT_TRUE(rendered.all_name(std::string("The film profile ") + cause.id)) << rendered;
  }
  ASSERT_FALSE(film->set_param("profileList", "lab:good"));
  const Rendered good = render(*film);
  EXPECT_FALSE(good.failed) << good;
  EXPECT_TRUE(good.errors.empty()) << good;
}

TEST_F(ChosenProfile, AStoreThatCannotBeReadIsOnlyAMessageUntilSomethingOfItIsChosen) {
  store_film("lab:good", test::usable_profile_packet("mlutAttributes", {{"nsid", "lab:good"}}));
  const std::string database = temp.user->get_film_storage()->get_database_path();
  // The readable content is kept so that the second half of the test can put the same store back.
  const std::string stored = test::read_text(database);
  test::write_text(database, "not a database");
  {
    // Made while the database is unreadable, and gone at the end of this block, before the
    // database is restored.
    auto nothing_chosen = instance();
    const Rendered rendered = render(*nothing_chosen);
    EXPECT_FALSE(rendered.failed) << rendered;
    EXPECT_TRUE(rendered.errors.empty()) << rendered;
    EXPECT_FALSE(rendered.problems.empty()) << rendered;
  }

  test::write_text(database, stored);
  auto chosen = instance();
  ASSERT_FALSE(chosen->set_param("profileList", "lab:good"));
  const Rendered readable = render(*chosen);
  // An assertion, because the failure below proves something only if the same choice rendered
  // while the store was readable.
  ASSERT_FALSE(readable.failed) << readable;
  test::write_text(database, "not a database");
  // Same instance, source and choice as the render that succeeded: the earlier success must not
  // cover for a store that has since become unreadable.
  const Rendered unreadable = render(*chosen);
  EXPECT_TRUE(unreadable.failed) << unreadable;
  EXPECT_TRUE(unreadable.all_name("The film profile lab:good")) << unreadable;
}

// Nothing is stored in this test, so cam:unknown has no row to be found.
TEST_F(ChosenProfile, ACameraIdTheStoreLacksIsNamedNeverTheImageDecoder) {
  auto camera = instance();
  ASSERT_FALSE(camera->set_param("inputSource", "camera"));
  ASSERT_FALSE(camera->set_param("inputFormatId", "cam:unknown"));
  const Rendered rendered = render(*camera);
  EXPECT_TRUE(rendered.failed) << rendered;
  EXPECT_TRUE(rendered.all_name("The camera profile cam:unknown")) << rendered;
  // all_name above already demands a message in each list, so these two loops cannot pass merely
  // by having nothing to look at.
  for (const auto& text : rendered.errors) EXPECT_EQ(text.find("OpenCV"), std::string::npos) << text;
  for (const auto& text : rendered.problems) EXPECT_EQ(text.find("OpenCV"), std::string::npos) << text;
}

}  // namespace
