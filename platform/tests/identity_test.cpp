/*
 * Checks how Identity settles on a device's key pair when it is built over a user's stores. It
 * derives a pair from the device secret and compares it with the stored record; a differing stored
 * pair becomes the previous one and the derived pair the current one. The outcome is read back
 * through the getters, the stores and the raw bytes of their files. In each test a ScopedUserLocal
 * has to exist before make_user is called, so that the user lands in a temporary folder.
 */
#include "lumivane/platform/identity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lumivane/platform/ed25519.hpp"
#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using nlohmann::json;
using testing::read_bytes;
using testing::write_bytes;

constexpr const char* kContainer = "identity-test";

/// Points the local data folder at a fresh temporary folder for the test's lifetime.
class ScopedUserLocal {
 public:
  ScopedUserLocal() : env_("LUMIVANE_USER_LOCAL", folder_.path()) {}

 private:
  // Must stay declared before env_: members are initialised in declaration order, and the
  // constructor hands this folder's path to env_.
  testing::TempFolder folder_;
  testing::ScopedEnv env_;
};

// Opens the same container name each time, so two calls under one ScopedUserLocal work on the same
// stored files. Flags of 0 leave the preferences writable.
std::shared_ptr<UserHolder> make_user(int flags = 0) {
  auto user = UserHolder::create(kContainer, flags);
  EXPECT_TRUE(user.has_value());
  return *user;
}

// The same phrase gives the same pair again, which lets a test compute expected keys on its own.
// The public text comes first, in the order of the members of IdentityKeys.
IdentityKeys keys_of_phrase(const std::string& phrase) {
  auto pair = ed25519::keys::Pair::from_secret_phrase(phrase);
  return {pair->public_key().encode(), pair->private_key().encode()};
}

// Builds the full record of four members. An empty previous pair is written as two empty texts,
// not left out, which matters where whole records are compared.
json record_of(const IdentityKeys& current, const IdentityKeys& previous) {
  return {{"__PK__", current.public_key},
          {"__PVK__", current.private_key},
          {"__PREVIOUS__PK__", previous.public_key},
          {"__PREVIOUS__PVK__", previous.private_key}};
}

/// The pair that anyone on the machine could compute: the machine's id, the container name and
/// the user id.
IdentityKeys guessable_keys(const UserHolder& user) {
  std::string machine;
  // If the file cannot be read, the machine part stays empty and the phrase begins with the colon.
  std::getline(std::ifstream("/etc/machine-id"), machine);
  return keys_of_phrase(machine + ":" + user.get_container_name() + ":" + user.get_user_id());
}

// Call this only once a secret is stored, for instance after an Identity was built over a new
// container; get throws when the value is not a text.
std::string device_secret(UserHolder& user) { return user.get_secret(kDeviceSecretKey)->get<std::string>(); }

TEST(Identity, NewContainerMakesARandomIdentityAndKeepsIt) {
  ScopedUserLocal local;
  auto user = make_user();
  const Identity first(*user);
  ASSERT_FALSE(first.error()) << first.error().message();
  const IdentityKeys current = first.get_identity_keys();
  // The pair can be computed again from the stored secret, which is why a later start finds it
  // unchanged.
  EXPECT_EQ(current, Identity::derive_identity_keys(*user, device_secret(*user)));
  EXPECT_NE(current, guessable_keys(*user));
  EXPECT_EQ(first.get_previous_identity_keys(), IdentityKeys{});
  EXPECT_EQ(*user->get_secret(kIdentityKey), record_of(current, {}));
  EXPECT_EQ(*user->get_preference(kContainerVersionKey), 2);
  // A preference that is not there reads as null, not as an error.
  EXPECT_TRUE(user->get_preference(kIdentityKey)->is_null());
  // Searches the raw file, so the private key would be noticed under whatever member it was
  // stored.
  EXPECT_EQ(read_bytes(user->get_preferences_path()).find(current.private_key), std::string::npos);

  // A second container finds its own pair and writes nothing.
  const std::string before = read_bytes(user->get_secrets_path());
  const Identity second(*user);
  EXPECT_EQ(second.get_identity_keys(), current);
  EXPECT_EQ(read_bytes(user->get_secrets_path()), before);
}

