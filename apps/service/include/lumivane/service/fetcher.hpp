#pragma once
// Downloads of profile files into the user's LUT folders, one list per run on a thread of its
// own, reported through the handler slots of a Deferred.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/platform/error.hpp"
#include "lumivane/platform/user.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/service/http_rpc.hpp"
#include "lumivane/service/records.hpp"
#include "lumivane/service/running_set.hpp"

namespace lumivane {

/// Handler slots of one run; emit_complete clears them, so nothing is called after it.
template <typename T>
class Deferred {
 public:
  using Record = std::remove_const_t<T>;
  using NextHandler = std::function<void(Record)>;
  using ProgressHandler = std::function<void(std::size_t, std::size_t, std::size_t, std::size_t)>;
  using ErrorHandler = std::function<void(const Error&)>;
  using CompleteHandler = std::function<void()>;

  virtual ~Deferred() = default;

  Deferred& on_next(NextHandler handler) { next_ = std::move(handler); return *this; }
  Deferred& on_begin(NextHandler handler) { begin_ = std::move(handler); return *this; }
  Deferred& on_progress(ProgressHandler handler) { progress_ = std::move(handler); return *this; }
  Deferred& on_error(ErrorHandler handler) { error_ = std::move(handler); return *this; }
  Deferred& on_complete(CompleteHandler handler) { complete_ = std::move(handler); return *this; }

  void emit_next(Record record) { if (next_) next_(std::move(record)); }
  void emit_begin(Record record) { if (begin_) begin_(std::move(record)); }
  void emit_progress(std::size_t total, std::size_t done, std::size_t count, std::size_t items_done) {
    if (progress_) progress_(total, done, count, items_done);
  }
  void emit_error(const Error& error) { if (error && error_) error_(error); }
  void emit_complete() {
    if (complete_) complete_();
    next_ = nullptr;
    begin_ = nullptr;
    progress_ = nullptr;
    error_ = nullptr;
    complete_ = nullptr;
  }

 private:
  NextHandler next_;
  NextHandler begin_;
  ProgressHandler progress_;
  ErrorHandler error_;
  CompleteHandler complete_;
};

namespace network {

class DeferredFetcher : public Deferred<const ProfileInfoProtocol> {
 public:
  DeferredFetcher(std::uint64_t total, std::uint64_t count) : total_bytes(total), item_count(count) {}

  std::uint64_t total_bytes = 0;
  std::uint64_t item_count = 0;
  std::uint64_t items_done = 0;
  std::uint64_t bytes_done = 0;
  std::FILE* file = nullptr;
  /// The current item: bytes written, and how many it may take before its transfer is stopped.
  std::uint64_t item_bytes = 0;
  std::uint64_t item_limit = 0;
  bool item_too_large = false;
};

/// How many bytes a download may take: its declared size and a small margin (at most 2^63 - 1),
/// or a fixed cap when the record declares no size.
std::uint64_t download_size_limit(std::uint64_t declared_size);

using ProfileItems = std::shared_ptr<std::vector<ProfileInfoProtocol>>;

class Fetcher {
 public:
  using FolderFunction = std::function<std::string()>;
  using PathFunction = std::function<std::string(const std::string&)>;
  /// Looks at a downloaded file before it replaces the stored one; a failure keeps the stored
  /// file and becomes the item's error.
  using CheckFunction = std::function<Error(const ProfileInfoProtocol& item, const std::string& file)>;

  /// Throws std::invalid_argument for a refused container name.
  Fetcher(const std::string& container, std::int64_t timeout, TlsSettings tls = {});
  /// Stops the runs still going (the current transfer is abandoned, its old file kept) and
  /// waits for their threads: no run outlives its fetcher.
  ~Fetcher();

  /// Registers a run and returns its deferred; the run's thread starts only when the returned
  /// handle's start() is called, so the caller attaches its handlers first.
  class Run {
   public:
    DeferredFetcher& deferred() const { return *deferred_; }
    /// Starts the run's thread (once).
    void start();

   private:
    friend class Fetcher;
    std::function<void()> start_;
    std::shared_ptr<DeferredFetcher> deferred_;
  };

  /// Each profile is downloaded beside its file under a temporary name and moved over the file
  /// only when the whole transfer succeeded (status 200, within its size limit, on disk) and the
  /// file passed `check`: a failed or interrupted download leaves the old file as it was. A run
  /// first removes the temporaries that killed downloads left in the container's profile folders
  /// (those no running download holds).
  Run download(ProfileItems items, FolderFunction folder, PathFunction path, CheckFunction check = {});

  /// Runs whose completion has not been reached yet.
  std::size_t running() const;

 private:
  void run_download(std::stop_token stop, const std::shared_ptr<DeferredFetcher>& deferred, const ProfileItems& items,
                    const FolderFunction& folder_function, const PathFunction& path_function,
                    const CheckFunction& check);
  void start_thread(std::function<void(std::stop_token)> body);

  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::shared_ptr<platform::UserHolder> user_;
  std::int64_t timeout_;
  TlsSettings tls_;
  RunningSet<DeferredFetcher> running_downloads_;
  std::mutex workers_mutex_;
  std::vector<Worker> workers_;
};

/// Percent-encoding of a download URL: letters, digits and !&'()*-./:=?_~ kept, a space as '+',
/// an escape already in place ('%' and two hex digits) kept, every other byte (a lone '%'
/// included) as '%' and two lower-case hex digits.
std::string encode_url(const std::string& text);
/// The path up to, not including, its last '/' or '\'; the whole path when it has neither.
std::string parent_folder(const std::string& path);
using platform::path_is_inside;
std::FILE* utf8_fopen(const std::string& path, const std::string& mode);

}  // namespace network
}  // namespace lumivane
