/*
 * Presents the plug-in to the host: it registers one factory, describes the effect with its clips
 * and parameters, and creates the instances. The constructor makes the user container and a
 * context for each tool the mask asks for; these contexts have no effect behind them and serve
 * describe_in_context. load applies the host's description and sets up the OpenCL program cache,
 * and unload releases what was made on the GPU. The constructor and the methods here hold the
 * mutex of factory_mutex from start to end.
 */
#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/position_overlay.hpp>
#include <lumivane/ofx/processor.hpp>

#include <lumivane/ofx/support/host.hpp>
#include <lumivane/platform/log.hpp>
#include <lumivane/platform/utf8.hpp>
#include <lumivane/state/settings.hpp>

#if defined(LUMIVANE_OFX_OPENCL)
#include <lumivane/gpu/opencl/backend.hpp>
#endif
#if defined(LUMIVANE_OFX_PROFILES)
#include <lumivane/profiles/user.hpp>
#endif

namespace lumivane::ofx {

// One mutex for the module, made on first use. It is not recursive, so nothing called while it is
// held, such as a context's describe or the Plugin constructor, may take it again.
std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Gives the path only; load creates the folder.
std::string opencl_cache_folder(const UserContainer& user) { return user.get_user_folder() + "/opencl_cache"; }

namespace {

// The container with its profile storages where the profile library is built in.
std::shared_ptr<UserContainer> make_user(const std::string& identifier) {
  constexpr int flags = platform::UserFlag::kFilmProfilesReadOnly | platform::UserFlag::kCameraProfilesReadOnly;
#if defined(LUMIVANE_OFX_PROFILES)
  auto user = platform::User::create(identifier, flags);
#else
  auto user = UserContainer::create(identifier, flags);
#endif
  // Thrown from within the Factory constructor, so a factory without a user container never comes
  // to exist.
  if (!user) throw std::runtime_error(user.error().message());
  return *user;
}

}  // namespace

Factory::Factory(std::string identifier, std::string name, std::string description, std::uint32_t tools_mask,
                 std::uint32_t default_enabled_mask)
    : support::PluginFactory(identifier, kPluginVersionMajor, kPluginVersionMinor) {
  std::lock_guard lock(factory_mutex());
  // Moving is fine here because the base class has already been built from the parameter.
  identifier_ = std::move(identifier);
  name_ = std::move(name);
  description_ = std::move(description);
  tools_mask_ = tools_mask;
  default_enabled_mask_ = default_enabled_mask;
  user_ = make_user(identifier_);
  contexts_ = make_contexts(tools_mask_, default_enabled_mask_, user_, nullptr);
}

void Factory::load() {
  std::lock_guard lock(factory_mutex());
  const auto& host = support::host_description();
  settings::apply_host_description(host.name, host.major_version);
#if defined(LUMIVANE_OFX_OPENCL)
  const std::string cache = opencl_cache_folder(*user_);
  // Set even if the folder cannot be made below: that failure is logged and loading goes on.
  opencl::set_binary_cache_dir(cache);
  // Without the folder the programs are built from their source each time the plug-in loads.
  if (const Error failed = platform::make_directories(cache)) LUMIVANE_LOG("Factory::load: %s", failed.message().c_str());
#endif
}

void Factory::unload() {
  std::lock_guard lock(factory_mutex());
#if defined(LUMIVANE_OFX_OPENCL)
  // A program binary still being written to the cache is finished before the module goes.
  opencl::wait_for_program_binaries();
#endif
  // A host may unload the module and load it again, or keep it mapped: either way nothing the
  // plug-in made on the GPU may outlive the unload.
  release_gpu_objects();
}

void Factory::describe(support::ImageEffectDescriptor& desc) {
  std::lock_guard lock(factory_mutex());
  const std::string version = std::to_string(kEffectVersion[0]) + "." + std::to_string(kEffectVersion[1]) + "." +
                              std::to_string(kEffectVersion[2]);
  desc.set_version(kEffectVersion[0], kEffectVersion[1], kEffectVersion[2], kEffectVersion[3], identifier_);
  desc.set_labels(name_ + " " + version, name_ + " " + version, description_);
  desc.set_grouping(kPluginGrouping);
  desc.set_description(description_);
  desc.add_supported_context(support::Context::filter);
  desc.add_supported_context(support::Context::general);
  // The device transfers count four floats a pixel, so another bit depth or component layout
  // cannot be declared without changing them too.
  desc.add_supported_bit_depth(support::BitDepth::float32);
  desc.set_overlay_interact(vignette_overlay_entry());
  desc.set_single_instance(false);
  desc.set_host_frame_threading(true);
  desc.set_temporal_clip_access(false);
  desc.set_render_twice_always(false);
  desc.set_supports_multiple_clip_pars(false);
  desc.set_supports_multi_resolution(false);
  desc.set_supports_tiles(false);
  // Instance safe still lets the host render different instances at the same time, so what
  // instances share needs its own locking.
  desc.set_render_thread_safety(support::RenderSafety::instance_safe);
#if defined(LUMIVANE_OFX_CUDA)
  // A build offers either CUDA or OpenCL, matching the device_images source it needs. Stream
  // support is what makes the host hand over the stream that host_queue returns.
  desc.set_cuda_render_supported(true);
  desc.set_cuda_stream_supported(true);
#else
  desc.set_opencl_render_supported(true);
#endif
  desc.set_no_spatial_awareness(false);
}

void Factory::describe_in_context(support::ImageEffectDescriptor& desc, support::Context context) {
  std::lock_guard lock(factory_mutex());
  for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    auto clip = desc.define_clip(name);
    clip.add_supported_component(support::PixelComponent::rgba);
    clip.set_temporal_clip_access(false);
    clip.set_supports_tiles(false);
    clip.set_is_mask(false);
  }
  auto page = desc.define_page_param("main_page");
  // The parameters appear in describe order, not in the order of Tool: film compression has slot 3
  // but place 2, so it comes before film print, with slot 2 and place 4. Slots of tools absent
  // from the mask are null and skipped.
  for (Tool tool : kDescribeOrder)
    if (const auto& ctx = contexts_[static_cast<std::size_t>(tool)]) ctx->describe(&page, desc, context);

