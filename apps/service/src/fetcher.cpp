#include "lumivane/service/fetcher.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "curl_support.hpp"
#include "failure_texts.hpp"
#include "lumivane/platform/atomic_file.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"

namespace lumivane::network {

namespace {

/// How far a download may run past its declared size, and the cap of one that declares none.
constexpr std::uint64_t kSizeMargin = 64 * 1024;
constexpr std::uint64_t kUndeclaredSizeLimit = 256ull * 1024 * 1024;

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

/// How messages name a profile: its caption, else its id.
std::string shown_name(const ProfileInfoProtocol& item) { return item.caption.empty() ? item.id : item.caption; }

size_t write_chunk(char* data, size_t size, size_t count, void* target) {
  auto* deferred = static_cast<DeferredFetcher*>(target);
  const size_t bytes = size * count;
  if (deferred->item_bytes + bytes > deferred->item_limit) {
    // A short write ends the transfer with a failure.
    deferred->item_too_large = true;
    return 0;
  }
  const size_t written = deferred->file ? std::fwrite(data, 1, bytes, deferred->file) : 0;
  deferred->item_bytes += written;
  deferred->bytes_done += written;
  deferred->emit_progress(deferred->total_bytes, deferred->bytes_done, deferred->item_count, deferred->items_done);
  return written;
}

/// Ends the transfer under way when the fetcher is going away.
int stop_if_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

/// The bytes of one download, written beside the profile file under a temporary name that the
/// download holds locked. Committed, the temporary replaces the profile file in one step;
/// otherwise it is removed, and the profile file stays as it was whatever happened.
class PartFile {
 public:
  static std::optional<PartFile> create(const std::string& path) {
    std::string name;
    const int fd = platform::create_locked_temporary(path, platform::kPartInfix, name);
    if (fd < 0) return std::nullopt;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
      ::unlink(name.c_str());
      ::close(fd);
      return std::nullopt;
    }
    return PartFile(std::move(name), stream);
  }

  PartFile(PartFile&& other) noexcept
      : name_(std::move(other.name_)), stream_(std::exchange(other.stream_, nullptr)) {}
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile() { discard(); }

  std::FILE* stream() const { return stream_; }

  const std::string& name() const { return name_; }

  /// Puts the whole download on disk.
  Error store(const std::string& path) {
    if (std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0) return {};
    return Error(kNotAccessible, error_format("File %s could not be stored: %s", path.c_str(), std::strerror(errno)));
  }

  /// Moves the stored download over the profile file.
  Error commit(const std::string& path) {
    if (::rename(name_.c_str(), path.c_str()) != 0) {
      return Error(kNotAccessible, error_format("File %s could not be stored: %s", path.c_str(), std::strerror(errno)));
    }
    std::fclose(std::exchange(stream_, nullptr));
    return {};
  }

  void discard() {
    if (!stream_) return;
    ::unlink(name_.c_str());
    std::fclose(std::exchange(stream_, nullptr));
  }

 private:
  PartFile(std::string name, std::FILE* stream) : name_(std::move(name)), stream_(stream) {}

  std::string name_;
  std::FILE* stream_;
};

/// Removes what downloads left in the container's profile folders when their process was killed
/// mid-transfer: the temporaries that no running download, of this process or another, holds.
void remove_abandoned_downloads(const platform::UserHolder& user) {
  const auto is_part = [](std::string_view name) { return platform::is_temporary_name(name, platform::kPartInfix); };
  for (const std::string& folder : {user.get_camera_profiles_folder(false), user.get_film_profiles_folder(false),
                                    user.get_print_profiles_folder(false)}) {
    platform::remove_unlocked_temporaries(folder, is_part);
  }
}

}  // namespace

std::uint64_t download_size_limit(std::uint64_t declared_size) {
  if (declared_size == 0) return kUndeclaredSizeLimit;
  // The limit reaches libcurl as a signed size: near 2^63 the margin would wrap it negative.
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max());
  return declared_size > kLargest - kSizeMargin ? kLargest : declared_size + kSizeMargin;
}

