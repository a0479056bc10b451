#include "lumivane/state/serialization.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <iostream>

namespace lumivane {
namespace {

TEST(StateJson, Dump) {
  std::ostringstream out;
  {
    cereal::JSONOutputArchive archive(out, cereal::JSONOutputArchive::Options::Default());
    archive(cereal::make_nvp("state", default_state()));
  }
  std::cout << out.str() << std::endl;
}

}  // namespace
}  // namespace lumivane