  auto group = desc.define_group_param("propertiesGroup");
  group.set_labels("Options", "Options", "Lumivane Common Options");
  group.set_hint("Options");

  // Half precision is the default only when the input tool exists and the default State asks for
  // it.
  const bool half = contexts_[static_cast<std::size_t>(Tool::input)] && lumivane::default_state().input.precision_half;
  auto precision = define_str_choice_param(desc, "precisionComputation", "Quality", "Choose Precision Computation",
                                           &page, group);
  // Interaction::is_precision_half compares the value with this id, so the id must change in both
  // places or not at all; the label is free.
  precision.append_option("half", "Normal - fast");
  precision.append_option("normal", "High - slow");
  precision.set_default(half ? "half" : "normal");

  // Interaction::changed_param recognises this button and the next by their names.
  auto update = desc.define_push_button_param("updateButton");
  update.set_label("Check Profiles");
  update.set_parent(group);
  page.add_child(update);

  auto disable = desc.define_push_button_param("allDisableButton");
  disable.set_label("Disable All Tools");
  disable.set_parent(group);
  page.add_child(disable);
}

std::unique_ptr<support::ImageEffect> Factory::create_instance(OfxImageEffectHandle handle, support::Context) {
  std::lock_guard lock(factory_mutex());
  // The instance is given the factory's own user container, so both refer to the same one; the
  // factory's contexts are not handed over.
  return std::make_unique<Plugin>(handle, user_);
}

}  // namespace lumivane::ofx

// The module's registration hook: one factory. The registration that runs it turns any failure
// into a module without plug-ins, which the host reports as an empty bundle.
void lumivane::ofx::support::get_plugin_ids(FactoryList& factories) {
  factories.push_back(std::make_unique<lumivane::ofx::Factory>(
      lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName, lumivane::ofx::kPluginDescription,
      lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask));
}
