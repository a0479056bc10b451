/*
 * Turns kernel source into built OpenCL programs and keeps them at two levels: in memory per
 * queue, and on disk as driver binaries. program_for looks in the memory cache; on a miss,
 * build_program tries the cache file and falls back to compiling the source. A source build only
 * queues its binary, and write_program_binaries later starts the threads that save it. Locks are
 * taken in the order launch, program, then saves or folder mutex. Failures of the disk cache cost
 * a rebuild, while failures to find or build the source throw.
 */
#include "platforms/opencl/program.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/platform/atomic_file.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/scope_guard.hpp"

namespace lumivane::opencl {

namespace fs = std::filesystem;

namespace {

// Guards stats() and is held for the whole of build_program. Background writes compile without it,
// so they do not block a build through this lock.
std::mutex& program_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct CacheFolder {
  std::mutex mutex;
  std::string folder;  // empty: the per-user default
};

CacheFolder& cache_folder() {
  static CacheFolder folder;
  return folder;
}

ProgramStats& stats() {
  static ProgramStats value;
  return value;
}

// Takes the first non-empty base of LUMIVANE_USER_LOCAL, XDG_DATA_HOME and HOME. With only
// HOME=/home/user the result is /home/user/.local/share/lumivane/opencl_cache; with none set it is
// empty, which turns the disk cache off.
std::string default_cache_dir() {
  auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  std::string base = env("LUMIVANE_USER_LOCAL");
  if (base.empty()) base = env("XDG_DATA_HOME");
  if (base.empty()) base = env("HOME").empty() ? std::string() : env("HOME") + "/.local/share";
  if (base.empty()) return {};
  return base + "/lumivane/opencl_cache";
}

constexpr char kMagic[8] = {'L', 'M', 'V', 'N', 'C', 'L', 'B', '1'};
// 8 + 2 * 8 = 24 bytes: magic, payload length, payload hash.
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint64_t);
// No device program comes near this; a larger length field means a damaged header.
constexpr std::uint64_t kLargestBinary = std::uint64_t{1} << 31;

std::string_view bytes_of(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  return {reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from};
}

// Yields the content only if as many bytes were read as fstat reported. The checks run on the open
// descriptor, not the path, so the file checked is the one read even if the name is replaced
// meanwhile. A symbolic link, a non-regular file, another owner or an oversized file gives
// nothing.
std::optional<std::vector<std::uint8_t>> read_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::vector<std::uint8_t>> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      static_cast<std::uint64_t>(info.st_size) <= kLargestBinary + kHeaderSize) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size()) content = std::move(bytes);
  }
  ::close(fd);
  return content;
}

// Written beside the target under a temporary held locked while it is written, and renamed over
// the target, so a reader never sees a partial file and a sweep never takes a temporary being
// written.
void write_atomically(const fs::path& path, const std::vector<std::uint8_t>& content) {
  std::string temporary;
  const int fd = platform::create_locked_temporary(path.string(), platform::kPartInfix, temporary);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on incomplete content.
  const bool written = done == content.size() && ::fsync(fd) == 0;
  // The rename comes before the close, so the temporary stays locked for as long as it has its own
  // name.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
  ::close(fd);
}

// "<16 hex digits>_<hex digits>": the name of a cache file.
bool is_cache_file_name(std::string_view name) {
  const std::size_t underscore = name.find('_');
  const auto hex = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 16 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  };
  return underscore == 16 && hex(name.substr(0, 16)) && hex(name.substr(17));
}

// Removes the temporaries that writes of cache files left when their process was killed: a whole
// program binary each. Those of writes still running here or in another process are held locked
// and stay. Earlier versions named them "<cache file>." and six random characters.
void remove_abandoned_binaries(const fs::path& folder) {
  platform::remove_unlocked_temporaries(folder.string(), [](std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || !is_cache_file_name(name.substr(0, dot))) return false;
    const auto temporary_with = [&](std::string_view infix) {
      // The name must end six characters after the infix, where the temporary's random suffix
      // stops.
      return name.size() == dot + infix.size() + 6 && platform::is_temporary_name(name, infix);
    };
    return temporary_with(platform::kPartInfix) || temporary_with(".");
  });
}

std::string build_log(cl_program program, cl_device_id device) {
  size_t size = 0;
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::string log(size, '\0');
  if (size) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
  std::string text = "[";
  text += std::to_string(size);
  text += "] ";
  text += log;
  return text;
}