std::string encode_url(const std::string& text) {
  static constexpr char kKept[] = "!&'()*-./:=?_~";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool escape_in_place = c == '%' && i + 2 < text.size() &&
                                 std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                                 std::isxdigit(static_cast<unsigned char>(text[i + 2]));
    if ((std::isalnum(c) && c < 128) || escape_in_place) {
      out += static_cast<char>(c);
    } else if (c != 0 && std::strchr(kKept, c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string parent_folder(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(0, pos);
}

std::FILE* utf8_fopen(const std::string& path, const std::string& mode) {
  return std::fopen(with_slashes(path).c_str(), mode.c_str());
}

Fetcher::Fetcher(const std::string& container, std::int64_t timeout, TlsSettings tls)
    : timeout_(timeout), tls_(std::move(tls)) {
  auto user = platform::UserHolder::create(container, 0);
  if (!user) throw std::invalid_argument(user.error().message());
  user_ = *user;
  detail::curl_global_once();
}

Fetcher::~Fetcher() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(workers_mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) {
    // Only a handler of a run could drop the last owner on that run's own thread.
    if (worker.thread.get_id() == std::this_thread::get_id()) worker.thread.detach();
  }
  // The threads are asked to stop and joined as the workers go.
}

std::size_t Fetcher::running() const { return running_downloads_.size(); }

Fetcher::Run Fetcher::download(ProfileItems items, FolderFunction folder, PathFunction path, CheckFunction check) {
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  if (items) {
    for (const auto& item : *items) total += item.file_size;
    count = items->size();
  }
  Run run;
  run.deferred_ = std::make_shared<DeferredFetcher>(total, count);
  running_downloads_.add(run.deferred_);
  run.start_ = [this, deferred = run.deferred_, items, folder = std::move(folder), path = std::move(path),
                check = std::move(check)] {
    start_thread([this, deferred, items, folder, path, check](std::stop_token stop) {
      try {
        run_download(stop, deferred, items, folder, path, check);
      } catch (const std::exception& e) {
        // The run's thread has nothing above it: the failure is reported and the run still ends,
        // so the step waiting for it goes on.
        deferred->emit_error(exception_error(e));
        running_downloads_.finish(deferred, [&] { deferred->emit_complete(); });
      }
    });
  };
  return run;
}

void Fetcher::Run::start() {
  if (auto start = std::exchange(start_, nullptr)) start();
}

void Fetcher::start_thread(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(workers_mutex_);
  // Threads whose run has ended are joined here, so a long-lived fetcher keeps only live ones.
  std::erase_if(workers_, [](const Worker& worker) { return worker.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::jthread([body = std::move(body), finished](std::stop_token stop) {
                        try {
                          body(stop);
                        } catch (...) {
                          // An exception leaving a thread would end the program.
                          LUMIVANE_LOG("Fetcher: download thread: %s", exception_text().c_str());
                        }
                        finished->store(true);
                      }),
                      finished});
}

void Fetcher::run_download(std::stop_token stop, const std::shared_ptr<DeferredFetcher>& deferred,
                           const ProfileItems& items, const FolderFunction& folder_function,
                           const PathFunction& path_function, const CheckFunction& check) {
  remove_abandoned_downloads(*user_);
  if (!items) {
    deferred->emit_error(Error(kFailure, error_format("Null pointer")));
  } else {
    std::unique_ptr<CURLSH, ShareDeleter> share(curl_share_init());
    detail::EasyHandle handle(curl_easy_init());
    if (share) curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    CURL* h = handle.get();
    if (h) {
      if (share) curl_easy_setopt(h, CURLOPT_SHARE, share.get());
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      // Download addresses come from the service: only HTTPS may be fetched.
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
      detail::set_tls_options(h, tls_);
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stop_if_asked);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
    }
    for (auto item : *items) {
      if (stop.stop_requested()) break;
      if (!h) {
        deferred->emit_error(Error(kFailure, error_format("Profile \"%s\" could not be downloaded: no transfer could "
                                                          "be set up. Close the program and try again.",
                                                          shown_name(item).c_str())));
        continue;
      }
      const std::string folder = folder_function();
      const std::string relative = path_function(item.id);
      const std::string url = encode_url(item.url);
      // What messages show of the address: never its signature.
      const std::string shown_url = without_signature(url);
      if (!platform::is_accessible(folder, platform::kFileReadWrite)) {
        if (Error error = platform::make_directories(folder)) {
          deferred->emit_error(error);
          continue;
        }
      }
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_chunk);

      const std::string path = with_slashes(user_->get_user_folder() + relative);
      // A profile file is written into its own LUT folder or not at all.
      if (!path_is_inside(path, with_slashes(folder))) {
        deferred->emit_error(
            Error(kNotAccessible, error_format("File %s lies outside the folder %s", path.c_str(), folder.c_str())));
        continue;
      }
      if (!platform::is_accessible(parent_folder(path), platform::kFileReadWrite)) {
        if (Error error = platform::make_directories(parent_folder(path))) {
          deferred->emit_error(error);
          continue;
        }
      }
      auto part = PartFile::create(path);
      if (!part) {
        deferred->emit_error(Error(kNotFound, error_format("File %s could not be opened... ", path.c_str())));
        continue;
      }
      deferred->file = part->stream();
      deferred->item_bytes = 0;
      deferred->item_limit = download_size_limit(item.file_size);
      deferred->item_too_large = false;
      deferred->emit_begin(item);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, deferred.get());
      // A declared length beyond the limit is refused before any byte arrives.
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(deferred->item_limit));
      const CURLcode code = curl_easy_perform(h);
      deferred->file = nullptr;
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      if (deferred->item_too_large || code == CURLE_FILESIZE_EXCEEDED) {
        const auto declared = static_cast<unsigned long long>(item.file_size);
        deferred->emit_error(Error(kFailure, error_format("Resource %s is larger than its declared size of %llu bytes",
                                                          shown_url.c_str(), declared)));
      } else if (code != CURLE_OK) {
        deferred->emit_error(
            Error(kFailure, error_format("Profile \"%s\" could not be downloaded. %s", shown_name(item).c_str(),
                                         detail::transfer_failure_text(code, "The server", timeout_).c_str())));
      }
      if (status != 200) {
        deferred->emit_error(
            Error(kDownloadFailed, error_format("Resource %s could not be retrieved...", shown_url.c_str())));
      }
      if (code != CURLE_OK || status != 200) continue;  // the temporary goes, the old file stays
      Error stored = part->store(path);
      if (!stored && check) stored = check(item, part->name());
      if (!stored) stored = part->commit(path);
      if (stored) {
        deferred->emit_error(stored);
        continue;
      }
      item.local_path = relative;
      ++deferred->items_done;
      deferred->emit_next(item);
    }
  }
  running_downloads_.finish(deferred, [&] { deferred->emit_complete(); });
}

}  // namespace lumivane::network
