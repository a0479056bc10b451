// A project saved and reopened in the strict host, with and without the string-valued choice:
// every parameter is set away from its default, the profile lists change before the project is
// reopened, and the reopened instance holds the same values, makes the same State and renders the
// same pixels. The profile stores are this test's own.
#include "plugin_host.hpp"
#include "support/test_support.hpp"
#include "profile_store_fixture.hpp"

#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/profiles/sqlite.hpp>
#include <lumivane/profiles/user.hpp>
#include <lumivane/state/serialization.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;
using lumivane::State;
using lumivane::ofx::testing::PluginHost;
using lumivane::ofx::testing::published_profile;
using lumivane::ofx::testing::store_profile;
using lumivane::ofx::testing::TempUser;

// The plug-in's factory; it keeps the instances it made, whose States the test reads.
class KeepingFactory : public lumivane::ofx::Factory {
 public:
  KeepingFactory()
      : Factory(lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName, lumivane::ofx::kPluginDescription,
                lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}
  std::unique_ptr<support::ImageEffect> create_instance(OfxImageEffectHandle handle, support::Context) override {
    auto made = std::make_unique<lumivane::ofx::Plugin>(handle, user());
    last = made.get();
    return made;
  }
  lumivane::ofx::Plugin* last = nullptr;
};

std::string json_of(const State& state) {
  std::ostringstream out;
  {
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("state", state));
  }
  return out.str();
}

// A render whose chosen film profile is no longer stored fails with a message naming it.
void expect_failed_without(host::Instance& instance, const host::FrameBuffer& source, const std::string& profile) {
  host::FrameBuffer out;
  EXPECT_TRUE(instance.render(source, out, {}));
  bool named = false;
  for (const auto& message : instance.take_messages())
    named |= message.text.find("The film profile " + profile + " is not available") != std::string::npos;
  EXPECT_TRUE(named);
}

enum class Store { film, print };

class ProjectRoundTripTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (const char* id : {"f-a", "f-b", "f-c"}) store(Store::film, id);
    for (const char* id : {"print:a", "print:b"}) store(Store::print, id);
    host::HostOptions options;
    options.strict = true;
    options.string_choice = GetParam();
    selvanta.emplace(options);
    ASSERT_TRUE(selvanta->use_factory(factory));
    ASSERT_TRUE(selvanta->create(original));
    original_state = factory.last;
  }
  void TearDown() override {
    original.reset();
    selvanta.reset();
  }

  void store(Store which, const std::string& id) {
    store_profile(*temp.user, which == Store::print, published_profile(id, "Profile " + id),
                  lumivane::test::usable_profile_packet("mlutAttributes", {{"nsid", id}}));
  }
  void remove(Store which, const std::string& id) {
    auto* storage = which == Store::film ? temp.user->get_film_storage() : temp.user->get_print_storage();
    lumivane::sqlite::Connection db(storage->get_database_path(), lumivane::sqlite::Connection::Mode::read_write_create);
    db.prepare("DELETE FROM profiles WHERE id = ?").bind_all(id).run();
  }

  // The chosen option's id, whichever kind of choice the host has.
  std::string chosen(host::Instance& instance, const std::string& name) {
    const host::Param& p = *instance.param(name);
    return p.type == kOfxParamTypeStrChoice ? p.text : instance.param(name + "Id")->text;
  }
  // The label of the option the choice shows.
  std::string shown(host::Instance& instance, const std::string& name) {
    const host::Param& p = *instance.param(name);
    const auto labels = p.props.get_strings(kOfxParamPropChoiceOption);
    const auto ids = p.props.get_strings(kOfxParamPropChoiceEnum);
    const std::size_t at = p.type == kOfxParamTypeStrChoice ? std::size_t(std::find(ids.begin(), ids.end(), p.text) - ids.begin())
                                                            : std::size_t(p.numbers.at(0));
    return at < labels.size() ? labels[at] : std::string("(none)");
  }
  void choose(host::Instance& instance, const std::string& name, const std::string& id) {
    host::Param& p = *instance.param(name);
    if (p.type == kOfxParamTypeStrChoice) {
      ASSERT_FALSE(instance.set_param(name, id)) << name;
      return;
    }
    const auto labels = p.props.get_strings(kOfxParamPropChoiceOption);
    for (std::size_t i = 0; i < labels.size() && chosen(instance, name) != id; ++i)
      ASSERT_FALSE(instance.set_param(name, std::to_string(i))) << name;
    ASSERT_EQ(chosen(instance, name), id) << name;
  }

  // Every parameter a user can set takes a value other than its default: the next option of a
  // choice, the other state of a switch, a value inside a slider's range.
  void away_from_defaults(host::Instance& instance) {
    for (const auto& param : instance.effect().params.params) {
      host::Param& p = *param;
      const std::string& type = p.type;
      const auto& props = p.props;
      if (props.get_int(kOfxParamPropSecret).value_or(0) || !props.get_int(kOfxParamPropEnabled).value_or(1)) continue;
      std::string value;
      if (type == kOfxParamTypeBoolean) {
        value = p.numbers.at(0) != 0 ? "false" : "true";
      } else if (type == kOfxParamTypeChoice) {
        const int count = props.dimension(kOfxParamPropChoiceOption);
        if (count < 2) continue;
        value = std::to_string((static_cast<int>(p.numbers.at(0)) + 1) % count);
      } else if (type == kOfxParamTypeStrChoice) {
        const auto ids = props.get_strings(kOfxParamPropChoiceEnum);
        if (ids.size() < 2) continue;
        const auto at = std::find(ids.begin(), ids.end(), p.text);
        value = at == ids.end() || at + 1 == ids.end() ? ids.front() : *(at + 1);
      } else if (type == kOfxParamTypeDouble || type == kOfxParamTypeInteger) {
        const double min = props.get_double(kOfxParamPropMin).value_or(props.get_int(kOfxParamPropMin).value_or(0));
        const double max = props.get_double(kOfxParamPropMax).value_or(props.get_int(kOfxParamPropMax).value_or(1));
        double v = min + 0.3 * (max - min);
        if (type == kOfxParamTypeInteger) v = std::round(v);
        if (v == p.numbers.at(0)) v = type == kOfxParamTypeInteger ? std::round(min + 0.6 * (max - min)) : min + 0.6 * (max - min);
        value = std::to_string(v);
      } else if (type == kOfxParamTypeDouble2D) {
        value = "0.25,-0.4";
      } else {
        continue;
      }
      EXPECT_FALSE(instance.set_param(p.name, value)) << p.name << "=" << value;
    }
  }

  TempUser temp{lumivane::ofx::kPluginIdentifier};
  KeepingFactory factory;
  std::optional<PluginHost> selvanta;
  std::unique_ptr<host::Instance> original;
  lumivane::ofx::Plugin* original_state = nullptr;
};

