/*
 * Turns phrases, random bytes or encoded text into Ed25519 key pairs, hashes structured data with
 * SHA3-256, and signs. A phrase is digested into a 32-byte seed, the seed is expanded with SHA-512
 * into a 64-byte private key, and the public key is derived from its first half. Binary values
 * travel as base58 text with a CRC-32 at the end, and decoding checks that CRC before a byte
 * reaches the caller's buffer. Failures go to an optional handler and come back as an empty
 * optional or false. The libsodium paths call ensure_sodium first.
 */
#include "lumivane/platform/ed25519.hpp"

#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace lumivane::ed25519 {

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void report(const ErrorHandler& handler, int code, const std::string& text) {
  if (handler) handler(make_error(code, text));
}

// Treats the input as one big-endian number and rewrites it in base 58. Leading zero bytes would
// vanish in such a number, so they are counted first and written as one '1' each.
std::string base58_encode(const std::uint8_t* data, std::size_t size) {
  std::size_t zeros = 0;
  while (zeros < size && data[zeros] == 0) ++zeros;
  const std::size_t remaining = size - zeros;
  // 138/100 is just above log 256 / log 58 (about 1.366), so the digits fit: 36 bytes get 36 * 138
  // / 100 + 1 = 50 places.
  std::vector<std::uint8_t> digits(remaining * 138 / 100 + 1, 0);
  std::size_t used = 0;  // digits in use, counted from the least significant end
  for (std::size_t i = zeros; i < size; ++i) {
    unsigned carry = data[i];
    std::size_t j = 0;
    // Multiplies the number so far by 256 and adds the new byte, from the last digit backwards.
    // For bytes 01 00, the first pass stores 1; the second makes 256 = 4 * 58 + 24, giving digits
    // 4 and 24, the text "5R".
    for (auto it = digits.rbegin(); (carry != 0 || j < used) && it != digits.rend(); ++it, ++j) {
      carry += 256u * *it;
      *it = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    used = j;
  }
  auto first = std::find_if(digits.begin(), digits.end(), [](std::uint8_t d) { return d != 0; });
  std::string text(zeros, '1');
  for (; first != digits.end(); ++first) text += kAlphabet[*first];
  return text;
}

// Reverses base58_encode, allowing whitespace around the text but not inside it: "5R " decodes, "5
// R" does not. Empty text gives an empty vector, not a failure.
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  std::size_t zeros = 0;
  while (pos < text.size() && text[pos] == '1') {
    ++zeros;
    ++pos;
  }
  // 733/1000 is just above log 58 / log 256 (about 0.7322), so 50 characters get 37 bytes.
  // Trailing whitespace is counted too and only enlarges the buffer.
  std::vector<std::uint8_t> bytes((text.size() - pos) * 733 / 1000 + 1, 0);
  std::size_t used = 0;
  for (; pos < text.size() && !is_space(text[pos]); ++pos) {
    const char* found = std::strchr(kAlphabet, text[pos]);
    // strchr also matches the alphabet's terminating zero, so a NUL inside the view needs its own
    // test or it would count as digit 58.
    if (found == nullptr || text[pos] == '\0') return std::nullopt;
    unsigned carry = static_cast<unsigned>(found - kAlphabet);
    std::size_t j = 0;
    for (auto it = bytes.rbegin(); (carry != 0 || j < used) && it != bytes.rend(); ++it, ++j) {
      carry += 58u * *it;
      *it = static_cast<std::uint8_t>(carry % 256);
      carry /= 256;
    }
    used = j;
  }
  while (pos < text.size() && is_space(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;
  auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  std::vector<std::uint8_t> result(zeros, 0);
  result.insert(result.end(), first, bytes.end());
  return result;
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class CalculatorImpl final : public Digest::Calculator {
 public:
  CalculatorImpl() : context_(EVP_MD_CTX_new()) {
    if (context_) EVP_DigestInit_ex(context_.get(), EVP_sha3_256(), nullptr);
  }

  // The variant's type picks the feed overload. Strings and vectors add their raw bytes with no
  // length or separator, so the order of appends matters but the boundaries between them leave no
  // trace in the digest.
  void append(const Digest::Field& field) override {
    std::visit([this](const auto& value) { feed(value); }, field);
  }
  // Affects only integers appended afterwards, so a caller can switch byte order between fields.
  void set_swap_bytes(bool on) override { swap_ = on; }
  bool swap_bytes() const override { return swap_; }

  void finish(std::uint8_t* out) {
    unsigned length = 32;
    if (context_) EVP_DigestFinal_ex(context_.get(), out, &length);
  }

 private:
  void bytes(const void* data, std::size_t size) {
    if (context_ && size > 0) EVP_DigestUpdate(context_.get(), data, size);
  }
  template <typename Int>
  void integer(Int value) {
    std::uint8_t out[sizeof(Int)];
    for (std::size_t i = 0; i < sizeof(Int); ++i) {
      // Shifting makes the output independent of the host's byte order: 0x0102 as 16 bits is fed
      // as 02 01, or as 01 02 with swap on.
      const std::size_t shift = swap_ ? (sizeof(Int) - 1 - i) * 8 : i * 8;
      out[i] = static_cast<std::uint8_t>(value >> shift);
    }
    bytes(out, sizeof out);
  }
  void feed(std::uint8_t value) { bytes(&value, 1); }
  void feed(char value) { bytes(&value, 1); }
  void feed(std::uint16_t value) { integer(value); }
  void feed(std::uint32_t value) { integer(value); }
  void feed(const std::string& value) { bytes(value.data(), value.size()); }
  void feed(const std::vector<std::uint8_t>& value) { bytes(value.data(), value.size()); }
  void feed(const Data<32>& value) { bytes(value.data(), 32); }
  void feed(const Data<64>& value) { bytes(value.data(), 64); }

  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context_;
  bool swap_ = false;
};

/// Whether the library has started; a start that failed is tried again at the next call.
bool ensure_sodium() {
  static std::atomic<bool> ready{false};
  // sodium_init returns 0 on the first start and 1 when already started, so threads that race here
  // both count as success.
  if (!ready.load(std::memory_order_acquire) && sodium_init() >= 0) ready.store(true, std::memory_order_release);
  return ready.load(std::memory_order_acquire);
}

}  // namespace

const error_category& error_category::instance() {
  static const error_category category;
  return category;
}

std::string error_category::message(int code) const {
  switch (code) {
    case kDecodeError:
      return "base58 check string decode error";
    case kUnexpectedSize:
      return "unexpected data size ";
    case kEmptyData:
      return "data is empty";
    case kNoRandomSource:
      return "random source unavailable";
    default:
      // Other codes are read as errno values.
      return std::generic_category().message(code);
  }
}

Error make_error(int code, const std::string& text) { return Error(std::error_code(code, error_category::instance()), text); }

void default_error_handler(const Error&) {}

std::string base58check_encode(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint32_t crc = crc32_of(data, size);
  // The CRC covers the data alone and is appended lowest byte first; base58check_decode compares
  // in the same order. Empty data has CRC 0 and becomes "1111".
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return base58_encode(bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> base58check_decode(std::string_view text) {
  auto bytes = base58_decode(text);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  const std::size_t size = bytes->size() - 4;
  const std::uint32_t crc = crc32_of(bytes->data(), size);
  for (int i = 0; i < 4; ++i) {
    if ((*bytes)[size + i] != static_cast<std::uint8_t>(crc >> (8 * i))) return std::nullopt;
  }
  bytes->resize(size);
  return bytes;
}

namespace detail {
// The target is written only after both the checksum and the exact length match, so a failed
// decode leaves it unchanged.
bool decode_into(std::string_view text, std::uint8_t* target, std::size_t size, const ErrorHandler& handler) {
  auto bytes = base58check_decode(text);
  if (!bytes) {
    report(handler, kDecodeError, {});
    return false;
  }
  if (bytes->size() != size) {
    report(handler, kUnexpectedSize,
           "size of decoded vector is not equal to expected size: " + std::to_string(bytes->size()) + " <> " +
               std::to_string(size));
    return false;
  }
  std::memcpy(target, bytes->data(), size);
  return true;
}
}  // namespace detail

std::optional<Seed> Seed::random(const ErrorHandler& handler) {
  if (!ensure_sodium()) {
    report(handler, kNoRandomSource, "the system's cryptographic random source cannot be started");
    return std::nullopt;
  }
  Seed seed;
  randombytes_buf(seed.bytes_.data(), seed.bytes_.size());
  return seed;
}

// The seed is the SHA3-256 of the phrase's bytes, so the same phrase gives the same keys every
// time. Changing what is appended here would change every key derived from a phrase.
Seed::Seed(std::string_view phrase)
    : Data<32>(Digest([&](Digest::Calculator& c) { c.append(std::string(phrase)); }).bytes()) {}

// The calculator lives only during this constructor, so fill must not keep the reference. An empty
// function yields the digest of no data.
Digest::Digest(const std::function<void(Calculator&)>& fill) {
  CalculatorImpl calculator;
  if (fill) fill(calculator);
  calculator.finish(bytes_.data());
}

namespace keys {

Pair Pair::from_expanded(const Private& key) {
  Pair pair;
  pair.private_ = key;
  ensure_sodium();
  // The scalar is used exactly as stored, because sign_message does the same; clamping it here
  // could produce a public key that does not match the signatures.
  crypto_scalarmult_ed25519_base_noclamp(pair.public_.data(), key.data());
  return pair;
}

Pair Pair::from_seed(const Data<32>& seed) {
  std::array<std::uint8_t, 64> hash{};
  ensure_sodium();
  crypto_hash_sha512(hash.data(), seed.data(), 32);
  // Standard Ed25519 clamping: the scalar becomes a multiple of 8 with bit 255 clear and bit 254
  // set. A last byte of 0x9A becomes 0x1A, then 0x5A. Bytes 32 to 63 stay as hashed and serve as
  // the signing prefix.
  hash[0] &= 248;
  hash[31] &= 127;
  hash[31] |= 64;
  return from_expanded(Private(hash));
}

std::optional<Pair> Pair::from_secret_phrase(std::string_view phrase, const ErrorHandler& handler) {
  // Rejected here because an empty phrase would otherwise hash to a perfectly usable seed.
  if (phrase.empty()) {
    report(handler, kEmptyData, "secret phrase is empty");
    return std::nullopt;
  }
  return from_seed(Seed(phrase));
}

// Expects the expanded 64-byte key, not the 32-byte seed, and applies no hashing or clamping to
// it.
std::optional<Pair> Pair::from_private_key(std::string_view text, const ErrorHandler& handler) {
  if (text.empty()) {
    report(handler, kEmptyData, "private keyis empty");
    return std::nullopt;
  }
  Private key;
  if (!key.decode(text, handler)) return std::nullopt;
  return from_expanded(key);
}

Signature Pair::sign(const Digest& digest) const { return sign_message(digest.data(), digest.size()); }

// Produces R followed by S, where R = r * B and S = r + k * a modulo the group order, with a the
// scalar half of the private key.
Signature Pair::sign_message(const std::uint8_t* message, std::size_t size) const {
  ensure_sodium();
  const std::uint8_t* scalar = private_.data();
  const std::uint8_t* prefix = private_.data() + 32;
  std::uint8_t hash[64];
  std::uint8_t r[32], k[32], ka[32];
  std::array<std::uint8_t, 64> signature{};

  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  // The nonce r comes from the secret prefix and the message, not from a random source, so signing
  // the same message twice gives the same signature. Two messages sharing one r would reveal the
  // scalar.
  crypto_hash_sha512_update(&state, prefix, 32);
  crypto_hash_sha512_update(&state, message, size);
  crypto_hash_sha512_final(&state, hash);
  crypto_core_ed25519_scalar_reduce(r, hash);
  crypto_scalarmult_ed25519_base_noclamp(signature.data(), r);

  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, signature.data(), 32);
  // A verifier recomputes k from R, the public key and the message, so the order of these updates
  // is fixed and public_ must belong to private_.
  crypto_hash_sha512_update(&state, public_.data(), 32);
  crypto_hash_sha512_update(&state, message, size);
  crypto_hash_sha512_final(&state, hash);
  crypto_core_ed25519_scalar_reduce(k, hash);
  crypto_core_ed25519_scalar_mul(ka, k, scalar);
  crypto_core_ed25519_scalar_add(signature.data() + 32, r, ka);
  // sodium_memzero is used because a compiler may drop a plain memset on buffers that are not read
  // again.
  sodium_memzero(hash, sizeof hash);
  sodium_memzero(r, sizeof r);
  return Signature(signature);
}

}  // namespace keys
}  // namespace lumivane::ed25519
