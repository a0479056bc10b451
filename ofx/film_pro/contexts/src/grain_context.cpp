/*
 * Supplies the film grain settings for a render, from the user's controls or from a stored preset.
 * The slider table ties each slider to its State field and is shared by describe, which declares
 * the sliders, and by the methods that read or set them. In custom mode update_state reads every
 * control; under a preset it copies the record and lets the user keep the amount and the switch.
 * apply_profile carries a preset back into the sliders and the two index choices, so that the
 * controls show what the preset holds.
 */
#include <lumivane/ofx/contexts/grain_context.hpp>

#include <array>
#include <utility>
#include <vector>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "grainGroup";
constexpr const char* kSelector = "grainProfileSelector";
constexpr const char* kEnabled = "grainEnabled";
constexpr const char* kClusterSize = "grainClusterSize";
constexpr const char* kClustered = "grainIsClustered";
constexpr const char* kFilmType = "grainResolutionType";
constexpr const char* kGenerator = "grainTypeGenerator";
// Position of the amount in kSliders; it has to move with that entry, since update_state uses it
// to find the one slider that still counts under a preset.
constexpr std::size_t kAmount = 1;

// Hands out a pointer into the State along with the limits, so a value written through the result
// lands in the State itself. The State must outlive the field.
SliderField bounded(states::BoundedValue& b) { return {&b.value, b.min, b.max}; }

// In declaration order. Only the amount is not controlled by a preset. The film resolution's
// record runs from 100 down to 0; its slider runs upwards over the same span.
const std::array<SliderSpec, 7> kSliders{{
    {"grainSizeScale", "Size", "Apply Grain Size", 0.01, [](State& s) { return slider_field(s.grain_options.scale); }},
    {"grainAmount", "Amount", "Apply Total Grain Amount", 1.0,
     [](State& s) { return bounded(s.grain_options.amount); }},
    {"grainResolutionFactor", "Film Resolution", "Apply Total Film Resolution", 0.1,
     [](State& s) {
       auto& r = s.grain_options.resolution_factor;
       // The ends are swapped because the record has min 100 and max 0: passing max first gives
       // the slider a lower end of 0 and an upper end of 100. The value itself is not mirrored.
       return SliderField{&r.value, r.max, r.min};
     }},
    {"grainShadows", "Shadows", "Apply Grain Shadows Amount", 1.0,
     [](State& s) { return bounded(s.grain_options.shadows); }},
    {"grainMidtones", "Midtones", "Apply Grain Midtones Amount", 1.0,
     [](State& s) { return bounded(s.grain_options.midtones); }},
    {"grainHighlights", "Highlights", "Apply Grain Highlights Amount", 1.0,
     [](State& s) { return bounded(s.grain_options.highlights); }},
    {"grainColorAmount", "Chroma", "Apply Grain Chroma Amount", 1.0,
     [](State& s) { return bounded(s.grain_options.color); }},
}};

// An index choice of the tool: each option's text becomes a line of the hint, as the OFX support
// library writes it.
void define_grain_choice(support::ImageEffectDescriptor& desc, const char* name, const char* label, const char* hint,
                         support::PageParamDescriptor* page, const support::GroupParamDescriptor& group,
                         const std::vector<std::pair<std::string, std::string>>& options, int value) {
  auto choice = define_choice_param(desc, name, label, hint, page, &group);
  // For the generator the finished hint reads "Generator Mode", then "Analogue: Analogue Grain"
  // and "Noise: Noise Grain", each on its own line.
  std::string full_hint = hint;
  for (const auto& [option, text] : options) {
    choice.append_option(option);
    full_hint += "\n" + option + ": " + text;
  }
  choice.set_hint(full_hint);
  // The default is an index into the options, so they are appended first; 0 picks the first one.
  choice.set_default(value);
  // The choice holds one value for the whole clip, which is why update_state reads it without a
  // time.
  choice.set_animates(false);
  choice.set_enabled(true);
}

}  // namespace

