#pragma once
// Counts the OpenCL objects of the process that are still held: every creation and retain of a
// context, queue, memory object, program, kernel, sampler or event counts one up, every
// successful release one down. The counting library stands between the program and the OpenCL
// library, so that a plug-in module loaded later calls through it too.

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

}  // namespace lumivane::testing
