/*
 * Checks the key, signature, digest and Base58Check code against published vectors, against
 * libsodium and against itself. Hex helpers turn the vectors into Data values and back, and a
 * recording handler captures what a failing call reports. The tests go from signing and digests to
 * the text form of keys, then to the errors and finally to random seeds. Keys made from phrases
 * serve as repeatable samples, so no key has to be stored for them.
 */
#include "lumivane/platform/ed25519.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace lumivane::ed25519 {
namespace {

// Takes two digits at a time; an odd last digit is dropped, and stoul throws on a pair that does
// not start with a hex digit.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

template <std::size_t N>
std::string to_hex(const Data<N>& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : data.bytes()) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A shorter text leaves zeros at the end. The text must not hold more than N bytes, because the
// copy runs for the length of the text and not of the array.
template <std::size_t N>
Data<N> data_of(const std::string& hex) {
  std::array<std::uint8_t, N> bytes{};
  auto v = from_hex(hex);
  std::copy(v.begin(), v.end(), bytes.begin());
  return Data<N>(bytes);
}

// Starts at code 0 and no calls, which is what a test sees when the handler was not run.
struct Failure {
  int code = 0;
  std::string text;
  int calls = 0;
};

// The handler keeps a reference, so the Failure must outlive it. Code and text are those of the
// latest call, while the calls add up.
ErrorHandler recorder(Failure& failure) {
  return [&failure](const Error& code) {
    failure.code = code.value();
    failure.text = code.message();
    ++failure.calls;
  };
}

struct Rfc8032Case {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, SignsLikeRfc8032FromTheExpandedKey) {
  for (const auto& c : kRfc8032) {
    SCOPED_TRACE(c.seed);
    // The seed itself is used only here; the signature below comes from the pair rebuilt out of
    // the encoded private key.
    const auto seeded = keys::Pair::from_seed(data_of<32>(c.seed));
    EXPECT_EQ(to_hex(seeded.public_key()), c.public_key);
    // Stored keys exist only as expanded private key texts: the round trip must sign the same.
    const auto pair = keys::Pair::from_private_key(seeded.private_key().encode());
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->public_key(), seeded.public_key());
    // The first message is empty, so data() may be null there and the size of 0 has to be enough.
    // The other two are one and two bytes long.
    const auto message = from_hex(c.message);
    EXPECT_EQ(to_hex(pair->sign_message(message.data(), message.size())), c.signature);
  }
}

TEST(Ed25519, DigestSignaturesVerifyAndPhrasesAreDeterministic) {
  // sodium_init returns 1 when the library is already initialized, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const auto pair = keys::Pair::from_secret_phrase("machine:container:123");
  const auto again = keys::Pair::from_secret_phrase("machine:container:123");
  const auto other = keys::Pair::from_secret_phrase("machine:container:124");
  ASSERT_TRUE(pair && again && other);
  EXPECT_EQ(pair->public_key(), again->public_key());
  EXPECT_NE(pair->public_key(), other->public_key());

  const Digest digest([](Digest::Calculator& c) { c.append(std::string("token")); });
  // sign takes the digest's 32 bytes as the message, so libsodium can verify the signature without
  // knowing how the digest was made.
  const Signature signature = pair->sign(digest);
  EXPECT_EQ(crypto_sign_verify_detached(signature.data(), digest.data(), 32, pair->public_key().data()), 0);
  EXPECT_NE(crypto_sign_verify_detached(signature.data(), digest.data(), 32, other->public_key().data()), 0);
  // The clamped first half of the private key follows the standard rule.
  EXPECT_EQ(pair->private_key().data()[0] & 7, 0);
  // The top bit must be clear and the one below it set, so this byte lies between 0x40 and 0x7f.
  // The line before checks that the lowest three bits of the first byte are clear.
  EXPECT_EQ(pair->private_key().data()[31] & 0xc0, 0x40);
}

