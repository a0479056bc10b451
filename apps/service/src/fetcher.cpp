#include "lumivane/service/fetcher.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>

#include "curl_support.hpp"
#include "lumivane/platform/utf8.hpp"

namespace lumivane::network {

/// Started runs that have not finished; the Fetcher waits for them before it goes away.
struct Fetcher::ActiveRuns {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t count = 0;
};

namespace {

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

size_t write_chunk(char* data, size_t size, size_t count, void* target) {
  auto* deferred = static_cast<DeferredFetcher*>(target);
  const size_t written = deferred->file ? std::fwrite(data, 1, size * count, deferred->file) : 0;
  deferred->bytes_done += written;
  deferred->emit_progress(deferred->total_bytes, deferred->bytes_done, deferred->item_count, deferred->items_done);
  return written;
}

}  // namespace

std::string encode_url(const std::string& text) {
  static constexpr char kKept[] = "!&'()*-./:=?_~";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 128) {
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

bool path_is_inside(const std::string& path, const std::string& folder) {
  const std::string inner = std::filesystem::path(with_slashes(path)).lexically_normal().string();
  std::string outer = std::filesystem::path(with_slashes(folder)).lexically_normal().string();
  if (outer.empty()) return false;
  if (outer.back() != '/') outer += '/';
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

std::FILE* utf8_fopen(const std::string& path, const std::string& mode) {
  return std::fopen(with_slashes(path).c_str(), mode.c_str());
}

Fetcher::Fetcher(const std::string& container, std::int64_t timeout, TlsSettings tls)
    : timeout_(timeout), tls_(std::move(tls)), active_(std::make_shared<ActiveRuns>()) {
  auto user = platform::UserHolder::create(container, 0);
  if (!user) throw std::invalid_argument(user.error().message());
  user_ = *user;
  detail::curl_global_once();
}

Fetcher::~Fetcher() {
  ActiveRuns& active = *active_;
  std::unique_lock lock(active.mutex);
  active.done.wait(lock, [&] { return active.count == 0; });
}

std::size_t Fetcher::running() const {
  std::lock_guard lock(mutex_);
  return running_downloads_.size();
}

Fetcher::Run Fetcher::download(ProfileItems items, FolderFunction folder, PathFunction path) {
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  if (items) {
    for (const auto& item : *items) total += item.file_size;
    count = items->size();
  }
  Run run;
  run.deferred_ = std::make_shared<DeferredFetcher>(total, count);
  {
    std::lock_guard lock(mutex_);
    running_downloads_.insert(run.deferred_);
  }
  auto deferred = run.deferred_;
  run.body_ = [this, deferred, items, folder = std::move(folder), path = std::move(path)] {
    run_download(deferred, items, folder, path);
  };
  return run;
}

void Fetcher::Run::start() {
  if (!body_) return;
  auto body = std::move(body_);
  body_ = nullptr;
  body();
}

void Fetcher::run_download(const std::shared_ptr<DeferredFetcher>& deferred, const ProfileItems& items,
                           const FolderFunction& folder_function, const PathFunction& path_function) {
  {
    std::lock_guard lock(active_->mutex);
    ++active_->count;
  }
  std::thread([this, deferred, items, folder_function, path_function, active = active_] {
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
      }
      for (auto item : *items) {
        if (!h) {
          deferred->emit_error(Error(kFailure, curl_easy_strerror(CURLE_FAILED_INIT)));
          continue;
        }
        const std::string folder = folder_function();
        const std::string relative = path_function(item.id);
        const std::string url = encode_url(item.url);
        if (platform::check_file_access(folder, platform::kFileReadWrite)) {
          if (Error error = platform::make_directories(folder)) {
            deferred->emit_error(error);
            continue;
          }
        }
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_chunk);

        const std::string path = user_->get_user_folder() + relative;
        // A profile file is written into its own LUT folder or not at all.
        if (!path_is_inside(path, folder)) {
          deferred->emit_error(
              Error(kNotAccessible, error_format("File %s lies outside the folder %s", path.c_str(), folder.c_str())));
          continue;
        }
        if (platform::check_file_access(parent_folder(path), platform::kFileReadWrite)) {
          if (Error error = platform::make_directories(parent_folder(path))) {
            deferred->emit_error(error);
            continue;
          }
        }
        deferred->file = utf8_fopen(path, "wb");
        if (!deferred->file) {
          deferred->emit_error(Error(kNotFound, error_format("File %s could not be opened... ", path.c_str())));
          continue;
        }
        deferred->emit_begin(item);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, deferred.get());
        const CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) deferred->emit_error(Error(kFailure, curl_easy_strerror(code)));
        const bool closed = std::fclose(deferred->file) == 0;
        deferred->file = nullptr;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200 || !closed) {
          if (status != 200) {
            deferred->emit_error(
                Error(kDownloadFailed, error_format("Resource %s could not be retrieved...", url.c_str())));
          } else if (code == CURLE_OK) {
            // A file that could not be completed on disk is as lost as a failed transfer.
            deferred->emit_error(Error(kFailure, error_format("File %s could not be written", path.c_str())));
          }
          std::remove(path.c_str());
          continue;
        }
        item.local_path = relative;
        ++deferred->items_done;
        deferred->emit_next(item);
      }
    }
    // The run leaves the running list before it announces its end, so whoever hears the end
    // sees the fetcher idle.
    {
      std::lock_guard lock(mutex_);
      running_downloads_.erase(deferred);
    }
    deferred->emit_complete();
    std::lock_guard lock(active->mutex);
    --active->count;
    active->done.notify_all();
  }).detach();
}

}  // namespace lumivane::network
