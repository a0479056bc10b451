/*
 * Publishes effect factories as OFX plug-in records and routes the host's actions to them. The
 * first query for the count or for a record runs the registration hook, which fills a process-wide
 * registry. The host then calls a record's entry point, which picks its factory by index and
 * passes the action to main_entry. A created effect lives behind a pointer in the host's property
 * set until the destroy action takes it back. Exceptions become status codes before returning to
 * the host.
 */
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx/support/plugin.hpp>

#include <array>
#include <cstring>
#include <mutex>

namespace lumivane::ofx::support {
namespace {

// Both lists run in parallel: record i belongs to factory i and uses entry point i, so neither may
// be reordered after registration.
struct Registry {
  FactoryList factories;
  std::vector<OfxPlugin> records;
};

Registry& registry() {
  static Registry r;
  return r;
}

template <std::size_t N>
OfxStatus entry_of(const char* action, const void* handle, OfxPropertySetHandle in_args,
                   OfxPropertySetHandle out_args) {
  return main_entry(*registry().factories[N], action, handle, in_args, out_args);
}

// A plain C entry point cannot carry its factory, so each registered factory
// gets one of these trampolines.
template <std::size_t... I>
constexpr std::array<OfxPluginEntryPoint*, sizeof...(I)> make_entries(std::index_sequence<I...>) {
  return {&entry_of<I>...};
}
// The length of this table is the largest number of plug-ins one module can offer: of 18
// factories, the last two would be dropped at registration.
constexpr auto entries = make_entries(std::make_index_sequence<16>());

void set_host_entry(OfxHost* host) { set_host(host); }

// The flag is shared by all callers, so the first hook to arrive is the one that runs and later
// hooks are ignored. Because a failing hook is caught inside, call_once counts it as done and does
// not try again.
void ensure_registered(void (*hook)(FactoryList&)) {
  static std::once_flag once;
  std::call_once(once, [hook] {
    auto& r = registry();
    try {
      hook(r.factories);
    } catch (...) {
      // The host then finds no plug-in in the module, which it reports as an empty bundle.
      failure_status("registration");
      // Drops factories added before the failure, so a half-registered module offers nothing.
      r.factories.clear();
    }
    if (r.factories.size() > entries.size()) r.factories.resize(entries.size());
    for (std::size_t i = 0; i < r.factories.size(); ++i) {
      const auto& f = *r.factories[i];
      // The record stores a pointer to the identifier's characters, so that text must live as long
      // as the record.
      r.records.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, f.identifier().c_str(),
                                    f.version_major(), f.version_minor(), &set_host_entry, entries[i]});
    }
  });
}

// Finds the effect that the create action stored. A missing property and a null pointer are
// treated alike and end in a bad-handle exception, so callers may use the result without a test.
ImageEffect* instance_of(OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  check(image_effect_suite().getPropertySet(handle, &props), "effect properties");
  auto* effect = static_cast<ImageEffect*>(PropertySet(props).find_pointer(kOfxPropInstanceData).value_or(nullptr));
  if (!effect) throw Exception(kOfxStatErrBadHandle, "effect instance");
  return effect;
}

bool is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

// Arguments the host leaves out get neutral values: a user edit, time 0 and scale 1. A reason
// other than the two tested also counts as a user edit.
InstanceChangedArgs changed_args(PropertySet in) {
  InstanceChangedArgs a;
  const std::string reason = in.find_string(kOfxPropChangeReason).value_or(kOfxChangeUserEdited);
  a.reason = reason == kOfxChangePluginEdited ? ChangeReason::plugin_edit
             : reason == kOfxChangeTime       ? ChangeReason::time
                                              : ChangeReason::user_edit;
  a.time = in.find_double(kOfxPropTime).value_or(0);
  a.render_scale = {in.find_double(kOfxImageEffectPropRenderScale, 0).value_or(1),
                    in.find_double(kOfxImageEffectPropRenderScale, 1).value_or(1)};
  return a;
}

}  // namespace

