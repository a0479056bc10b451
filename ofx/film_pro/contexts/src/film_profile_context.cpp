/*
 * Links the host's film profile list, push/pull slider and developer controls to the State that
 * rendering uses. describe declares the controls, and the constructor fetches them under the same
 * names and fills the list from the user's film storage. At render time update_state goes the
 * other way, copying control values into the State and looking up the chosen profile there. The
 * list is filled again when profiles_updated runs, and the default id found while filling it is
 * what changed_param later puts back as the list's default. Controls and user storage can both be
 * absent, so code that uses them tests for null first.
 */
#include <lumivane/ofx/contexts/film_profile_context.hpp>

#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/profiles/resolvers.hpp>
#include <lumivane/profiles/user.hpp>
#include <lumivane/state/settings.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "profilesGroup";
constexpr const char* kDeveloperGroup = "developerGroup";
constexpr const char* kDownload = "filmDownloadButton";
constexpr const char* kProfileList = "profileList";
constexpr const char* kPushPull = "indexISO";
constexpr const char* kEnabled = "profileEnabled";
constexpr const char* kDeveloperEnabled = "developerEnabled";
constexpr const char* kUpdateProfiles = "update_profiles";
constexpr const char* kListTopic = "film profile list";

// The list's stand-in for "nothing downloaded yet" and an unset value name no stored profile.
bool is_profile_choice(const std::string& id) { return !id.empty() && id != kUpdateProfiles; }

// The float 0.1 as the developer's sliders have always stepped.
constexpr double kDeveloperStep = static_cast<double>(0.1f);

// In declaration order.
const std::array<SliderSpec, 4> kDeveloper{{
    {"developerContrastGain", "Contrast Boost", "Contrast Boost", kDeveloperStep,
     [](State& s) { return slider_field(s.input.developer.contrast); }},
    {"developerContrastBase", "Gamma Correction", "Gamma Correction", kDeveloperStep,
     [](State& s) { return slider_field(s.input.developer.midtone_point); }},
    {"developerContrastColor", "Color Separation", "Color Separation", kDeveloperStep,
     [](State& s) { return slider_field(s.input.developer.color_contrast); }},
    {"developerColorBoost", "Color Boost", "Color Boost", kDeveloperStep,
     [](State& s) { return slider_field(s.input.developer.color_boost); }},
}};

// The result is null for an empty pointer as well as for a container that is not a platform::User,
// so callers have to test it before asking for a storage.
platform::User* storages_of(const std::shared_ptr<UserContainer>& user) {
  return dynamic_cast<platform::User*>(user.get());
}

}  // namespace

FilmProfileContext::FilmProfileContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                       std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      download_(fetch_param<support::PushButtonParam>(effect, kDownload)),
      profile_list_(fetch_param<support::StrChoiceParam>(effect, kProfileList)),
      push_pull_(fetch_param<support::DoubleParam>(effect, kPushPull)),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)),
      developer_(effect, kDeveloper),
      developer_enabled_(fetch_param<support::BooleanParam>(effect, kDeveloperEnabled)) {
  // This has to come after the handles are fetched, since it works on profile_list_ and download_.
  // There is no event to take a time from here, so the list's value is read at time 0.
  update_profile_list(0.0);
}

void FilmProfileContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                  support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, kGroup, "Film", "Lumivane Film Profiles", std::nullopt);
  define_filled_str_choice_param(desc, kProfileList, "Profile", "Choose Film Profile", page, group);
  auto download = desc.define_push_button_param(kDownload);
  download.set_label("Download Profiles");
  download.set_parent(group);
  // The button starts hidden. update_profile_list shows it while the store lists no profiles and
  // hides it again once there are some.
  download.set_secret(true);
  if (page) page->add_child(download);
  // The correction runs from -2 to 2 in steps of 0.01 and starts at the default State's iso_index,
  // the same field update_state writes.
  define_double_param(desc, kPushPull, "Push/Pull (Ev)", "Apply Film Pull/Push Correction", page, &group,
                      defaults.film.iso_index, -2.0, 2.0, 0.01, true);
  define_switch_param(desc, kEnabled, "Enabled", nullptr, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.film.enabled));
  // Without the developer bit the developer group, its sliders and its switch are not declared at
  // all, which is one reason developer_enabled_ is tested before each use.
  if ((tools_mask() & kDeveloperBit) == 0) return;

  auto developer =
      define_tool_group(desc, kDeveloperGroup, {"Film Developer", "Developer", "Film Developer Preparation"},
                        "Film Developer Preparation", false);
  define_sliders(desc, page, developer, kDeveloper, defaults);
  define_switch_param(desc, kDeveloperEnabled, "Enabled", nullptr, developer,
                      enabled_by_default(default_enabled_mask(), kDeveloperBit, defaults.input.developer.enabled));
}

