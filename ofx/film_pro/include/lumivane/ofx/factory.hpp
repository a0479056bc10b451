#pragma once
// The single image-effect factory: load, describe, describe in context and
// instance creation, with one shared context per tool for the describes.

#include <lumivane/ofx/tools.hpp>
#include <lumivane/ofx/support/plugin.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumivane::ofx {

// Held for the whole of the factory's construction, load, unload, describes
// and instance creation.
std::mutex& factory_mutex();

class Factory : public support::PluginFactory {
 public:
  Factory(std::string identifier, std::string name, std::string description, std::uint32_t tools_mask,
          std::uint32_t default_enabled_mask);

  void load() override;
  void unload() override;
  void describe(support::ImageEffectDescriptor& desc) override;
  void describe_in_context(support::ImageEffectDescriptor& desc, support::Context context) override;
  std::unique_ptr<support::ImageEffect> create_instance(OfxImageEffectHandle handle, support::Context context) override;

  const ContextSlots& contexts() const noexcept { return contexts_; }
  const std::shared_ptr<UserContainer>& user() const noexcept { return user_; }

 private:
  std::string identifier_;
  std::string name_;
  std::string description_;
  std::uint32_t tools_mask_;
  std::uint32_t default_enabled_mask_;
  std::shared_ptr<UserContainer> user_;
  ContextSlots contexts_;
};

// The OpenCL build's folder of compiled programs, under the user folder.
std::string opencl_cache_folder(const UserContainer& user);

}  // namespace lumivane::ofx
