#pragma once
// What the camera and the film profile storages share about their databases.

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/platform/log.hpp"
#include "lumivane/platform/nesting.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/sqlite.hpp"

namespace lumivane::profiles::detail {

inline std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// Records why a listing came back empty or short: a database that exists but could not be read
/// (held by a writer past the busy timeout, damaged, missing its tables). No database file at all
/// is not a failure: nothing has been downloaded yet.
inline void note_listing_failure(Error* failure, const std::string& path, const std::exception& e) {
  if (!failure || !platform::is_accessible(path, platform::kFileExists)) return;
  *failure = Error(kFailure, error_format("%s could not be read: %s", path.c_str(), exception_text(e).c_str()));
}

/// The data columns keep each record's JSON as MessagePack.
inline nlohmann::json decode(const sqlite::Blob& data) { return parse_msgpack(data); }

template <typename Record>
sqlite::Blob encode(const Record& record) {
  nlohmann::json json;
  to_json(json, record);
  return nlohmann::json::to_msgpack(json);
}

/// Brings the database at `path` to the schema `make_schema()` at most once per process and schema;
/// a failure is logged under `owner` and the storage goes on with the tables it finds.
template <auto make_schema>
void sync_schema_once(const std::string& path, sqlite::Connection& connection, const char* owner) {
  static std::mutex map_mutex;
  static std::map<std::string, std::once_flag> flags;
  std::once_flag* flag;
  {
    std::lock_guard lock(map_mutex);
    flag = &flags[path];
  }
  std::call_once(*flag, [&] {
    try {
      sqlite::sync_schema(connection, make_schema());
    } catch (const std::exception& e) {
      LUMIVANE_LOG("%s::open_storage: schema synchronisation failed: %s", owner, e.what());
    }
  });
}

}  // namespace lumivane::profiles::detail
