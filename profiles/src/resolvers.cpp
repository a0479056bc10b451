/*
 * Turns the profile ids held in a State into file references, using the user's storages and the
 * list of print media. Film and camera ids go through a stored record whose file must lie in the
 * matching profile folder, while print ids are looked up in a snapshot of the media list.
 * resolve_profiles runs the film, print and camera steps in that order and drops the print error.
 * The preset export runs the same steps on a copy and writes that copy as JSON.
 */
#include "lumivane/profiles/resolvers.hpp"

#include "files/file_util.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/print_media.hpp"
#include "lumivane/state/serialization.hpp"

namespace lumivane {

namespace {

/// Forgets what the reference said about a previous profile's file: it names no file at all.
void clear_file(states::CLutFile& reference) {
  reference.storage_dir_path.clear();
  reference.local_path.clear();
  reference.is_exist = false;
  // The id itself stays, so the reference still tells which profile was asked for.
  reference.id_hash = fnv1a_64(reference.id);
}

/// Fills the reference from a stored record whose file must lie in `lut_folder` (absolute);
/// false, with the file cleared, when the record points elsewhere.
template <typename Record>
bool bind_stored_file(states::CLutFile& reference, Record record, const std::string& lut_folder) {
  // The record is taken by value, so rewriting its separators leaves the caller's record alone.
  // Both callers set the cache and storage directories on the reference before coming here.
  record.local_path = profiles::detail::to_posix_separators(record.local_path);
  reference.set_profile(record);
  if (!platform::path_is_inside(reference.get_file_path(), lut_folder)) {
    LUMIVANE_LOG("resolvers: %s lies outside %s", record.local_path.c_str(), lut_folder.c_str());
    clear_file(reference);
    return false;
  }
  // A record whose file is not readable still counts as bound: the function returns true and
  // is_exist carries the difference.
  reference.is_exist = platform::is_accessible(reference.get_file_path(), platform::kFileReadable);
  return true;
}

}  // namespace

Error set_film_profile(State& state, const std::string& id, platform::User& user) {
  states::CLutFile& reference = state.film.profile;
  reference.id = id;
  reference.set_cache_dir_path(user.get_film_cache_folder());
  reference.set_storage_dir_path(user.get_user_folder());
  auto record = user.get_film_storage()->get_profile(id, -1);
  if (!record) {
    clear_file(reference);
    return record.error();
  }
  if (!bind_stored_file(reference, *record, user.get_film_profiles_folder())) {
    return Error(kNotFound, "Film profile has not been found...");
  }
  return {};
}

// Besides the print reference, this writes settings of the film stage that depend on the medium.
// An error is returned just for an unknown id while printing is enabled.
Error set_print_media(State& state, const std::string& id, platform::User& user) {
  states::CLutFile& reference = state.print_options.print_media.profile;
  reference.id = id;
  // A local copy of the list: match and flags point into it and stay valid until the function
  // returns.
  const std::vector<platform::print::PrintMediaItem> list = platform::print::print_media_list().snapshot();
  auto match = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });

  const platform::print::PrintMediaItem* flags = nullptr;
  Error unknown;
  // With printing off, the first medium supplies the flags and the id is not checked. An empty
  // list leaves the film settings as they were.
  if (!state.print_options.enabled) {
    if (!list.empty()) flags = &list.front();
  } else if (match == list.end()) {
    clear_file(reference);
    unknown = Error(kNotFound, "Print medium has not been found...");
  } else {
    flags = &*match;
    // Such a medium has no file, so the whole reference is reset to drop the paths of the previous
    // one, and the id is put back.
    if (match->builtin || match->file.empty()) {
      reference = states::CLutFile{};
      reference.id = match->id;
      reference.is_exist = false;
    } else {
      reference.set_cache_dir_path(user.get_print_cache_folder());
      // Media outside the user folder get an empty storage directory and skip the folder test
      // below.
      reference.set_storage_dir_path(match->in_user_folder ? user.get_user_folder() : std::string());
      reference.set_id(match->id, profiles::detail::to_posix_separators(match->file));
      // A stored medium counts as present only when its file is there (and inside the print folder).
      const bool confined = !match->in_user_folder ||
                            platform::path_is_inside(reference.get_file_path(), user.get_print_profiles_folder());
      if (confined) {
        reference.is_exist = platform::is_accessible(reference.get_file_path(), platform::kFileReadable);
      } else {
        // The medium is still a known one, so its flags are applied below and no error is
        // returned.
        clear_file(reference);
      }
    }
  }
  if (flags) {
    state.film.profile.normalize = flags->normalize;
    state.film.compensate_paper = flags->compensate_paper;
    state.print_options.cineon_print_space = flags->cineon_print_space;
  }
  return unknown;
}

Error set_camera_profile(State& state, const std::string& id, platform::User& user,
                         const std::shared_ptr<processor::StreamInput>& spaces) {
  states::CLutFile& reference = state.input.camera.profile;
  reference.id = id;
  // The stored profile is looked up just for camera input. For other spaces the id is noted and
  // the space is refreshed from the list by its id, or left alone when no list is given.
  if (state.input.space.type == LMVN_Camera) {
    reference.set_cache_dir_path(user.get_camera_cache_folder());
    reference.set_storage_dir_path(user.get_user_folder());
    auto record = user.get_camera_storage()->get_profile(id, -1);
    if (!record) {
      clear_file(reference);
      return record.error();
    }
    if (!bind_stored_file(reference, *record, user.get_camera_profiles_folder())) {
      return Error(kNotFound, "Camera profile has not been found...");
    }
    // Reached after a successful binding, so a failed lookup leaves both switches as they were.
    state.input.camera.enabled = true;
    state.film.compression_enabled = false;
  } else if (spaces) {
    state.input.space = spaces->get_space(spaces->index_of_id(state.input.space.id));
  }
  return {};
}

Error resolve_profiles(State& state, platform::User& user, const std::shared_ptr<processor::StreamInput>& spaces) {
  try {
    // The id is passed as a copy because the resolver overwrites the reference that holds it. A
    // film error ends the run before print and camera are touched.
    if (Error error = set_film_profile(state, std::string(state.film.profile.id), user)) return error;
    // An unknown medium leaves the print stage without a profile, which the render reports; the
    // camera profile is resolved all the same.
    (void)set_print_media(state, std::string(state.print_options.print_media.profile.id), user);
    if (Error error = set_camera_profile(state, std::string(state.input.camera.profile.id), user, spaces)) return error;
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  return {};
}

Error export_state_preset(const State& state, std::ostream& stream, platform::User* user) {
  try {
    const cereal::JSONOutputArchive::Options options(324, cereal::JSONOutputArchive::Options::IndentChar::space, 4);
    cereal::JSONOutputArchive archive(stream, options);
    // The resolver writes into the state it is given, so it works on a copy and the caller's state
    // stays unchanged. Without a user the state is written as it is.
    State copy = state;
    // A profile that cannot be resolved is written as the resolver left it; the export goes on.
    if (user) (void)resolve_profiles(copy, *user, nullptr);
    archive(cereal::make_nvp("state", copy));
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  // The cereal archive writes the closing brace in its destructor, at the end of the try block, so
  // the flush has to come after that block.
  stream.flush();
  return {};
}

}  // namespace lumivane
