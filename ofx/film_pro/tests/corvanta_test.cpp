// The CUDA build's bundle: it loads and describes anywhere; it renders only
// where an NVIDIA driver is present, which is not assumed here.
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumivane::ofx_host;

TEST(Corvanta, DescribesCudaRenderingAndCarriesItsKernelModule) {
  const std::string path = std::getenv("LUMIVANE_CORVANTA_BUNDLE");
  EXPECT_TRUE(std::filesystem::is_regular_file(path + "/Contents/Resources/default.fatbin"));
  Host host;
  auto bundle = host.load_bundle(path);
  ASSERT_TRUE(bundle) << bundle.error().message();
  ASSERT_EQ((*bundle)->plugins.size(), 1u);
  Plugin& plugin = *(*bundle)->plugins[0];
  EXPECT_EQ(plugin.identifier, "com.lumivane.film_pro.v7");
  ASSERT_FALSE(host.describe(plugin));
  const PropertySet& p = plugin.descriptor->props;
  EXPECT_EQ(p.get_string(kOfxImageEffectPropCudaRenderSupported), "true");
  EXPECT_EQ(p.get_string(kOfxImageEffectPropCudaStreamSupported), "true");
  EXPECT_FALSE(p.has(kOfxImageEffectPropOpenCLRenderSupported));
  EXPECT_EQ(p.get_string(kOfxPropLabel), "Lumivane Pro 7.3.2");
}

}  // namespace