// Switches both tools off twice over: in the host's parameters, so that later renders read them as
// off, and in the State passed along, so that it agrees with them at once.
State FilmProfileContext::disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  if (enabled_) enabled_->set_value(false);
  if (developer_enabled_) developer_enabled_->set_value(false);
  state.film.enabled = false;
  state.input.developer.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State FilmProfileContext::changed_param(State state, const support::InstanceChangedArgs& args,
                                        const std::string& name) {
  // The choice reaches the State at the next render.
  if (profile_list_ && name == kProfileList) {
    // A profile applies to the whole clip, so a new choice drops the list's keys; otherwise
    // update_state could read a different id at another frame.
    delete_all_keys(*profile_list_);
    // The id stays empty until update_profile_list has found the default profile in the store, and
    // an empty id must not replace the list's default.
    if (!default_profile_id_.empty()) set_default(*profile_list_, default_profile_id_);
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmProfileContext::profiles_updated(State state, const support::InstanceChangedArgs& args,
                                           const std::string& name) {
  // The options are rebuilt before the base class handles the event. The event's own time decides
  // which value of the list counts as the current choice.
  update_profile_list(args.time);
  return EffectContext::profiles_updated(std::move(state), args, name);
}

// Reads the parameters at the render's time and hands the State on to the base class. A missing
// control leaves its field as it came in, so a context without developer controls does not disturb
// the developer settings.
State FilmProfileContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  if (profile_list_) {
    // A value no stored profile has ("update_profiles", empty) leaves the reference as the failed
    // lookup leaves it; the film stage then finds no file.
    if (platform::User* user = storages_of(this->user())) {
      // With nothing downloaded the value is "update_profiles": the lookup is still made, but
      // is_profile_choice is false and the report gets an empty Error instead of naming an
      // unavailable profile.
      const std::string chosen = profile_list_->value_at(t);
      const Error found = set_film_profile(state, chosen, *user);
      report(chosen_profile_topic("film"),
             is_profile_choice(chosen) ? unavailable_profile("film", chosen, found) : Error{});
    }
  }
  if (enabled_) state.film.enabled = enabled_->value_at(t);
  if (push_pull_) state.film.iso_index = static_cast<float>(push_pull_->value_at(t));
  developer_.read_into(state, t);
  if (developer_enabled_) state.input.developer.enabled = developer_enabled_->value_at(t);
  return EffectContext::update_state(std::move(state), args);
}

// Rebuilds the options from the store and then settles the current choice. It ends in one of two
// states: a disabled list with a single placeholder and a visible download button, or an enabled
// list of profiles and a hidden button.
void FilmProfileContext::update_profile_list(double time) {
  platform::User* user = storages_of(this->user());
  if (!profile_list_ || !user) return;
  platform::film::ProfileStorage& store = *user->get_film_storage();
  Error failure;
  const std::vector<std::string> ids = store.get_profiles(&failure);
  report(kListTopic, failure);

  // A failed read that returns no ids ends here too, so the user sees the placeholder while the
  // failure itself goes out through report.
  if (ids.empty()) {
    clear_options(*profile_list_);
    append_option(*profile_list_, kUpdateProfiles, "Update Profiles");
    set_hint(*profile_list_, "Check updates to download profiles");
    set_default(*profile_list_, kUpdateProfiles);
    // The one option left is not a profile, so there is nothing to choose until a later rebuild
    // finds some and enables the list again.
    profile_list_->set_enabled(false);
    if (download_) download_->set_secret(false);
    return;
  }

  // The first successful lookup is kept for the life of the object. If the store lacks the default
  // profile now, the id stays empty and the next rebuild tries again.
  if (default_profile_id_.empty()) {
    if (auto profile = store.get_profile(default_film_profile_id, -1)) default_profile_id_ = profile->id;
  }
  // Clearing first keeps a repeated rebuild from adding the same profiles twice.
  clear_options(*profile_list_);
  set_default(*profile_list_, default_profile_id_);
  // An id whose profile cannot be fetched gets no option, so the list can be shorter than ids.
  for (const std::string& id : ids)
    if (auto profile = store.get_profile(id, -1)) append_option(*profile_list_, profile->id, profile->caption);
  profile_list_->set_enabled(true);

  // An empty value, as when nothing was chosen yet, falls back to the default profile.
  std::string chosen = profile_list_->value_at(time);
  if (chosen.empty()) chosen = default_profile_id_;
  // A choice the store no longer holds stays the parameter's value, matching no option.
  if (auto profile = store.get_profile(chosen, -1); profile && store.get_ordered_index(profile->id) >= 0) {
    // Keys go before the value is set, so that one choice holds for the whole clip. With profile A
    // keyed at frame 0 and B at frame 50, a rebuild at time 50 reads B, removes both keys and
    // leaves B everywhere.
    delete_all_keys(*profile_list_);
    profile_list_->set_value(profile->id);
  }
  if (download_) download_->set_secret(true);
}

}  // namespace lumivane::ofx
