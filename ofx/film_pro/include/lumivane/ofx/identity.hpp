#pragma once
// The effect's identity, fixed at build time, and where the plug-in is installed.

#include <cstdint>
#include <string>

namespace lumivane::ofx {

inline constexpr const char* kPluginIdentifier = "com.lumivane.film_pro.v7";
inline constexpr unsigned kPluginVersionMajor = 7;
inline constexpr unsigned kPluginVersionMinor = 3;
inline constexpr int kEffectVersion[4] = {7, 3, 2, 614};
inline constexpr const char* kPluginName = "Lumivane Pro";
inline constexpr const char* kPluginDescription = "Lumivane Pro OFX Plugin is a tool for realistic film emulation.";
inline constexpr const char* kPluginGrouping = "Film Emulation";
inline constexpr std::uint32_t kToolsMask = 0x3fffff;
inline constexpr std::uint32_t kDefaultEnabledMask = 256;

// The bundle folder holding this module: <bundle>/Contents/Linux-x86-64/<name>.ofx
// lies three levels below it. Found from the module's own location, so a
// bundle works wherever the host's plug-in folder is.
std::string installation_path();
// The CUDA kernel module of the CUDA build; empty in the OpenCL build.
std::string gpu_library_path();

// The message shown when a program of the bundle cannot be started: `prefix` names the program,
// then the failure and the path the program was looked for at.
inline std::string launch_failure(const std::string& prefix, const std::string& error, const std::string& executable) {
  return prefix + error + " \n\n" + "Lumivane installation path: " + executable + " \n\n";
}

}  // namespace lumivane::ofx
