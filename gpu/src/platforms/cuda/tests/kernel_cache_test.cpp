/*
 * Checks when KernelCache calls its module loader and when it answers from memory, using a fake
 * loader that counts calls instead of a driver. Each test builds its own loader and cache, asks
 * for kernels by stream, name, module path and image text, then compares the counters or the
 * returned handles. Together the tests pin the cache key (stream, module and kernel name) and show
 * that a failed load or look-up is tried again on the next request.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "KernelCache.hpp"

namespace lumivane::cuda {
namespace {

// A module per path (or image) holding a fixed set of kernels; counts every driver call.
class FakeLoader final : public ModuleLoader {
 public:
  // The counter goes up before the failure check, so a load that throws is counted too; the
  // unloadable-module test depends on this.
  CUmodule load(const std::string& path, const std::string&) override {
    ++loads;
    if (path.find("missing") != std::string::npos)
      throw std::runtime_error("CUDA error at x:1 301(cudaErrorFileNotFound), kernel: k; : cuModuleLoad");
    return module_for(path);
  }
  CUmodule load_data(const std::string& image, const std::string&) override {
    ++loads_from_memory;
    return module_for(image);
  }
  // Counts before it checks the name, so failed look-ups are visible in the counter.
  CUfunction get_function(CUmodule module, const std::string& kernel_name) override {
    ++lookups;
    if (!kernels.count(kernel_name))
      throw std::runtime_error("CUDA error at x:1 500(cudaErrorNotFound), kernel: " + kernel_name);
    // Module 1 and the 11 letters of "kernel_crop" give 111, module 2 gives 211. "kernel_flip" has
    // the same length and would also give 111, so these handles tell modules apart, not kernel
    // names.
    return reinterpret_cast<CUfunction>(reinterpret_cast<std::uintptr_t>(module) * 100 + kernel_name.size());
  }

  int loads = 0;
  int loads_from_memory = 0;
  int lookups = 0;
  std::set<std::string> kernels = {"kernel_crop", "kernel_flip", "kernel_lumivane_pass"};

 private:
  // Numbers modules from 1 in order of first use, so no handle is null. For a known key emplace
  // keeps the old number, which means two streams loading one path get equal handles and only the
  // counters show the second load.
  CUmodule module_for(const std::string& key) {
    auto [it, added] = modules_.emplace(key, modules_.size() + 1);
    return reinterpret_cast<CUmodule>(it->second);
  }
  std::map<std::string, std::uintptr_t> modules_;
};

QueueSerial stream(QueueSerial n) { return n; }

const std::string kModule = "/bundle/Contents/Resources/default.fatbin";

TEST(CudaKernelCache, OneModuleLoadAndOneLookUpPerStreamAndKernel) {
  FakeLoader loader;
  KernelCache cache(loader);
  const CUfunction first = cache.find(stream(1), "kernel_crop", kModule, {});
  EXPECT_EQ(cache.find(stream(1), "kernel_crop", kModule, {}), first);
  EXPECT_EQ(loader.loads, 1);
  EXPECT_EQ(loader.lookups, 1);

  cache.find(stream(1), "kernel_flip", kModule, {});
  EXPECT_EQ(loader.loads, 1);
  EXPECT_EQ(loader.lookups, 2);

  // Another stream of the same device holds its own module.
  cache.find(stream(2), "kernel_crop", kModule, {});
  EXPECT_EQ(loader.loads, 2);
  EXPECT_EQ(loader.lookups, 3);
}

// A stream that is gone takes its modules and kernels with it; the other streams keep theirs.
TEST(CudaKernelCache, AForgottenStreamLoadsItsModuleAgain) {
  FakeLoader loader;
  KernelCache cache(loader);
  cache.find(stream(1), "kernel_crop", kModule, {});
  cache.find(stream(2), "kernel_crop", kModule, {});
  cache.forget(stream(1));
  // Stream 2 must still be served from the cache, so both totals stay at 2; only the request for
  // stream 1 below raises them to 3.
  cache.find(stream(2), "kernel_crop", kModule, {});
  EXPECT_EQ(loader.loads, 2);
  EXPECT_EQ(loader.lookups, 2);
  cache.find(stream(1), "kernel_crop", kModule, {});
  EXPECT_EQ(loader.loads, 3);
  EXPECT_EQ(loader.lookups, 3);
}

TEST(CudaKernelCache, ModulesAreKeyedByPathOrByTheSourceText) {
  FakeLoader loader;
  KernelCache cache(loader);
  cache.find(stream(1), "kernel_crop", kModule, {});
  cache.find(stream(1), "kernel_flip", "/elsewhere/custom.fatbin", {});
  EXPECT_EQ(loader.loads, 2);
  // With an empty path the image text is the module's source, and it goes through load_data rather
  // than load.
  cache.find(stream(1), "kernel_lumivane_pass", "", "module image");
  EXPECT_EQ(loader.loads_from_memory, 1);

  // With neither a path nor an image there is nothing to load, and the message has to name the
  // kernel that was wanted.
  try {
    cache.find(stream(1), "kernel_make1DLut", "", {});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not find path to CUDA module for 'kernel_make1DLut'");
  }
}

TEST(CudaKernelCache, AKernelNameIsLookedUpInTheModuleAskedFor) {
  FakeLoader loader;
  KernelCache cache(loader);
  const CUfunction built_in = cache.find(stream(1), "kernel_crop", kModule, {});
  const CUfunction custom = cache.find(stream(1), "kernel_crop", "/elsewhere/custom.fatbin", {});
  const CUfunction from_image = cache.find(stream(1), "kernel_crop", "", "module image");
  // Paths and images share the fake's numbering, so the three handles are 111, 211 and 311. A
  // cache keyed by kernel name alone would return 111 each time.
  EXPECT_NE(custom, built_in);
  EXPECT_NE(from_image, built_in);
  EXPECT_NE(from_image, custom);
  EXPECT_EQ(loader.lookups, 3);

  EXPECT_EQ(cache.find(stream(1), "kernel_crop", kModule, {}), built_in);
  EXPECT_EQ(cache.find(stream(1), "kernel_crop", "/elsewhere/custom.fatbin", {}), custom);
  EXPECT_EQ(cache.find(stream(1), "kernel_crop", "", "module image"), from_image);
  EXPECT_EQ(loader.lookups, 3) << "each module's kernel is looked up once";
}

TEST(CudaKernelCache, AMissingKernelKeepsTheModuleAndIsAskedForAgain) {
  FakeLoader loader;
  KernelCache cache(loader);
  try {
    cache.find(stream(1), "kernel_unknown", kModule, {});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("CUDA error at ", 0), 0u);
    // " kernel: kernel_unknown" is 23 characters long, so a search starting 23 from the end can
    // match only as the very end of the text.
    EXPECT_NE(text.find(" kernel: kernel_unknown", text.size() - 23), std::string::npos) << text;
  }
  cache.find(stream(1), "kernel_crop", kModule, {});
  EXPECT_EQ(loader.loads, 1);

  EXPECT_THROW(cache.find(stream(1), "kernel_unknown", kModule, {}), std::runtime_error);
  // Three look-ups: the unknown name, kernel_crop, and the unknown name again. The failure was not
  // cached, while the module was loaded once.
  EXPECT_EQ(loader.lookups, 3);
}

TEST(CudaKernelCache, AnUnloadableModuleNamesItsPathAndIsLoadedAgainNextTime) {
  FakeLoader loader;
  KernelCache cache(loader);
  const std::string path = "/bundle/missing/default.fatbin";
  try {
    cache.find(stream(1), "kernel_crop", path, {});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The 9 is the length of " module: ", so the message must end with that label and the full
    // path.
    EXPECT_EQ(text.substr(text.size() - path.size() - 9), " module: " + path) << text;
  }
  EXPECT_THROW(cache.find(stream(1), "kernel_crop", path, {}), std::runtime_error);
  EXPECT_EQ(loader.loads, 2);
  // Both requests failed while loading, before any kernel could be looked up.
  EXPECT_EQ(loader.lookups, 0);
}

}  // namespace
}  // namespace lumivane::cuda
