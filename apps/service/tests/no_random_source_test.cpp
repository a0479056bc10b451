// The client on a machine whose random source cannot be started: libsodium's start fails for the
// whole program (this sodium_init takes the place of its own). A device without an identity, and
// a login whose request would be signed over a seed that is not random, send nothing.

#include <gtest/gtest.h>

#include "lumivane/service/client.hpp"
#include "support/service_keys.hpp"
#include "support/stand_in_service.hpp"

extern "C" int sodium_init() { return -1; }

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

constexpr const char* kContainer = "no-random-source";

TEST(NoRandomSource, NothingIsSentWithoutRandomness) {
  ScopedUserLocal local;
  StandInService service(json{{"rpc",
                               {{"get-auth-token", {result_answer("token")}},
                                {"get-film-profile-list", {result_answer(json::array())}}}}});
  const auto make_client = [&] {
    return std::make_shared<Client>(service.url(), kContainer, application_key(), "Lumivane Film Ofx", false, 10,
                                    TlsSettings{service.ca_file()});
  };

  // A new container cannot make its device secret: there is no identity to sign with.
  auto list = make_client()->get_film_profile_list();
  ASSERT_TRUE(list.is_rejected());
  const Error without_identity = list.rejection().to_error();
  EXPECT_NE(without_identity.message().find("The device identity cannot be made: "), std::string::npos)
      << without_identity.message();

  // A device secret made earlier gives the identity, but the login's request needs a fresh seed.
  auto user = *platform::UserHolder::create(kContainer, 0);
  ASSERT_FALSE(user->set_secret("made earlier", platform::kDeviceSecretKey));
  auto login = make_client()->login(false);
  ASSERT_TRUE(login.is_rejected());
  const Error without_seed = login.rejection().to_error();
  EXPECT_EQ(without_seed.value(), kFailure);
  EXPECT_NE(without_seed.message().find("The login request cannot be signed: "), std::string::npos)
      << without_seed.message();

  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(user->get_secret(kAccessTokenKey)->is_null());
}

}  // namespace
}  // namespace lumivane::network