// Queries in three steps, each sizing the next: device count, binary sizes, then the binaries. The
// driver writes through the pointers, so every buffer must have its full size before the last
// call.
std::vector<std::uint8_t> program_binary(cl_program program) {
  cl_uint devices = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof devices, &devices, nullptr) != CL_SUCCESS ||
      devices == 0) {
    throw std::runtime_error("Unable to get CL_PROGRAM_NUM_DEVICES");
  }
  std::vector<size_t> sizes(devices);
  if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t), sizes.data(), nullptr) !=
      CL_SUCCESS) {
    throw std::runtime_error("Unable to get CL_PROGRAM_BINARY_SIZES");
  }
  std::vector<std::vector<std::uint8_t>> binaries(devices);
  std::vector<unsigned char*> pointers(devices);
  for (cl_uint i = 0; i < devices; ++i) {
    binaries[i].resize(sizes[i]);
    pointers[i] = binaries[i].data();
  }
  // The size passed is that of the pointer array, not of the binaries it points to.
  if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                       nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get CL_PROGRAM_BINARIES");
  }
  return std::move(binaries[0]);
}

// A program from a verified cache file, or null when the driver refuses it.
cl_program program_from_binary(const Context& context, const std::vector<std::uint8_t>& binary) {
  cl_device_id device = context.get_device();
  const size_t size = binary.size();
  const unsigned char* data = binary.data();
  cl_int status = CL_SUCCESS;
  cl_int result = CL_SUCCESS;
  cl_program program = clCreateProgramWithBinary(context.get_context(), 1, &device, &size, &data, &status, &result);
  // result covers the call as a whole and status the one device's binary, so both must succeed.
  if (result != CL_SUCCESS || status != CL_SUCCESS || !program) {
    if (program) clReleaseProgram(program);
    return nullptr;
  }
  // A program made from a binary still has to be built before kernels can be created from it.
  if (clBuildProgram(program, 1, &device, kBuildOptions, nullptr, nullptr) != CL_SUCCESS) {
    clReleaseProgram(program);
    return nullptr;
  }
  return program;
}

cl_program program_from_source(const Context& context, const std::string& text, const std::string& kernel_name,
                               const std::string& library_path) {
  cl_device_id device = context.get_device();
  const char* data = text.data();
  const size_t size = text.size();
  cl_int result = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context.get_context(), 1, &data, &size, &result);
  if (result != CL_SUCCESS || !program) {
    if (program) clReleaseProgram(program);
    throw std::runtime_error("Unable to create OpenCL program from exampleKernel.cl");
  }
  if (clBuildProgram(program, 1, &device, kBuildOptions, nullptr, nullptr) != CL_SUCCESS) {
    // The log belongs to the program, so it is read before the release.
    std::string message = "Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name + ": \n" +
                          build_log(program, device);
    clReleaseProgram(program);
    throw std::runtime_error(message);
  }
  return program;
}

// Writing a program's binary makes the driver compile every kernel of the program: on a CPU
// device far longer than the build itself, and a driver may hold its compiler meanwhile. So a
// program built from the source only notes its cache file; the writes start when the frame that
// needed the program is done (write_program_binaries), each from a program of its own built from
// the same source, on a thread of its own at the lowest priority, one per cache file at a time.
// The threads are joined before the module unloads.
struct BinarySave {
  cl_context context;
  cl_device_id device;
  std::string text;
  std::string path;
};

struct BinarySaves {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<BinarySave> pending;
  std::set<std::string> in_flight;
  std::vector<std::thread> threads;
  double last_seconds = 0.0;

