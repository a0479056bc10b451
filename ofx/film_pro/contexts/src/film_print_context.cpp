/*
 * Provides the print stage and the colour head: declares their controls according to the tool
 * mask, keeps the print profile menu in step with the user's storage, and writes both into the
 * State. update_print_profiles copies the process-wide media list into media_ and fills the menu
 * from that copy, where changed_param later looks up the chosen id. While the gang switch is on,
 * changed_param also passes an edit of one colour filter on to the other two. On a render,
 * update_state reads the sliders and switches first and resolves the chosen profile after them.
 */
#include <lumivane/ofx/contexts/film_print_context.hpp>

#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/profiles/film_storage.hpp>
#include <lumivane/profiles/resolvers.hpp>
#include <lumivane/profiles/user.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kProfileList = "printProfileList";
constexpr const char* kDownloadButton = "printDownloadButton";
constexpr const char* kProfileHash = "printProfileHash";
constexpr const char* kFilmEmulation = "printCorrectionFilmEmulation";
constexpr const char* kPrintEnabled = "printCorrectionEnabled";
constexpr const char* kGang = "colorHeadGang";
constexpr const char* kHeadEnabled = "colorHeadEnabled";
constexpr const char* kYellow = "slideColorHeadYellow";
constexpr const char* kMagenta = "slideColorHeadMagenta";
constexpr const char* kCyan = "slideColorHeadCyan";
constexpr const char* kPrintGroup = "printCorrectionGroup";
constexpr const char* kHeadGroup = "colorHeadGroup";

// Its default and range are constants: the State's target white has no bounds of its own.
const std::array<SliderSpec, 1> kTargetWhite{{
    {"printIndexISO", "Target White", "Target White", 0.01,
     [](State& s) { return SliderField{&s.print_options.print_media.iso_index, -2.0f, 2.0f}; }},
}};

// Exposure has its bounds written here, -3 to 3; the other rows get their State field through
// slider_field.
const std::array<SliderSpec, 4> kPrintSliders{{
    {"printCorrectionExposure", "Exposure (Ev)", "Apply film positive slide Exposure correction", 0.01,
     [](State& s) { return SliderField{&s.print_options.exposure, -3.0f, 3.0f}; }},
    {"printCorrectionContrast", "Tonal Contrast", "Apply film positive slide Contrast correction", 1,
     [](State& s) { return slider_field(s.print_options.tonal_contrast); }},
    {"printCorrectionColorDensity", "Color Density", "Apply film positive slide Color Density correction", 1,
     [](State& s) { return slider_field(s.print_options.color_density); }},
    {"printCorrectionSaturation", "Saturation", "Apply film saturation correction", 1,
     [](State& s) { return slider_field(s.print_options.saturation); }},
}};

// The colour head's sliders in describe order; the gang switch stands between the filters and
// the tones.
constexpr std::size_t kFilterCount = 3;
// The order is relied on elsewhere: changed_param takes yellow, magenta and cyan from positions 0,
// 1 and 2, and describe cuts the table after kFilterCount rows.
const std::array<SliderSpec, 8> kHeadSliders{{
    {kYellow, "Yellow - Blue", "Apply Yellow Filter", 1,
     [](State& s) { return slider_field(s.print_options.color_head.yellow); }},
    {kMagenta, "Magenta - Green", "Apply Magenta Filter", 1,
     [](State& s) { return slider_field(s.print_options.color_head.magenta); }},
    {kCyan, "Cyan - Red", "Apply Cyan Filter", 1, [](State& s) { return slider_field(s.print_options.color_head.cyan); }},
    {"colorHeadShadowsHue", "Shadows Tone", "Shadow Tone", 1,
     [](State& s) { return slider_field(s.print_options.toning.shadows); }},
    {"colorHeadMidtonesHue", "Midtones Tone", "Midtones Tone", 1,
     [](State& s) { return slider_field(s.print_options.toning.midtones); }},
    {"colorHeadHighlightsHue", "Highlights Tone", "Highlight Tone", 1,
     [](State& s) { return slider_field(s.print_options.toning.highlights); }},
    {"colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure", 1,
     [](State& s) { return slider_field(s.print_options.color_head.preserve_exposure); }},
    {"colorHeadImpact", "Impact", "CH Impact", 1,
     [](State& s) { return slider_field(s.print_options.color_head.blending.opacity); }},
}};

// Gives null both for an absent user and for a container that is not a platform::User. The pointer
// does not own the object, so it must not outlive the shared pointer it came from.
platform::User* storages_of(const std::shared_ptr<UserContainer>& user) {
  return dynamic_cast<platform::User*>(user.get());
}

// A missing switch reads as off.
bool current(const std::unique_ptr<support::BooleanParam>& param) { return param && param->value(); }

}  // namespace