int registered_plugin_count(void (*hook)(FactoryList&)) {
  ensure_registered(hook);
  return static_cast<int>(registry().records.size());
}

// The pointer refers into the records vector, which stays valid because the vector is filled once
// and not changed afterwards.
OfxPlugin* registered_plugin(void (*hook)(FactoryList&), int nth) {
  ensure_registered(hook);
  auto& records = registry().records;
  if (nth < 0 || nth >= static_cast<int>(records.size())) return nullptr;
  return &records[static_cast<std::size_t>(nth)];
}

OfxStatus main_entry(PluginFactory& factory, const char* action, const void* handle, OfxPropertySetHandle in_args,
                     OfxPropertySetHandle out_args) {
  try {
    auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    const PropertySet in(in_args);
    if (is(action, kOfxActionLoad)) {
      factory.load();
      return kOfxStatOK;
    }
    if (is(action, kOfxActionUnload)) {
      factory.unload();
      return kOfxStatOK;
    }
    if (is(action, kOfxActionDescribe)) {
      ImageEffectDescriptor desc(effect);
      factory.describe(desc);
      return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionDescribeInContext)) {
      ImageEffectDescriptor desc(effect);
      factory.describe_in_context(desc, context_from_ofx(in.get_string(kOfxImageEffectPropContext)));
      return kOfxStatOK;
    }
    if (is(action, kOfxActionCreateInstance)) {
      OfxPropertySetHandle props = nullptr;
      check(image_effect_suite().getPropertySet(effect, &props), "effect properties");
      PropertySet effect_props(props);
      auto instance = factory.create_instance(effect, context_from_ofx(effect_props.get_string(kOfxImageEffectPropContext)));
      // The smart pointer keeps ownership until the host has accepted the pointer, so a throw here
      // destroys the instance. After release, the destroy action is responsible for deleting it.
      effect_props.set_pointer(kOfxPropInstanceData, instance.get());
      instance.release();
      return kOfxStatOK;
    }
    if (is(action, kOfxActionDestroyInstance)) {
      ImageEffect* instance = instance_of(effect);
      OfxPropertySetHandle props = nullptr;
      image_effect_suite().getPropertySet(effect, &props);
      // Cleared before the delete, so the property does not name a destroyed object.
      PropertySet(props).set_pointer(kOfxPropInstanceData, nullptr);
      delete instance;
      return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionRender)) {
      instance_of(effect)->render(RenderArguments::from(in));
      return kOfxStatOK;
    }
    if (is(action, kOfxActionInstanceChanged)) {
      ImageEffect* instance = instance_of(effect);
      const std::string type = in.get_string(kOfxPropType);
      const std::string name = in.get_string(kOfxPropName);
      if (type == kOfxTypeParameter) {
        // Runs before the effect's own handler, so changed_param sees whatever state this leaves.
        instance->sync_choice_id(name);
        instance->changed_param(changed_args(in), name);
      }
      else if (type == kOfxTypeClip)
        instance->changed_clip(changed_args(in), name);
      // A change of another type, neither parameter nor clip, is accepted without calling the
      // effect.
      return kOfxStatOK;
    }
    if (is(action, kOfxActionPurgeCaches)) {
      instance_of(effect)->purge_caches();
      return kOfxStatOK;
    }
    if (is(action, kOfxActionSyncPrivateData)) {
      instance_of(effect)->sync_private_data();
      return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionEndSequenceRender)) {
      instance_of(effect)->end_sequence_render();
      return kOfxStatOK;
    }
    // Nothing needs doing for these actions, but they are acknowledged as handled.
    if (is(action, kOfxImageEffectActionBeginSequenceRender) || is(action, kOfxActionBeginInstanceChanged) ||
        is(action, kOfxActionEndInstanceChanged))
      return kOfxStatOK;
    // Tells the host that the action is not handled here and that its default behaviour applies.
    return kOfxStatReplyDefault;
  } catch (...) {
    return failure_status(action);
  }
}

}  // namespace lumivane::ofx::support