GrainContext::GrainContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : ProfiledToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled, kSelector),
      sliders_(effect, kSliders),
      cluster_size_(fetch_param<support::DoubleParam>(effect, kClusterSize)),
      clustered_(fetch_param<support::BooleanParam>(effect, kClustered)),
      film_type_(fetch_param<support::ChoiceParam>(effect, kFilmType)),
      generator_(fetch_param<support::ChoiceParam>(effect, kGenerator)) {
  // A context without an effect has no parameters to list and takes no default profile.
  if (!effect) return;
  // Resolution first, as the preset-controlled list has always been ordered.
  for (std::size_t i : {2, 0, 3, 4, 5, 6})
    if (sliders_[i]) preset_controlled_.push_back(sliders_[i]);
  // The two choices follow the sliders in the list of what a preset controls. The hidden cluster
  // parameters are not part of it.
  if (film_type_) preset_controlled_.push_back(film_type_.get());
  if (generator_) preset_controlled_.push_back(generator_.get());
  // Comes last, when the sliders, the choices and the list of preset-controlled parameters are all
  // in place.
  take_default_profile();
}

void GrainContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                            support::Context) {
  const State& defaults = default_state();
  const auto& grain = defaults.grain_options;
  auto group = define_tool_group(desc, kGroup, {"Film Grain", "Film Grain Emulation", "Film Grain Emulation"},
                                 "Film Grain", std::nullopt);
  group.set_secret(false);
  define_profile_selector(desc, kSelector, "Choose Film Grain Profile", page, group);
  define_sliders(desc, page, group, kSliders, defaults);
  define_grain_choice(desc, kFilmType, "Film Type", "Film Type", page, group,
                      {{"Negative", "Negative"}, {"Positive", "Positive"}}, grain.resolution_type);
  // The generator starts at the first option, Analogue, whatever the default State holds, unlike
  // the film type above it.
  define_grain_choice(desc, kGenerator, "Mode", "Generator Mode", page, group,
                      {{"Analogue", "Analogue Grain"}, {"Noise", "Noise Grain"}}, 0);
  auto cluster_size = define_double_param(desc, kClusterSize, "Uniformity", "Apply Grain Uniformity Amount", page,
                                          &group, grain.cluster_size, 0.4, 3.0, 0.001, true);
  // Hidden from the user but still a live parameter: in custom mode update_state reads its value
  // into the State, and so it does with the clustered flag below.
  cluster_size.set_secret(true);
  auto clustered = desc.define_boolean_param(kClustered);
  clustered.set_label("Clustered");
  clustered.set_default(grain.is_clustered);
  clustered.set_evaluate_on_change(true);
  clustered.set_parent(group);
  clustered.set_secret(true);
  if (page) page->add_child(clustered);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, grain.enabled));
}

// The selector picks the source of the values. When it is neither custom nor able to give a
// profile, the incoming grain settings pass through and just the switch is applied.
State GrainContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  auto& grain = state.grain_options;
  if (selector_.is_custom()) {
    sliders_.read_into(state, t);
    if (cluster_size_) grain.cluster_size = static_cast<float>(cluster_size_->value_at(t));
    if (clustered_) grain.is_clustered = clustered_->value_at(t);
    if (film_type_) grain.resolution_type = film_type_->value();
    if (generator_) grain.type = generator_->value();
  } else if (const states::Grain* profile = selector_.render_profile()) {
    // The preset's include flag comes with it.
    grain = *profile;
    // The accessors of kSliders point into this State, so this call works on the preset values
    // that were just copied and has to come after the copy.
    sliders_.take_within_ranges(state);
    take_within_range(cluster_size_.get(), grain.cluster_size);
    // The total amount belongs to the user: a preset with amount 30 renders at 55 when the slider
    // stands at 55.
    if (auto* amount = sliders_[kAmount]) grain.amount.value = static_cast<float>(amount->value_at(t));
  }
  // Written last because the copied preset brings its own enabled value. A missing switch means
  // off.
  grain.enabled = enabled_ && enabled_->value_at(t);
  return EffectContext::update_state(std::move(state), args);
}

// Writes the preset as defaults or as current values, depending on as_defaults. The cluster size
// and the clustered flag are not written, so those parameters keep what they had.
void GrainContext::apply_profile(const states::Grain& profile, bool as_defaults) const {
  sliders_.take_profile<&State::grain_options>(profile, as_defaults);
  // Both choices hold an int index, so one loop can serve them. The pairs carry plain pointers,
  // which may be null and are skipped.
  for (auto [choice, value] :
       {std::pair{film_type_.get(), profile.resolution_type}, std::pair{generator_.get(), profile.type}}) {
    if (!choice) continue;
    as_defaults ? set_default(*choice, value) : choice->set_value(value);
  }
}

}  // namespace lumivane::ofx
