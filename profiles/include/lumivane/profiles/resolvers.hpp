#pragma once
// Binding the State's profile choices to files: the film profile, the print medium and the
// camera profile are looked up in the user's storages (or the print media list), their
// references filled with the file's folders and path, and the print medium's flags carried
// into the film and print records. They live here, not in the state model, because the state
// model does not depend on the profile storages.

#include <memory>
#include <ostream>
#include <string>

#include "lumivane/platform/error.hpp"
#include "lumivane/profiles/user.hpp"
#include "lumivane/state/state.hpp"
#include "lumivane/state/stream_input.hpp"

namespace lumivane {

/// Film profile from the user's film storage. A failed lookup returns the storage's error and
/// leaves the reference with the new id, no file path and is_exist false.
Error set_film_profile(State& state, const std::string& id, platform::User& user);

/// Print medium from the process-wide print media list. With the print on, a medium the list
/// lacks gives 602 and leaves the reference as a failed film lookup does.
Error set_print_media(State& state, const std::string& id, platform::User& user);

/// Camera profile from the user's camera storage when the input space is the camera space;
/// otherwise only the id is set and the input space refreshed from `spaces` when given.
Error set_camera_profile(State& state, const std::string& id, platform::User& user,
                         const std::shared_ptr<processor::StreamInput>& spaces);

/// All three in order; the first failing lookup ends it. Exceptions become Error 400.
Error resolve_profiles(State& state, platform::User& user, const std::shared_ptr<processor::StreamInput>& spaces);

/// Writes the State, its profiles resolved, as the member "state" of a pretty-printed cereal JSON
/// document (the ".lvpreset" file the LUT generator reads). A profile that cannot be resolved is
/// written as the resolver left it. Error 400 when the archive throws.
Error export_state_preset(const State& state, std::ostream& stream, platform::User* user);

}  // namespace lumivane