TEST(Identity, TwoContainersGetDifferentKeys) {
  // Same machine, same container name, same user: only the random secret tells them apart.
  IdentityKeys keys[2];
  for (IdentityKeys& k : keys) {
    // Declared inside the loop so that the second pass starts with an empty folder; outside it,
    // that pass would find the first secret and derive equal keys.
    ScopedUserLocal local;
    auto user = make_user();
    k = Identity(*user).get_identity_keys();
    ASSERT_FALSE(k.public_key.empty());
  }
  EXPECT_NE(keys[0].public_key, keys[1].public_key);
  EXPECT_NE(keys[0].private_key, keys[1].private_key);
}

TEST(Identity, AnOlderRecordInClearIsMovedAndKeptAsThePrevious) {
  ScopedUserLocal local;
  auto user = make_user();
  // What an older version stored: the pair derived from the machine, in the preferences.
  const IdentityKeys older = guessable_keys(*user);
  // No device secret is stored along with this record, so Identity has to make one, and the pair
  // derived from it differs from the older pair.
  ASSERT_FALSE(user->set_preference(record_of(older, {}), kIdentityKey));

  const Identity identity(*user);
  ASSERT_FALSE(identity.error()) << identity.error().message();
  EXPECT_EQ(identity.get_previous_identity_keys(), older);
  EXPECT_NE(identity.get_identity_keys(), older);
  EXPECT_EQ(*user->get_secret(kIdentityKey), record_of(identity.get_identity_keys(), older));
  EXPECT_TRUE(user->get_preference(kIdentityKey)->is_null());
  const std::string preferences = read_bytes(user->get_preferences_path());
  // Neither private key may remain in the preferences: the older one was moved out and the new one
  // goes straight to the secrets.
  EXPECT_EQ(preferences.find(older.private_key), std::string::npos);
  EXPECT_EQ(preferences.find(identity.get_identity_keys().private_key), std::string::npos);

  // From then on the stored pair is the derived one: nothing rotates any more.
  const Identity again(*user);
  EXPECT_EQ(again.get_identity_keys(), identity.get_identity_keys());
  EXPECT_EQ(again.get_previous_identity_keys(), older);
}

TEST(Identity, ChangedPairRotatesOneGeneration) {
  ScopedUserLocal local;
  auto user = make_user();
  const IdentityKeys older = keys_of_phrase("older");
  const IdentityKeys oldest = keys_of_phrase("oldest");
  json record = record_of(older, oldest);
  // A member that Identity does not know has to survive the rewriting of the record.
  record["other"] = 5;
  // A fixed secret makes the derived pair predictable. It differs from "older", so "older" moves
  // to the previous place and "oldest" drops out.
  ASSERT_FALSE(user->set_secret("device secret", kDeviceSecretKey));
  ASSERT_FALSE(user->set_secret(record, kIdentityKey));

  const Identity identity(*user);
  const IdentityKeys derived = Identity::derive_identity_keys(*user, "device secret");
  EXPECT_EQ(identity.get_identity_keys(), derived);
  EXPECT_EQ(identity.get_previous_identity_keys(), older);
  json expected = record_of(derived, older);
  expected["other"] = 5;
  EXPECT_EQ(*user->get_secret(kIdentityKey), expected);

  // Stored texts are only compared, never parsed: damaged ones rotate like any other pair.
  ASSERT_FALSE(user->set_secret({{"__PK__", "not base58 !"}, {"__PVK__", derived.private_key}}, kIdentityKey));
  EXPECT_EQ(Identity(*user).get_previous_identity_keys(), (IdentityKeys{"not base58 !", derived.private_key}));
}

TEST(Identity, UnchangedPairWithoutPreviousMembersStaysAsItIs) {
  ScopedUserLocal local;
  auto user = make_user();
  const IdentityKeys derived = Identity::derive_identity_keys(*user, "device secret");
  // Leaves out both previous members. They read as empty texts, and because the pair matches, the
  // record is not rewritten to add them.
  const json record = {{"__PK__", derived.public_key}, {"__PVK__", derived.private_key}};
  ASSERT_FALSE(user->set_secret("device secret", kDeviceSecretKey));
  ASSERT_FALSE(user->set_secret(record, kIdentityKey));
  const Identity identity(*user);
  EXPECT_EQ(identity.get_identity_keys(), derived);
  EXPECT_EQ(identity.get_previous_identity_keys(), IdentityKeys{});
  EXPECT_EQ(*user->get_secret(kIdentityKey), record);
}