FilmPrintContext::FilmPrintContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                   std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      profile_list_(fetch_param<support::StrChoiceParam>(effect, kProfileList)),
      download_button_(fetch_param<support::PushButtonParam>(effect, kDownloadButton)),
      target_white_(effect, kTargetWhite),
      print_sliders_(effect, kPrintSliders),
      film_emulation_(fetch_param<support::BooleanParam>(effect, kFilmEmulation)),
      print_enabled_(fetch_param<support::BooleanParam>(effect, kPrintEnabled)),
      head_sliders_(effect, kHeadSliders),
      head_enabled_(fetch_param<support::BooleanParam>(effect, kHeadEnabled)),
      gang_(fetch_param<support::BooleanParam>(effect, kGang)) {
  if (effect) update_print_profiles();
}

void FilmPrintContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                support::Context) {
  const State& defaults = default_state();
  const std::uint32_t mask = tools_mask();
  // Either bit declares the group, so that film breath finds the print parameters even in a build
  // without the print tool.
  if (mask & (kPrintBit | kFilmBreathBit)) {
    auto group = define_tool_group(desc, kPrintGroup, "Print", "Print Options", std::nullopt);
    // Film breath alone still needs the print stage, but not its controls.
    if (!(mask & kPrintBit)) group.set_secret(true);
    // Without this bit the group has its sliders and switches but no profile menu, download button
    // or target white; update_print_profiles then has no menu to fill.
    if (mask & kPrintMediaBit) {
      define_filled_str_choice_param(desc, kProfileList, "Profile", "Choose Print Profile", page, group);
      auto button = desc.define_push_button_param(kDownloadButton);
      button.set_label("Download Profiles");
      // Hidden until update_print_profiles finds that no stored profile could be added.
      button.set_secret(true);
      button.set_parent(group);
      if (page) page->add_child(button);
      define_sliders(desc, page, group, kTargetWhite, defaults);
      // Declared for projects that carry it; nothing reads or writes it.
      auto hash = desc.define_int_param(kProfileHash);
      hash.set_label("Current Print Hash");
      hash.set_animates(false);
      hash.set_evaluate_on_change(true);
      hash.set_default(0);
      hash.set_secret(true);
      hash.set_parent(group);
    }
    define_sliders(desc, page, group, kPrintSliders, defaults);
    define_switch_param(desc, kFilmEmulation, "Analogue Range Limiter", page, group,
                        defaults.print_options.print_film_emulation);
    // The default-enabled mask is not consulted: print runs unless switched off.
    define_switch_param(desc, kPrintEnabled, "Enabled", page, group, defaults.print_options.enabled);
  }
  if (mask & (kColorHeadBit | kFilmBreathBit)) {
    auto group = define_tool_group(desc, kHeadGroup, {"Color Head", "YMC CH", "Color Head"}, "YMC Color Head", false);
    if (!(mask & kColorHeadBit)) group.set_secret(true);
    // With eight rows and a filter count of 3, the first call declares three sliders and the
    // second, after the gang switch, the remaining five.
    const std::span<const SliderSpec> sliders(kHeadSliders);
    define_sliders(desc, page, group, sliders.first(kFilterCount), defaults);
    define_switch_param(desc, kGang, {"Gang", "Gang", "Gang Filters"}, page, group,
                        defaults.print_options.color_head.colors_gang);
    define_sliders(desc, page, group, sliders.subspan(kFilterCount), defaults);
    // No animation flag: the host's default applies to this switch.
    auto enabled = desc.define_boolean_param(kHeadEnabled);
    enabled.set_labels("Enabled", "Enabled", "Enable Color Head");
    enabled.set_default(
        enabled_by_default(default_enabled_mask(), kColorHeadBit, defaults.print_options.color_head.enabled));
    enabled.set_evaluate_on_change(true);
    enabled.set_parent(group);
    if (page) page->add_child(enabled);
  }
}

// Rebuilds the shared media list from the user's stored profiles, copies it, and refills the menu
// while trying to keep the current choice. Without the menu or the storages it returns before
// changing anything.
void FilmPrintContext::update_print_profiles() {
  if (!profile_list_) return;
  platform::User* user = storages_of(this->user());
  if (!user) return;
  bool none_added = true;
  if (platform::print::ProfileStorage* storage = user->get_print_storage()) {
    Error failure;
    const std::vector<std::string> ids = storage->get_profiles(&failure);
    report("print profile list", failure);
    // Without stored profiles the process-wide list stays as another instance may have left it.
    if (!ids.empty()) {
      // Starts from a newly made list rather than from the shared one, so repeated calls do not
      // append the same profiles again.
      std::vector<platform::print::PrintMediaItem> items = platform::print::make_print_media_list();
      for (const std::string& id : ids) {
        auto info = storage->get_profile(id);
        // A profile that cannot be read is left out. If that happens to all of them, none_added
        // stays true and the download button is shown.
        if (!info) continue;
        platform::print::append_print_media(items, *info);
        none_added = false;
      }
      // The shared list is replaced in one step once it is complete, not extended entry by entry.
      platform::print::print_media_list().assign(std::move(items));
    }
  }
  // This instance keeps its own copy, so its menu and media_ still agree after another instance
  // replaces the shared list.
  media_ = platform::print::print_media_list().snapshot();
  if (download_button_) download_button_->set_secret(!none_added);

  // Read before the options are cleared, because a menu without entries may no longer give back
  // the old choice.
  const std::string chosen = profile_list_->value();
  clear_options(*profile_list_);
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < media_.size(); ++i) {
    append_option(*profile_list_, media_[i].id, media_[i].caption);
    if (media_[i].id == chosen) {
      // Set again because the menu was emptied and refilled around the value.
      profile_list_->set_value(chosen);
      selected = i;
    }
  }
  auto* target_white = target_white_[0];
  // Switched off first, so that an empty media list leaves it disabled.
  if (target_white) target_white->set_enabled(false);
  if (media_.empty()) return;
  set_default(*profile_list_, media_.front().id);
  // The former choice is no longer on offer, so the first medium takes its place: with "b" chosen
  // and only "a" and "c" listed, the menu moves to "a".
  if (!selected) {
    profile_list_->set_value(media_.front().id);
    selected = 0;
  }
  // By now selected holds an index, either the match or 0, so it can be dereferenced.
  if (target_white) target_white->set_enabled(media_[*selected].iso_index_enabled);
}

