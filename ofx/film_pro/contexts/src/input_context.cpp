/*
 * Declares the input tool's host parameters and, for each effect instance, keeps the camera
 * vendor, model and format menus in step with the camera profile storage. The menus are not
 * persistent; three hidden string parameters hold the chosen ids, and the menus are refilled from
 * those. A user edit goes through changed_param, which writes the ids and then calls
 * update_selectors to rebuild the menus. At render time update_state reads the sliders, the source
 * space and the stored format id into the State, and looks up the camera profile when the space is
 * of camera type.
 */
#include <lumivane/ofx/contexts/input_context.hpp>

#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/profiles/resolvers.hpp>
#include <lumivane/profiles/user.hpp>
#include <lumivane/state/settings.hpp>

#include <array>
#include <vector>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "inputGroup";
constexpr const char* kDefringeEnabled = "inputEnabled";
constexpr const char* kDefringeAmount = "cameraCAReductionAmount";
constexpr const char* kDefringeRadius = "cameraCAReductionDetails";
constexpr const char* kSource = "inputSource";
constexpr const char* kVendor = "inputVendor";
constexpr const char* kModel = "inputModel";
constexpr const char* kFormat = "inputFormat";
constexpr const char* kDownload = "cameraDownloadButton";
// Hidden strings that outlive the menus; update_selectors and update_state work from these, not
// from the menu indexes.
constexpr const char* kVendorId = "inputVendorId";
constexpr const char* kModelId = "inputModelId";
constexpr const char* kFormatId = "inputFormatId";
constexpr const char* kExposure = "cameraExposureComp";
constexpr const char* kTemperature = "inputTemperature";
constexpr const char* kTint = "inputTint";

constexpr const char* kSelect = "Select...";
constexpr const char* kDeselect = "Deselect";

// Used by describe alone. The constructor fetches the same parameters one by one and update_state
// reads them by hand, so a new row here also needs a member and a read there.
const std::array<SliderSpec, 2> kWhiteBalance{{
    {kTemperature, "Temperature Comp.", "Source Temperature Compensation", 1.0,
     [](State& s) { return slider_field(s.input.wb.temperature); }},
    {kTint, "Tint Comp.", "Source Tint Compensation", 1.0, [](State& s) { return slider_field(s.input.wb.tint); }},
}};
const std::array<SliderSpec, 2> kDefringe{{
    {kDefringeAmount, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)", 1.0,
     [](State& s) { return slider_field(s.input.ca_reduction.amount); }},
    {kDefringeRadius, "Defringe Radius", "Apply Purple Defringe (Chromatic Aberrations Details)", 1.0,
     [](State& s) { return slider_field(s.input.ca_reduction.details); }},
}};

// Null when the user is absent or is not a platform::User, since dynamic_cast gives null in both
// cases. Callers have to test the result.
platform::camera::ProfileStorage* camera_store(const std::shared_ptr<UserContainer>& user) {
  auto* storages = dynamic_cast<platform::User*>(user.get());
  return storages ? storages->get_camera_storage() : nullptr;
}

// "Select..." then each row's caption; the first row with the stored id is chosen, and option 0
// then offers to deselect it. A stored id no row has selects nothing but stays stored.
template <class Row>
void fill_camera_choice(const std::string& stored, support::ChoiceParam& choice, const std::vector<Row>& rows) {
  std::vector<std::string> labels{kSelect};
  int selected = 0;
  for (const Row& row : rows) {
    labels.push_back(row.caption);
    // The row's label is already in the list, so its index is the size minus one: 2 - 1 = 1 for
    // the first row. Rows therefore start at 1, and selected == 0 can also mean "not found yet",
    // which makes the first of several equal ids win.
    if (selected == 0 && row.id == stored) selected = static_cast<int>(labels.size()) - 1;
  }
  // An empty stored id may match a row whose id is empty. There is nothing to deselect then, so
  // option 0 keeps its caption.
  if (selected != 0 && !stored.empty()) labels[0] = kDeselect;
  choice.set_options(labels);
  set_default(choice, 0);
  // A host that keeps the options it was described with shows "Select..."; the stored id still
  // chooses the profile.
  choice.set_value(selected < choice.option_count() ? selected : 0);
}

