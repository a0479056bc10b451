#pragma once
// Settings and services of the OpenCL back end beyond the neutral object model.

#include <cstdint>
#include <string>

namespace lumivane::opencl {

/// Copies the built-in kernel source into `source` and returns its 64-bit FNV-1a hash.
std::uint64_t get_embedded_source(std::string& source);

/// Folder of the program binary cache. Until `set_binary_cache_dir` is called it is the per-user
/// folder <local data folder>/lumivane/opencl_cache (LUMIVANE_USER_LOCAL, else XDG_DATA_HOME, else
/// ~/.local/share), created with mode 0700.
std::string get_binary_cache_dir();
/// The plug-in's load action points it at "<user folder>/opencl_cache"; the folder is created
/// (mode 0700) when a binary is first written.
void set_binary_cache_dir(const std::string& folder);
/// "<16 hex digits of the source hash>_<hex hash of the device name without leading zeros>".
std::string binary_cache_name(std::uint64_t source_hash, const std::string& device_name);

/// Device types the pool admits: GPUs (2), or every type when LUMIVANE_OPENCL_DEVICES is "all".
int admitted_device_types();

/// The options of every program build.
inline constexpr const char* kBuildOptions =
    "-cl-std=CL2.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";

/// Releases every kernel and program the back end keeps for the process, and the queues they were
/// kept for; later lookups build or load them again. Nothing may launch meanwhile: the plug-in
/// calls it when the host unloads it.
void release_programs();

/// How the programs of this process came about, for diagnostics and tests.
struct ProgramStats {
  int built_from_source = 0;
  int loaded_from_binary = 0;
  /// Cache files found damaged, refused by the driver or failing to build, then replaced.
  int rejected_binaries = 0;
  /// How long the last program binary took to reach its cache file, from the driver's query to the
  /// written file; 0 before the first.
  double binary_save_seconds = 0.0;
};
ProgramStats program_stats();

/// A program built from the source is written to the binary cache only once this is called,
/// when the frame that needed it is done: the writes then run in the background.
void write_program_binaries();
/// Starts the writes not yet started and waits until every write has finished.
void wait_for_program_binaries();

}  // namespace lumivane::opencl