  // Joins without taking the mutex, since each write needs it to finish. Saves that were never
  // started still own a context reference, which is released here.
  ~BinarySaves() {
    for (auto& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    for (const auto& save : pending) clReleaseContext(save.context);
  }
};

BinarySaves& binary_saves() {
  static BinarySaves saves;
  return saves;
}

void defer_binary_save(cl_context context, cl_device_id device, const std::string& text, const fs::path& path) {
  auto& saves = binary_saves();
  std::lock_guard lock(saves.mutex);
  const auto noted = [&](const BinarySave& save) { return save.path == path.string(); };
  // One save per file is enough: a path already waiting or being written is skipped, with no
  // context reference taken.
  if (saves.in_flight.count(path.string()) || std::any_of(saves.pending.begin(), saves.pending.end(), noted)) return;
  // Keeps the context alive until write_binary or the destructor of BinarySaves releases it.
  clRetainContext(context);
  saves.pending.push_back({context, device, text, path.string()});
}

void write_binary(const BinarySave& save) {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  const auto start = std::chrono::steady_clock::now();
  const char* data = save.text.data();
  const size_t size = save.text.size();
  cl_int result = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(save.context, 1, &data, &size, &result);
  if (result == CL_SUCCESS && program &&
      clBuildProgram(program, 1, &save.device, kBuildOptions, nullptr, nullptr) == CL_SUCCESS) {
    try {
      write_atomically(save.path, binary_cache::encode(program_binary(program)));
    } catch (const std::exception&) {
      // Nothing is cached; the next process builds from the source again.
    }
  }
  // Cleanup and bookkeeping run whether or not the file was written; without the erase,
  // wait_for_program_binaries would wait forever and the path could not be saved again.
  if (program) clReleaseProgram(program);
  clReleaseContext(save.context);
  auto& saves = binary_saves();
  std::lock_guard lock(saves.mutex);
  saves.last_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  saves.in_flight.erase(save.path);
  saves.finished.notify_all();
}

// Under the program mutex: the cached binary when it is sound and the driver takes it, else a
// build from the source whose binary then replaces the cache file, written in the background.
cl_program build_program(const Context& context, const std::string& text, const std::string& kernel_name,
                         const std::string& library_path) {
  std::lock_guard lock(program_mutex());
  const fs::path folder = get_binary_cache_dir();
  const bool cache_usable = !folder.empty() && binary_cache::prepare_private_folder(folder);
  if (cache_usable) remove_abandoned_binaries(folder);
  // Changed source text or another device name leads to another file, so an old binary is not
  // picked up for new source.
  const fs::path path =
      cache_usable ? folder / binary_cache_name(fnv1a_64(text), get_device_name(context.get_device())) : fs::path();

  if (cache_usable) {
    if (auto content = read_private_file(path)) {
      if (auto binary = binary_cache::decode(*content)) {
        if (cl_program program = program_from_binary(context, *binary)) {
          ++stats().loaded_from_binary;
          return program;
        }
      }
      // Reached when a file was read but decode or the driver refused it; a missing or unreadable
      // file is not counted. The source build below then queues a replacement.
      ++stats().rejected_binaries;
    }
  }

  cl_program program = program_from_source(context, text, kernel_name, library_path);
  ++stats().built_from_source;
  if (cache_usable) defer_binary_save(context.get_context(), context.get_device(), text, path);
  return program;
}

}  // namespace

std::mutex& launch_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::uint64_t get_embedded_source(std::string& source) {
  const auto& embedded = gpu::embedded_kernel_source();
  source.assign(embedded.text);
  return fnv1a_64(source);
}

std::string get_binary_cache_dir() {
  auto& state = cache_folder();
  std::lock_guard lock(state.mutex);
  return state.folder.empty() ? default_cache_dir() : state.folder;
}

void set_binary_cache_dir(const std::string& folder) {
  auto& state = cache_folder();
  std::lock_guard lock(state.mutex);
  state.folder = folder;
}

std::string binary_cache_name(std::uint64_t source_hash, const std::string& device_name) {
  char name[64];
  // The first hash is padded to 16 digits and the second is not: hashes 0xab and 0xcd give
  // 00000000000000ab_cd. At most 33 characters result, so the buffer suffices. is_cache_file_name
  // relies on this form.
  std::snprintf(name, sizeof name, "%016llx_%llx", static_cast<unsigned long long>(source_hash),
                static_cast<unsigned long long>(fnv1a_64(device_name)));
  return name;
}

ProgramStats program_stats() {
  ProgramStats result;
  {
    // Waits for a build in progress, as build_program holds this mutex throughout.
    std::lock_guard lock(program_mutex());
    result = stats();
  }
  auto& saves = binary_saves();
  std::lock_guard lock(saves.mutex);
  result.binary_save_seconds = saves.last_seconds;
  return result;
}

void write_program_binaries() {
  auto& saves = binary_saves();
  std::lock_guard lock(saves.mutex);
  for (auto& save : saves.pending) {
    // Marked before save is moved from, while its path is still intact, and before the thread
    // starts, so a wait sees the write from the outset.
    saves.in_flight.insert(save.path);
    // The new thread owns its copy of the save. It needs the mutex held here for its last steps,
    // so it cannot finish before the loop ends.
    saves.threads.emplace_back(write_binary, std::move(save));
  }
  saves.pending.clear();
}

void wait_for_program_binaries() {
  // Pending saves are started first; otherwise the wait would cover only writes already running.
  write_program_binaries();
  auto& saves = binary_saves();
  std::unique_lock lock(saves.mutex);
  saves.finished.wait(lock, [&] { return saves.in_flight.empty(); });
}