// The id of the row the choice shows; empty for option 0 or a caption no row has. Rows that
// share a caption all name the first of them.
template <class Row>
std::string chosen_camera_id(const support::ChoiceParam& choice, const std::vector<Row>& rows) {
  // Option 0 is the placeholder, and an index at or past the count has no label to read. Both give
  // the empty id, which clears the stored choice.
  const int index = choice.value();
  if (index <= 0 || index >= choice.option_count()) return {};
  // Matched by caption and not by index - 1, so the answer does not depend on the rows having the
  // same order as when the menu was filled.
  const std::string label = choice.option_label(index);
  for (const Row& row : rows)
    if (row.caption == label) return row.id;
  return {};
}

// Leaves the placeholder alone in a greyed menu. The hidden ids are not touched, so going back to
// a camera source brings the earlier choice back through update_selectors.
void reset_camera_choice(support::ChoiceParam& choice) {
  choice.set_options({kSelect});
  set_default(choice, 0);
  choice.set_enabled(false);
}

// An empty list gives an empty id, so a vendor without models, or a model without profiles, clears
// what was stored below it.
template <class Rows>
std::string first_id(const Rows& rows) {
  return rows.empty() ? std::string() : rows.front().id;
}

// A camera choice: an index whose options each instance fills, enabled only where camera input
// is offered.
void define_camera_choice(support::ImageEffectDescriptor& desc, const char* name, const char* label,
                          const std::string& hint, support::PageParamDescriptor* page,
                          const support::GroupParamDescriptor& group) {
  auto choice = define_choice_param(desc, name, label, hint, page, &group);
  // Its default option, until an instance fills the rest.
  choice.append_option(kSelect);
  choice.set_animates(false);
  // The options follow the store: the hidden id parameters keep the choice.
  choice.set_persistent(false);
  choice.set_enabled(settings::camera_input_enabled());
}

// Hidden from the user but saved with the project, and not animated, so one id holds for the whole
// clip.
void define_hidden_id(support::ImageEffectDescriptor& desc, const char* name, support::PageParamDescriptor* page,
                      const support::GroupParamDescriptor& group) {
  auto param = desc.define_string_param(name);
  param.set_default("");
  param.set_secret(true);
  param.set_persistent(true);
  param.set_animates(false);
  param.set_parent(group);
  if (page) page->add_child(param);
}

}  // namespace

// describe defines most of these parameters only under their tools mask bit, so the methods test
// each pointer before using it.
InputContext::InputContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      defringe_enabled_(fetch_param<support::BooleanParam>(effect, kDefringeEnabled)),
      defringe_amount_(fetch_param<support::DoubleParam>(effect, kDefringeAmount)),
      defringe_radius_(fetch_param<support::DoubleParam>(effect, kDefringeRadius)),
      source_(fetch_param<support::StrChoiceParam>(effect, kSource)),
      vendor_(fetch_param<support::ChoiceParam>(effect, kVendor)),
      model_(fetch_param<support::ChoiceParam>(effect, kModel)),
      format_(fetch_param<support::ChoiceParam>(effect, kFormat)),
      download_(fetch_param<support::PushButtonParam>(effect, kDownload)),
      vendor_id_(fetch_param<support::StringParam>(effect, kVendorId)),
      model_id_(fetch_param<support::StringParam>(effect, kModelId)),
      format_id_(fetch_param<support::StringParam>(effect, kFormatId)),
      exposure_(fetch_param<support::DoubleParam>(effect, kExposure)),
      temperature_(fetch_param<support::DoubleParam>(effect, kTemperature)),
      tint_(fetch_param<support::DoubleParam>(effect, kTint)),
      spaces_(std::make_shared<processor::video::StreamInputPlugin>()) {
  if (exposure_) exposure_->set_secret(false);
  // The menus start with no more than their described option, so a reopened project needs them
  // refilled from the stored ids. This comes last because it uses the fetched parameters, spaces_
  // and the user.
  update_selectors();
}

void InputContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                            support::Context) {
  const State& defaults = default_state();
  const auto& input = defaults.input;
  auto group = define_tool_group(desc, kGroup, {"Input", "Input", "Processing Input Timeline"}, "Input", std::nullopt);

  if (tools_mask() & kSourceBit) {
    // The options follow the process-wide settings the load action made.
    const processor::video::StreamInputPlugin spaces;
    auto source = define_str_choice_param(desc, kSource, "Source", "Choose Source Stream", page, group);
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      const auto& space = spaces.get_space(i);
      source.append_option(space.id, space.name);
      // Type and id must both match, so a space that shares just its id with the default is not
      // taken for it.
      if (space.type == spaces.default_space().type && space.id == spaces.default_space().id)
        source.set_default(space.id);
    }
    define_camera_choice(
        desc, kVendor, "Vendor",
        settings::camera_input_enabled() ? "Choose Camera Vendor" : "This version does not support camera vendors...",
        page, group);
    define_camera_choice(desc, kModel, "Camera", "Choose Camera Model", page, group);
    define_camera_choice(desc, kFormat, "Format", "Choose Model Stream Format", page, group);
    auto download = desc.define_push_button_param(kDownload);
    download.set_label("Download Profiles");
    download.set_parent(group);
    // Starts hidden; update_selectors shows it when a camera source is selected and the storage
    // lists no vendors.
    download.set_secret(true);
    if (page) page->add_child(download);
    const auto& exposure = input.camera.exposure;
    define_double_param(desc, kExposure, "Exposure Comp.", "Camera Exposure Compensation", page, &group,
                        exposure.compensation, exposure.min, exposure.max, 1.0 / exposure.delim, true);
    define_sliders(desc, page, group, kWhiteBalance, defaults);
  }
  if (tools_mask() & kDefringeBit) {
    define_sliders(desc, page, group, kDefringe, defaults);
    define_switch_param(desc, kDefringeEnabled, "Defringe Enabled", page, group,
                        enabled_by_default(default_enabled_mask(), kDefringeBit, input.ca_reduction.enabled));
  }
  // Defined whatever the tools mask holds, unlike the menus they back.
  define_hidden_id(desc, kVendorId, page, group);
  define_hidden_id(desc, kModelId, page, group);
  define_hidden_id(desc, kFormatId, page, group);
}

// The switch is cleared together with the State because update_state reads it back at the next
// render; clearing the State alone would last only until then. The source and camera choice stay
// as they are.
State InputContext::disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  if (defringe_enabled_) defringe_enabled_->set_value(false);
  state.input.ca_reduction.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State InputContext::changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  platform::camera::ProfileStorage* store = camera_store(user());
  // The set_value calls below may come back here as plug-in edits. Letting only user edits through
  // keeps one choice from setting off another round of changes.
  if (!store || args.reason != support::ChangeReason::user_edit)
    return EffectContext::changed_param(std::move(state), args, name);

  // A change of source writes no ids; it either resets the menus or refills them from what is
  // stored.
  if (name == kSource) {
    update_selectors();
  } else if (name == kVendor && vendor_) {
    // A vendor brings its first model and that model's first profile.
    const std::string vendor = chosen_camera_id(*vendor_, store->get_vendors());
    // The ids are written from vendor down to format, and update_selectors follows because it
    // reads them back from the parameters. Option 0 gives an empty vendor id, and the lookups
    // below then run with that empty id.
    if (vendor_id_) {
      vendor_id_->set_value(vendor);
      if (model_id_) {
        const std::string model = first_id(store->get_models(vendor));
        model_id_->set_value(model);
        if (format_id_) format_id_->set_value(first_id(store->get_profiles(vendor, model, -1)));
      }
    }
    update_selectors();
  } else if (name == kModel && model_) {
    // The vendor comes from the hidden id and not from its menu, which may show the placeholder
    // while an id is still stored.
    const std::string vendor = stored_id(vendor_id_);
    const std::string model = chosen_camera_id(*model_, store->get_models(vendor));
    if (model_id_) model_id_->set_value(model);
    if (format_id_) format_id_->set_value(first_id(store->get_profiles(vendor, model, -1)));
    update_selectors();
  } else if (name == kFormat && format_) {
    const auto profiles = store->get_profiles(stored_id(vendor_id_), stored_id(model_id_), -1);
    if (format_id_) format_id_->set_value(chosen_camera_id(*format_, profiles));
    // Refilled although only the format changed, so that option 0 of its menu switches between its
    // two captions.
    update_selectors();
  }
  // The camera choice reaches the State at the next render.
  return EffectContext::changed_param(std::move(state), args, name);
}

// The stored ids are kept, so a chosen profile that was missing before becomes selected in its
// menu once the storage lists it, and the download button hides when vendors appear.
State InputContext::profiles_updated(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  update_selectors();
  return EffectContext::profiles_updated(std::move(state), args, name);
}

State InputContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  auto& input = state.input;
  // A missing amount parameter means no defringe at all, while a missing radius leaves the State's
  // own value in place.
  input.ca_reduction.amount.value = defringe_amount_ ? static_cast<float>(defringe_amount_->value_at(t)) : 0.0f;
  if (defringe_radius_) input.ca_reduction.details.value = static_cast<float>(defringe_radius_->value_at(t));
  input.ca_reduction.enabled = defringe_enabled_ && defringe_enabled_->value_at(t);
  if (exposure_)
    input.camera.exposure.compensation = static_cast<float>(exposure_->value_at(t) / input.camera.exposure.delim);
  if (temperature_) input.wb.temperature.value = static_cast<float>(temperature_->value_at(t));
  if (tint_) input.wb.tint.value = static_cast<float>(tint_->value_at(t));
  // Set before the lookup below, which depends on the type of this space.
  input.space = selected_space();
  input.default_space = spaces_->default_space();

  Error lookup;
  if (input.space.type == LMVN_Camera) {
    // Without a platform user the State keeps the camera profile and the compression flag it came
    // with.
    if (auto* storages = dynamic_cast<platform::User*>(user().get())) {
      const std::string id = stored_id(format_id_);
      if (id.empty()) {
        // Nothing chosen: no file of a profile chosen before stays for the camera stage.
        input.camera.profile = states::CLutFile{};
        state.film.compression_enabled = true;
      } else {
        // A profile the store lacks keeps the reference as the failed lookup leaves it; the
        // user is told, since the picture then passes without it.
        lookup = unavailable_profile("camera", id, set_camera_profile(state, id, *storages, nullptr));
      }
    }
  } else {
    // A source that is not a camera gets the same flag as a camera with no profile chosen, but
    // camera.profile itself is left alone.
    state.film.compression_enabled = true;
  }
  // Reached in every case; the error is still a default one when no profile had to be looked up.
  report(chosen_profile_topic("camera"), lookup);
  return EffectContext::update_state(std::move(state), args);
}

// Rebuilds the three menus from the hidden ids and never writes those ids, so it can be called at
// any time without losing a choice.
void InputContext::update_selectors() {
  // All four are used below without further tests, so one missing parameter skips the whole
  // update.
  if (!source_ || !vendor_ || !model_ || !format_) return;
  if (selected_space().type != LMVN_Camera) {
    reset_camera_choice(*vendor_);
    reset_camera_choice(*model_);
    reset_camera_choice(*format_);
    if (download_) download_->set_secret(true);
    return;
  }
  platform::camera::ProfileStorage* store = camera_store(user());
  if (!store) return;
  Error vendors_failure, models_failure, profiles_failure;
  const auto vendors = store->get_vendors(&vendors_failure);
  if (download_) download_->set_secret(!vendors.empty());
  const std::string vendor = stored_id(vendor_id_);
  const std::string model = stored_id(model_id_);
  const std::string format = stored_id(format_id_);
  fill_camera_choice(vendor, *vendor_, vendors);
  fill_camera_choice(model, *model_, store->get_models(vendor, &models_failure));
  fill_camera_choice(format, *format_, store->get_profiles(vendor, model, -1, &profiles_failure));
  // One error is reported, the first in the order vendors, models, profiles. If models and
  // profiles both fail, the models error is the one shown; if none fails, the empty profiles error
  // is passed on.
  report("camera profile list", vendors_failure ? vendors_failure : models_failure ? models_failure : profiles_failure);
  vendor_->set_enabled(true);
  // Decided by the stored id and not by the menu, so a vendor id that no row has still opens the
  // model menu. The format menu depends on the model id in the same way.
  model_->set_enabled(!vendor.empty());
  format_->set_enabled(!model.empty());
}

// Falls back to the default space when there is no source parameter or when its id is not in the
// list, as with a project saved where other spaces were offered.
const LMVN_StreamSpace& InputContext::selected_space() const {
  if (!source_) return spaces_->default_space();
  const std::size_t index = spaces_->index_of_id(source_->value());
  return index == processor::StreamInput::npos ? spaces_->default_space() : spaces_->get_space(index);
}

// An absent parameter reads as empty, the same as nothing chosen.
std::string InputContext::stored_id(const std::unique_ptr<support::StringParam>& param) const {
  return param ? param->value() : std::string();
}

}  // namespace lumivane::ofx