TEST(Identity, DamagedStoresReportAnErrorAndChangeNothing) {
  const IdentityKeys keys = keys_of_phrase("any");
  struct Case {
    const char* label;
    json record;
    // Null is not stored as such: it marks the case that needs a record matching its secret, which
    // the loop fills in.
    json secret;
  };
  const Case cases[] = {
      {"public key that is a number", {{"__PK__", 12}, {"__PVK__", "x"}}, "s"},
      {"private key missing", {{"__PVK__", "x"}}, "s"},
      {"record that is an array", json::array({1, 2}), "s"},
      {"record that is a text", "text", "s"},
      {"previous member of the wrong type", {{"__PK__", ""}, {"__PVK__", ""}, {"__PREVIOUS__PK__", 1}, {"__PREVIOUS__PVK__", ""}},
       nullptr},
      {"device secret that is a number", record_of(keys, {}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedUserLocal local;
    auto user = make_user();
    json record = c.record;
    json secret = c.secret;
    if (secret.is_null()) {
      // An unchanged pair reads its previous members.
      secret = "s";
      // With a differing pair the previous members would simply be replaced, and the wrong type of
      // one of them would go unnoticed.
      const IdentityKeys derived = Identity::derive_identity_keys(*user, "s");
      record["__PK__"] = derived.public_key;
      record["__PVK__"] = derived.private_key;
    }
    ASSERT_FALSE(user->set_secret(record, kIdentityKey));
    ASSERT_FALSE(user->set_secret(secret, kDeviceSecretKey));
    // Taken after both values are stored, so that a difference at the end can only come from
    // building the Identity.
    const std::string before = read_bytes(user->get_secrets_path());
    const Identity identity(*user);
    EXPECT_EQ(identity.error().value(), 604);
    // Only the start of the message is fixed, including the path of the secrets file; the detail
    // after the colon is left open.
    EXPECT_NE(identity.error().message().find("The device identity stored in " + user->get_secrets_path() +
                                              " is damaged: "),
              std::string::npos)
        << identity.error().message();
    EXPECT_EQ(identity.get_identity_keys(), IdentityKeys{});
    EXPECT_EQ(read_bytes(user->get_secrets_path()), before);
  }
}

TEST(Identity, UnreadableStoresGiveNoIdentity) {
  for (const char* file : {"secrets", "preferences.json"}) {
    SCOPED_TRACE(file);
    ScopedUserLocal local;
    auto user = make_user();
    const std::string path = user->get_user_folder() + "/" + file;
    // The byte 0xc1 is never used in MessagePack and cannot begin a JSON text either, so both
    // stores fail at their first byte.
    write_bytes(path, "\xc1 not MessagePack");
    const Identity identity(*user);
    EXPECT_EQ(identity.error().value(), 604);
    EXPECT_EQ(identity.get_identity_keys(), IdentityKeys{});
    // The unreadable file has to stay as it was, not be replaced by a new identity.
    EXPECT_EQ(read_bytes(path), "\xc1 not MessagePack");
  }
}

TEST(Identity, ReadOnlyPreferencesReadTheStoredIdentityAndWriteNothing) {
  ScopedUserLocal local;
  // A writable user stores the identity first; the temporary holder lives until the end of this
  // statement, long enough for the keys to be copied out.
  const IdentityKeys stored = Identity(*make_user()).get_identity_keys();
  auto reader = make_user(UserFlag::kPreferencesReadOnly);
  const std::string before = read_bytes(reader->get_secrets_path());
  EXPECT_EQ(Identity(*reader).get_identity_keys(), stored);
  EXPECT_EQ(read_bytes(reader->get_secrets_path()), before);

  // Without a stored identity there is still one, for this container only.
  ScopedUserLocal empty;
  auto fresh = make_user(UserFlag::kPreferencesReadOnly);
  const Identity identity(*fresh);
  EXPECT_FALSE(identity.get_identity_keys().public_key.empty());
  // The pair exists in memory alone: neither the secrets file nor the container version was
  // written.
  EXPECT_FALSE(std::filesystem::exists(fresh->get_secrets_path()));
  EXPECT_TRUE(fresh->get_preference(kContainerVersionKey)->is_null());
}

}  // namespace
}  // namespace lumivane::platform
