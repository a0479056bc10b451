// Where the system's cryptographic random source cannot be started there is no random seed and
// so no new device identity: an error, never a key that every such device would share. This
// program stands in for that machine: its sodium_init fails as libsodium's does there, and takes
// the place of libsodium's own for every caller in the program.

#include <gtest/gtest.h>

#include "lumivane/platform/ed25519.hpp"
#include "lumivane/platform/identity.hpp"
#include "test_support.hpp"

extern "C" int sodium_init() { return -1; }

namespace lumivane::platform {
namespace {

TEST(NoRandomSource, NoSeedComesOut) {
  std::vector<Error> reported;
  EXPECT_FALSE(ed25519::Seed::random([&](const Error& error) { reported.push_back(error); }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].value(), ed25519::kNoRandomSource);
  EXPECT_EQ(&reported[0].code().category(), &ed25519::error_category::instance());
  EXPECT_FALSE(Identity::make_device_secret());
}

TEST(NoRandomSource, ANewContainerGetsAnErrorAndStoresNothing) {
  testing::TempFolder folder;
  const testing::ScopedEnv local("LUMIVANE_USER_LOCAL", folder.path());
  auto user = *UserHolder::create("no-random-source", 0);
  const Identity identity(*user);
  EXPECT_EQ(identity.error().value(), kFailure);
  EXPECT_NE(identity.error().message().find("The device identity cannot be made: "), std::string::npos)
      << identity.error().message();
  EXPECT_EQ(identity.get_identity_keys(), IdentityKeys{});
  EXPECT_EQ(identity.get_previous_identity_keys(), IdentityKeys{});
  EXPECT_TRUE(user->get_secret(kDeviceSecretKey)->is_null());
  EXPECT_TRUE(user->get_secret(kIdentityKey)->is_null());
  EXPECT_NE(*user->get_preference(kContainerVersionKey), 2);

  // A container whose secret was made before needs no new randomness: its identity stands.
  ASSERT_FALSE(user->set_secret("made earlier", kDeviceSecretKey));
  const Identity stored(*user);
  EXPECT_FALSE(stored.error()) << stored.error().message();
  EXPECT_EQ(stored.get_identity_keys(), Identity::derive_identity_keys(*user, "made earlier"));
}

}  // namespace
}  // namespace lumivane::platform