TEST(Ed25519, DigestFeedsFieldsAsOneMessage) {
  // Appending adds neither lengths nor separators: "ab" then "c" is the same message as "abc".
  // Where field boundaries matter, the caller has to feed something that marks them.
  const Digest split([](Digest::Calculator& c) {
    c.append(std::string("ab"));
    c.append(std::string("c"));
  });
  const Digest whole([](Digest::Calculator& c) { c.append(std::string("abc")); });
  EXPECT_EQ(split, whole);
  // The fixed values pin the hash function itself; comparing two digests with each other would
  // pass with any function.
  EXPECT_EQ(to_hex(whole), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(to_hex(Digest([](Digest::Calculator&) {})),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");

  const auto bytes_digest = [](std::vector<std::uint8_t> bytes) {
    return Digest([&](Digest::Calculator& c) { c.append(bytes); });
  };
  EXPECT_EQ(Digest([](Digest::Calculator& c) { c.append(std::uint16_t{0x0102}); }), bytes_digest({0x02, 0x01}));
  // By default the low byte goes first, so 0x0102 is fed as 02 01. Swapping feeds the high byte
  // first and stays on for later appends, so the 32-bit value follows as 03 04 05 06.
  EXPECT_EQ(Digest([](Digest::Calculator& c) {
              c.set_swap_bytes(true);
              c.append(std::uint16_t{0x0102});
              c.append(std::uint32_t{0x03040506});
            }),
            bytes_digest({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  // A new digest starts without swapping: the setting belongs to one calculator.
  EXPECT_EQ(Digest([](Digest::Calculator& c) { c.append(std::uint32_t{0x03040506}); }),
            bytes_digest({0x06, 0x05, 0x04, 0x03}));
}

TEST(Base58Check, ZeroValuesEncodeWithCrc) {
  // Base58 writes each leading zero byte as one '1', so the zeros stay countable and only the
  // checksum gives other digits.
  EXPECT_EQ(Data<32>().encode(), std::string(32, '1') + "5RyRTN");
  EXPECT_EQ(Data<64>().encode(), std::string(64, '1') + "2PdmfA");
  const auto key = keys::Pair::from_secret_phrase("x:y:z")->private_key().encode();
  // A range, because the number of base-58 digits for a given number of bytes depends on the value
  // of the leading ones.
  EXPECT_GE(key.size(), 92u);
  EXPECT_LE(key.size(), 93u);
}

TEST(Base58Check, DecodeAcceptsAndRefuses) {
  const std::string zero32 = std::string(32, '1') + "5RyRTN";
  const std::string valid = keys::Pair::from_secret_phrase("a:b:c")->public_key().encode();
  std::string changed = valid;
  // Both 'A' and 'B' belong to the alphabet, so the changed text is still well formed and only the
  // checksum can refuse it.
  changed[10] = changed[10] == 'A' ? 'B' : 'A';
  // White space is accepted around the text but not inside it. A missing last character breaks the
  // checksum. The empty text is a decode error here, not kEmptyData. "0OIl" consists of the four
  // letters and digits that Base58 leaves out.
  struct Case {
    std::string text;
    int code;  // 0: accepted
  } cases[] = {
      {zero32, 0},
      {" \t" + zero32 + "\r\n", 0},
      {valid, 0},
      {zero32.substr(0, 20) + " " + zero32.substr(20), kDecodeError},
      {changed, kDecodeError},
      {valid.substr(0, valid.size() - 1), kDecodeError},
      {"", kDecodeError},
      {"0OIl", kDecodeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    keys::Public key;
    Failure failure;
    // The result and the handler must agree: an accepted text returns true and leaves the recorded
    // code at 0.
    EXPECT_EQ(key.decode(c.text, recorder(failure)), c.code == 0);
    EXPECT_EQ(failure.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(failure.text, "base58 check string decode error");
    }
  }
  keys::Public decoded;
  ASSERT_TRUE(decoded.decode(valid));
  EXPECT_EQ(decoded.encode(), valid);
}

TEST(Base58Check, WrongSizeKeepsTheTarget) {
  keys::Private key = keys::Pair::from_secret_phrase("p:q:r")->private_key();
  const keys::Private before = key;
  Failure failure;
  // The text is valid and its checksum holds, but it carries 32 bytes where a private key has 64.
  // The size is therefore checked after decoding, and the key must not have been touched by then.
  EXPECT_FALSE(key.decode(std::string(32, '1') + "5RyRTN", recorder(failure)));
  EXPECT_EQ(failure.code, kUnexpectedSize);
  EXPECT_EQ(failure.text, "size of decoded vector is not equal to expected size: 32 <> 64");
  EXPECT_EQ(key, before);
}

TEST(Ed25519, EmptyInputsReportNoPair) {
  Failure failure;
  EXPECT_FALSE(keys::Pair::from_private_key("", recorder(failure)).has_value());
  EXPECT_EQ(failure.code, kEmptyData);
  EXPECT_EQ(failure.text, "private keyis empty");
  EXPECT_FALSE(keys::Pair::from_secret_phrase("", recorder(failure)).has_value());
  EXPECT_EQ(failure.text, "secret phrase is empty");
  EXPECT_FALSE(keys::Pair::from_private_key(std::string(32, '1') + "5RyRTN", recorder(failure)).has_value());
  EXPECT_EQ(failure.code, kUnexpectedSize);
  // One Failure serves all three calls, so 3 means that each of them ran its handler exactly once.
  EXPECT_EQ(failure.calls, 3);
}

// Every failure is an error of the one category, whose text outlives the handler's call.
TEST(Ed25519, FailuresShareOneCategoryAndKeepTheirText) {
  std::vector<Error> kept;
  // Copies each Error out of the handler, so the checks below read the texts long after the calls
  // have returned.
  const ErrorHandler keep = [&kept](const Error& e) { kept.push_back(e); };
  keys::Public key;
  EXPECT_FALSE(key.decode("0OIl", keep));
  // A 64-byte private key offered to a public one: the text names the decoded size first and the
  // expected size second.
  EXPECT_FALSE(key.decode(keys::Pair::from_secret_phrase("s:t:u")->private_key().encode(), keep));
  EXPECT_FALSE(keys::Pair::from_secret_phrase("", keep));
  EXPECT_FALSE(key.decode("also not base58", keep));
  ASSERT_EQ(kept.size(), 4u);
  struct Case { int code; const char* text; };
  const Case expected[] = {{kDecodeError, "base58 check string decode error"},
                           {kUnexpectedSize, "size of decoded vector is not equal to expected size: 64 <> 32"},
                           {kEmptyData, "secret phrase is empty"},
                           {kDecodeError, "base58 check string decode error"}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Error categories are compared by address, so codes match only if every failure uses the same
    // instance.
    EXPECT_EQ(&kept[i].code().category(), &error_category::instance()) << i;
    EXPECT_EQ(kept[i].value(), expected[i].code) << i;
    EXPECT_EQ(kept[i].message(), expected[i].text) << i;
  }
  EXPECT_STREQ(error_category::instance().name(), "base58 error");
  EXPECT_EQ(kept[0].code(), kept[3].code());
  EXPECT_NE(kept[0].code(), make_error_code(kDecodeError));  // not the system's category
  // Default texts of the codes, and the generic text for any other.
  EXPECT_EQ(make_error(kUnexpectedSize).message(), "unexpected data size ");
  EXPECT_EQ(make_error(kEmptyData).message(), "data is empty");
  EXPECT_EQ(make_error(kNoRandomSource).message(), "random source unavailable");
  // 2 is none of this category's own codes, so the message comes from the generic category.
  EXPECT_EQ(make_error(2).message(), std::generic_category().message(2));
}

TEST(Ed25519, RandomSeedsDiffer) {
  const auto first = Seed::random();
  const auto second = Seed::random();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // An all-zero seed would mean that the buffer was never filled; by chance it is as good as
  // impossible, as are two equal seeds.
  EXPECT_NE(*first, Data<32>());
}

}  // namespace
}  // namespace lumivane::ed25519
