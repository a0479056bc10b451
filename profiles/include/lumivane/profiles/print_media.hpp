#pragma once
// The print media the print tool offers: three built-in media that need no stored profile,
// then every stored print profile.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "lumivane/profiles/profile_info.hpp"

namespace lumivane::platform::print {

class ProfileStorage;

struct PrintMediaItem {
  std::string id;
  std::string caption;
  /// Built-in entries: a file in the bundle's print LUT folder, or empty. Stored entries: the
  /// profile's local_path, relative to the user folder.
  std::string file;
  std::uint64_t hash = 0;
  bool builtin = false;
  bool compensate_paper = false;
  bool normalize = false;
  bool iso_index_enabled = false;
  bool cineon_print_space = false;
  bool in_user_folder = false;
};

/// The built-in entries in list order (hash not yet filled in).
std::span<const PrintMediaItem> builtin_print_media();

/// A new list holding the built-in entries.
std::vector<PrintMediaItem> make_print_media_list();
/// Empties the list and adds the built-in entries.
void append_builtin_print_media(std::vector<PrintMediaItem>& list);
/// Empties the list and adds `entries` as the built-in ones are added: an entry that is neither
/// built-in nor file-less is kept only when its file in `bundle_mlut_folder` can be read.
void append_print_media_entries(std::vector<PrintMediaItem>& list, std::span<const PrintMediaItem> entries,
                                const std::string& bundle_mlut_folder);
/// Adds a stored print profile in front of the last entry (the last built-in medium stays last).
void append_print_media(std::vector<PrintMediaItem>& list, const common::profile::ProfileInfo& info);

/// The process-wide list. The print tool rebuilds it while renders and resolvers read it from
/// other threads, so every access goes through its lock.
class PrintMediaList {
 public:
  PrintMediaList();
  /// A copy of the entries.
  std::vector<PrintMediaItem> snapshot() const;
  /// The built-in entries followed by the stored print profiles in the storage's order.
  void rebuild(ProfileStorage& storage);
  /// Replaces the entries.
  void assign(std::vector<PrintMediaItem> items);

 private:
  mutable std::mutex mutex_;
  std::vector<PrintMediaItem> items_;
};

/// The one list of the process, made with the built-in entries on first use.
PrintMediaList& print_media_list();

}  // namespace lumivane::platform::print
