#pragma once
// The download program's writes to the camera profile database: the references (vendors,
// models, formats), one profile at a time with the publication flags that follow from it, and
// the list of stored video profiles that the verification walks.

#include <string>
#include <vector>

#include "lumivane/platform/error.hpp"
#include "lumivane/profiles/camera_storage.hpp"
#include "lumivane/service/records.hpp"

namespace lumivane::platform::camera {

/// Replaces the vendors, models and formats; unpublishes profiles whose format is gone.
Error update_references(ProfileStorage& storage, const lumivane::camera::References& references);
/// Stores one profile row (replacing one of the same id) and refreshes its vendor and model.
Error update_profile(ProfileStorage& storage, const lumivane::camera::ProfileInfo& info);
/// Publishes (or unpublishes) the vendors, and their formats, of the video profiles with that
/// publication; an empty id means every vendor. Runs inside a writer's transaction.
void refresh_vendor(ProfileStorage& storage, sqlite::Connection& connection, bool value, const std::string& vendor_id);
/// The same for models over all profiles.
void refresh_model(ProfileStorage& storage, sqlite::Connection& connection, bool value, const std::string& model_id);
/// Ids of the stored published (or, in test mode, all) video profiles by caption; empty on any
/// failure.
std::vector<std::string> get_video_profiles(ProfileStorage& storage);

/// A formats row: id, name, vendor_id, unpublished, updated now, data = MessagePack of its JSON.
FormatRow format_row(const lumivane::camera::Format& format);

}  // namespace lumivane::platform::camera