TEST_P(ProjectRoundTripTest, AReopenedProjectHoldsTheSameValuesStateAndPixelsByIdAfterTheListsChanged) {
  host::Instance& a = *original;
  away_from_defaults(a);
  choose(a, "profileList", "f-b");
  choose(a, "printProfileList", "print:b");
  const host::FrameBuffer source = host::make_test_chart(96, 54);
  lumivane::ofx::testing::render(a, source);

  // Options come and go before the project is reopened; "f-b" and "print:b" move in their lists.
  remove(Store::film, "f-a");
  store(Store::film, "f-0");
  remove(Store::print, "print:a");
  const std::string project = temp.path("project.txt");
  ASSERT_FALSE(a.save_project(project));
  std::unique_ptr<host::Instance> reopened;
  ASSERT_TRUE(selvanta->create(reopened, project));
  host::Instance& b = *reopened;
  lumivane::ofx::Plugin* b_state = factory.last;
  lumivane::ofx::testing::render(b, source);

  for (const auto& param : a.effect().params.params) {
    if (!param->props.get_int(kOfxParamPropPersistant).value_or(0)) continue;
    EXPECT_EQ(b.param(param->name)->numbers, param->numbers) << param->name;
    EXPECT_EQ(b.param(param->name)->text, param->text) << param->name;
  }
  for (const char* list : {"profileList", "printProfileList"}) EXPECT_EQ(chosen(b, list), chosen(a, list)) << list;
  // Every choice shows the same option, though some stand elsewhere in their lists now.
  for (const auto& param : a.effect().params.params) {
    if (param->type != kOfxParamTypeStrChoice && !a.param(param->name + "Id")) continue;
    EXPECT_EQ(shown(b, param->name), shown(a, param->name)) << param->name;
  }
  EXPECT_EQ(shown(b, "profileList"), "Profile f-b");
  {
    std::lock_guard lock_a(original_state->lock());
    std::lock_guard lock_b(b_state->lock());
    EXPECT_EQ(json_of(b_state->base_state()), json_of(original_state->base_state()));
  }

  // The same pixels, once the tools that vary from render to render by design are off in both.
  for (host::Instance* instance : {&a, &b})
    for (const char* random : {"filmBreathEnabled", "gateWeaveEnabled", "filmDamageEnabled", "overscanEnabled"})
      EXPECT_FALSE(instance->set_param(random, "false")) << random;
  EXPECT_EQ(lumivane::ofx::testing::render(b, source).bytes, lumivane::ofx::testing::render(a, source).bytes);
}

TEST_P(ProjectRoundTripTest, AProfileNoLongerStoredKeepsTheFallbackItHadBefore) {
  host::Instance& a = *original;
  choose(a, "profileList", "f-b");
  choose(a, "printProfileList", "print:b");
  const std::string project = temp.path("project.txt");
  ASSERT_FALSE(a.save_project(project));
  remove(Store::film, "f-b");
  remove(Store::print, "print:b");
  std::unique_ptr<host::Instance> reopened;
  ASSERT_TRUE(selvanta->create(reopened, project));
  // The film choice keeps the id, which no option has any more; the print choice falls back to
  // the first medium.
  EXPECT_EQ(chosen(*reopened, "profileList"), "f-b");
  EXPECT_EQ(chosen(*reopened, "printProfileList"), "linear");
  expect_failed_without(*reopened, host::make_test_chart(32, 18), "f-b");
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProjectRoundTripTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "StringChoice" : "IndexChoice"; });

}  // namespace
