#pragma once
// Counts the OpenCL objects of the process that are still held: every creation and retain of a
// context, queue, memory object, program, kernel, sampler or event counts one up, every
// successful release one down; and the kernel launches and large memory objects made. The
// counting library stands between the program and the OpenCL library, so that a plug-in module
// loaded later calls through it too.

namespace lumivane::testing {

struct OpenClObjects {
  long contexts = 0;
  long queues = 0;
  long memory = 0;
  long programs = 0;
  long kernels = 0;
  long samplers = 0;
  long events = 0;
  bool operator==(const OpenClObjects&) const = default;
};

OpenClObjects held_opencl_objects();

// Work asked of OpenCL since the process started: kernel launches, and memory objects made of at
// least the size last given to `count_memory_made_from` (none before).
struct OpenClWork {
  long launches = 0;
  long large_memory_made = 0;
  OpenClWork operator-(const OpenClWork& before) const {
    return {launches - before.launches, large_memory_made - before.large_memory_made};
  }
};

OpenClWork opencl_work();
void count_memory_made_from(unsigned long bytes);

}  // namespace lumivane::testing
