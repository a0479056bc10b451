/*
 * Builds the path of a tool's preset index file inside the application bundle.
 */
#include "lumivane/profiles/tool_presets.hpp"

#include "files/file_util.hpp"

namespace lumivane::states::detail {

std::string preset_index_path(const std::string& bundle_folder, const std::string& tool_folder, int mode,
                              const std::string& file_base) {
  static const char* const kModeWords[] = {"cinematic", "photo"};
  std::string name = "index_";
  // With base "x", mode 1 gives index_photo_x.json; a mode other than 0 and 1 gives index_x.json.
  if (mode == 0 || mode == 1) name += std::string(kModeWords[mode]) + "_";
  name += file_base + ".json";
  return profiles::detail::join_folder(bundle_folder, "Contents/Resources/profiles/" + tool_folder + "/" + name);
}

}  // namespace lumivane::states::detail