State FilmPrintContext::profiles_updated(State state, const support::InstanceChangedArgs& args,
                                         const std::string& name) {
  update_print_profiles();
  return EffectContext::profiles_updated(std::move(state), args, name);
}

// Callers pass the filters other than the edited one; null handles are skipped.
void FilmPrintContext::set_filters(double value, std::initializer_list<support::DoubleParam*> filters) const {
  for (support::DoubleParam* filter : filters)
    if (filter) filter->set_value(value);
}

State FilmPrintContext::changed_param(State state, const support::InstanceChangedArgs& args,
                                      const std::string& name) {
  // set_filters writes to sibling controls. Were the resulting notices handled as well, each write
  // would start another round of copying.
  if (args.reason != support::ChangeReason::user_edit) return EffectContext::changed_param(std::move(state), args, name);
  auto* yellow = head_sliders_[0];
  auto* magenta = head_sliders_[1];
  auto* cyan = head_sliders_[2];
  const bool gang = current(gang_);
  // This is the moment the gang is switched on: all three filters go back to their defaults, so
  // ganged editing does not start from old separate settings.
  if (gang && name == kGang) {
    const auto& head = default_state().print_options.color_head;
    if (yellow) yellow->set_value(head.yellow.value);
    if (magenta) magenta->set_value(head.magenta.value);
    if (cyan) cyan->set_value(head.cyan.value);
  } else if (gang && name == kYellow && yellow) {
    // Takes the value at the time of the edit: moving yellow to 12 sets magenta and cyan to 12.
    set_filters(yellow->value_at(args.time), {magenta, cyan});
  } else if (gang && name == kMagenta && magenta) {
    set_filters(magenta->value_at(args.time), {yellow, cyan});
  } else if (gang && name == kCyan && cyan) {
    set_filters(cyan->value_at(args.time), {yellow, magenta});
  } else if (name == kProfileList && profile_list_) {
    const std::string id = profile_list_->value();
    // Searches this instance's copy, which is what the menu was filled from. An id that is not
    // there leaves target white as it is.
    for (const auto& medium : media_) {
      if (medium.id != id) continue;
      if (auto* target_white = target_white_[0]) {
        target_white->set_enabled(medium.iso_index_enabled);
        // A stored print profile starts from its own white.
        if (medium.iso_index_enabled) target_white->set_value(default_state().print_options.print_media.iso_index);
      }
      break;
    }
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmPrintContext::update_state(State state, const support::RenderArguments& args) {
  target_white_.read_into(state, args.time);
  print_sliders_.read_into(state, args.time);
  head_sliders_.read_into(state, args.time);
  states::Print& print = state.print_options;
  print.print_film_emulation = current(film_emulation_);
  print.enabled = current(print_enabled_);
  // One switch for the colour head and its split toning.
  print.color_head.enabled = print.toning.enabled = current(head_enabled_);
  // Without the switch the State keeps its incoming gang flag.
  if (gang_) print.color_head.colors_gang = gang_->value();
  // Both the menu and the storages are needed; if either is missing, this step does not touch the
  // print medium in the State.
  if (profile_list_)
    if (platform::User* user = storages_of(this->user())) {
      const std::string chosen = profile_list_->value();
      // set_print_media receives the State to fill, and its result is passed on for the report.
      // The call does the real work of this line, so it has to stay even if the reporting changes.
      report(chosen_profile_topic("print"), unavailable_profile("print", chosen, set_print_media(state, chosen, *user)));
    }
  return EffectContext::update_state(std::move(state), args);
}

State FilmPrintContext::disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // The controls are switched off as well as the State, because update_state would otherwise turn
  // the tools on again from the controls.
  if (print_enabled_) print_enabled_->set_value(false);
  if (head_enabled_) head_enabled_->set_value(false);
  state.print_options.enabled = false;
  // One control stands for both the colour head and the toning, so both flags are cleared
  // together, as update_state sets them together.
  state.print_options.color_head.enabled = false;
  state.print_options.toning.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

}  // namespace lumivane::ofx