std::string get_device_name(cl_device_id device) {
  char name[1024] = {};
  if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL device info");
  }
  return name;
}

std::string find_embedded_source(const std::string& name) {
  auto fail = [&](const char* reason) {
    return std::runtime_error("could not find embedded opencl code for '" + name + "' error: " + reason);
  };
  // A null path gives a handle to the main program and the libraries visible from it, so the text
  // must be an exported symbol.
  void* self = ::dlopen(nullptr, RTLD_NOW);
  if (!self) throw fail("embedding source is corrupted");
  std::string symbol = name;
  for (char& c : symbol) {
    // "kernels/blur.cl" is looked up as kernels_blur_cl, with its length in kernels_blur_cl_len.
    if (c == '.' || c == '/') c = '_';
  }
  const auto* text = static_cast<const char*>(::dlsym(self, symbol.c_str()));
  const auto* length = static_cast<const std::uint32_t*>(::dlsym(self, (symbol + "_len").c_str()));
  ::dlclose(self);
  if (!text) throw fail("kernel source is not found");
  if (!length) throw fail("kernel source size is wrong");
  // The length comes from its own symbol, so the text needs no terminating zero.
  return std::string(text, *length);
}

namespace {

void release_program(cl_program& program) {
  if (program) clReleaseProgram(program);
}

// Built programs per queue, by the hash of their source or library path.
QueueObjects<std::uint64_t, cl_program, release_program>& program_cache() {
  static QueueObjects<std::uint64_t, cl_program, release_program> cache;
  return cache;
}

}  // namespace

void release_program_cache() { program_cache().release_all(); }

cl_program program_for(QueueSerial serial, const Context& context, const std::string& kernel_name,
                       const std::string& library_path) {
  std::string text;
  // With a library path the key is the hash of the path alone, so the text is fetched only on a
  // miss. Embedded source is itself hashed on each call.
  std::uint64_t key = fnv1a_64(library_path);
  if (library_path.empty()) {
    key = get_embedded_source(text);
    if (text.empty()) {
      throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
    }
  }
  auto& per_queue = program_cache().of(serial);
  if (auto found = per_queue.find(key); found != per_queue.end() && found->second) return found->second;
  if (text.empty()) text = find_embedded_source(library_path);

  cl_program program = build_program(context, text, kernel_name, library_path);
  // Stored only after a successful build: when build_program throws, no program is kept and the
  // next call tries again.
  per_queue[key] = program;
  return program;
}

namespace binary_cache {

// A 100-byte binary gives 124 bytes: 8 of magic, 8 of length holding 100, 8 of hash and the
// payload. The numbers are in the machine's own byte order. An empty binary gives 24 bytes, which
// decode refuses.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& binary) {
  std::vector<std::uint8_t> content(kHeaderSize + binary.size());
  const std::uint64_t length = binary.size();
  const std::uint64_t hash = fnv1a_64(bytes_of(binary));
  std::memcpy(content.data(), kMagic, sizeof kMagic);
  std::memcpy(content.data() + sizeof kMagic, &length, sizeof length);
  std::memcpy(content.data() + sizeof kMagic + sizeof length, &hash, sizeof hash);
  if (!binary.empty()) std::memcpy(content.data() + kHeaderSize, binary.data(), binary.size());
  return content;
}

std::optional<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& content) {
  if (content.size() <= kHeaderSize || std::memcmp(content.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  std::memcpy(&length, content.data() + sizeof kMagic, sizeof length);
  std::memcpy(&hash, content.data() + sizeof kMagic + sizeof length, sizeof hash);
  // Catches truncated and extended files: content of 124 bytes must state a length of 124 - 24 =
  // 100.
  if (length != content.size() - kHeaderSize || length > kLargestBinary) return std::nullopt;
  if (fnv1a_64(bytes_of(content, kHeaderSize)) != hash) return std::nullopt;
  return std::vector<std::uint8_t>(content.begin() + kHeaderSize, content.end());
}

bool prepare_private_folder(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // A part that already exists is no failure, which lets the walk pass the root and the user's
    // existing folders.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  // lstat looks at a final symbolic link itself rather than its target, so such a link fails the
  // directory test. Modes 0700 and 0755 pass; 0775 does not, as the group may write.
  if (::lstat(folder.c_str(), &info) != 0) return false;
  // A folder another user owns or may write could hold a planted binary.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace binary_cache

}  // namespace lumivane::opencl
