/*
 * Builds the list of print media: a fixed set of built-in entries, with stored print profiles
 * placed among them. PrintMediaList guards the current list with a mutex; rebuild assembles a new
 * one from the storage and swaps it in, while readers work on copies.
 */
#include "lumivane/profiles/print_media.hpp"

#include "files/file_util.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/film_storage.hpp"

namespace lumivane::platform::print {

namespace {

// id, caption, file, hash, builtin, compensate_paper, normalize, iso_index_enabled, cineon_print_space, in_user_folder
const PrintMediaItem kBuiltinMedia[] = {
    {"linear", "Linear", "", 0, true, false, true, false, false, true},
    {"cineon:film-log", "Cineon Film Log", "", 0, true, true, false, false, true, true},
    {"kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", "", 0, true, false, false, false, false, true},
};

}  // namespace

std::span<const PrintMediaItem> builtin_print_media() { return kBuiltinMedia; }

std::vector<PrintMediaItem> make_print_media_list() {
  std::vector<PrintMediaItem> list;
  append_builtin_print_media(list);
  return list;
}

void append_builtin_print_media(std::vector<PrintMediaItem>& list) {
  // Every built-in medium is file-less, so the bundle folder is never consulted.
  append_print_media_entries(list, kBuiltinMedia, {});
}

void append_print_media_entries(std::vector<PrintMediaItem>& list, std::span<const PrintMediaItem> entries,
                                const std::string& bundle_mlut_folder) {
  // Replaces the contents in spite of the name, so it has to run before append_print_media.
  list.clear();
  for (PrintMediaItem item : entries) {
    // The built-in table leaves the hash at 0; it is filled in here on the copy.
    item.hash = fnv1a_64(item.id);
    if (!item.builtin && !item.file.empty()) {
      item.file = profiles::detail::join_folder(bundle_mlut_folder, item.file);
      // An entry whose bundled file cannot be read is left out of the list.
      if (!is_accessible(item.file, kFileReadable)) continue;
    }
    list.push_back(std::move(item));
  }
}

// Inserts before the last entry, so the final built-in stays at the end: adding a and then b gives
// linear, cineon, a, b, endura.
void append_print_media(std::vector<PrintMediaItem>& list, const common::profile::ProfileInfo& info) {
  PrintMediaItem item{info.id, info.caption, info.local_path, fnv1a_64(info.id), false, true, false, true, false, true};
  if (list.empty()) {
    list.push_back(std::move(item));
  } else {
    list.insert(list.end() - 1, std::move(item));
  }
}

PrintMediaList::PrintMediaList() : items_(make_print_media_list()) {}

// Returns a copy, so a later rebuild does not disturb the caller.
std::vector<PrintMediaItem> PrintMediaList::snapshot() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void PrintMediaList::rebuild(ProfileStorage& storage) {
  // The storage is read before the lock is taken so readers never wait on the database.
  std::vector<PrintMediaItem> items = make_print_media_list();
  for (const std::string& id : storage.get_profiles()) {
    // A profile that cannot be fetched is skipped, and the rest are still listed.
    if (auto info = storage.get_profile(id)) append_print_media(items, *info);
  }
  assign(std::move(items));
}

void PrintMediaList::assign(std::vector<PrintMediaItem> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

PrintMediaList& print_media_list() {
  static PrintMediaList list;
  return list;
}

}  // namespace lumivane::platform::print
