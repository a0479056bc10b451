#pragma once
// Ed25519 keys and signatures over SHA3-256 digests, with every byte value travelling as
// Base58Check text (Base58 of the bytes followed by their CRC-32, least significant byte first).
// Failures go to an error handler; nothing here throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "lumivane/platform/error.hpp"

namespace lumivane::ed25519 {

/// Codes of error_category.
enum : int {
  kDecodeError = 1000,    ///< not Base58, too short, or the checksum does not match
  kUnexpectedSize = 1001, ///< decoded to a byte count other than the value's
  kEmptyData = 1002,      ///< empty phrase or key text
  kNoRandomSource = 1003, ///< the cryptographic random source cannot be started
};

/// The one category of this library's failures. A failure reaches the handler as an Error: the
/// code in this category and the failure's own text, so a handler may keep it as long as it likes.
class error_category final : public std::error_category {
 public:
  static const error_category& instance();
  const char* name() const noexcept override { return "base58 error"; }
  /// The default text of a code; a failure's own text travels in its Error.
  std::string message(int code) const override;

 private:
  error_category() = default;
};

/// The error value of a failure: `code` in error_category with `text`.
Error make_error(int code, const std::string& text = {});

using ErrorHandler = std::function<void(const Error&)>;
/// Ignores every failure.
void default_error_handler(const Error&);

/// Base58Check text of bytes, and its parse; an empty optional for a text that fails.
std::string base58check_encode(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> base58check_decode(std::string_view text);

template <std::size_t N>
class Data {
 public:
  static constexpr std::size_t kSize = N;
  Data() { bytes_.fill(0); }
  explicit Data(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}

  std::string encode() const { return base58check_encode(bytes_.data(), N); }
  bool is_valid() const { return base58check_decode(encode()).has_value(); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  const std::array<std::uint8_t, N>& bytes() const noexcept { return bytes_; }
  bool operator==(const Data&) const = default;

 protected:
  std::array<std::uint8_t, N> bytes_;
};

namespace detail {
bool decode_into(std::string_view text, std::uint8_t* target, std::size_t size, const ErrorHandler& handler);
}

/// A value that can also be parsed from its text.
template <std::size_t N>
class ProtectedData : public Data<N> {
 public:
  using Data<N>::Data;
  /// True on success; on failure the handler is told and the bytes stay as they were.
  bool decode(std::string_view text, const ErrorHandler& handler = default_error_handler) {
    return detail::decode_into(text, this->bytes_.data(), N, handler);
  }
};

class Seed : public Data<32> {
 public:
  /// 32 bytes from the system's cryptographic random source. When that source cannot be started
  /// the handler is told (kNoRandomSource) and there is no seed: never one that every device
  /// would share.
  static std::optional<Seed> random(const ErrorHandler& handler = default_error_handler);
  /// The SHA3-256 of the phrase's bytes.
  explicit Seed(std::string_view phrase);

 private:
  Seed() = default;
};

class Signature : public ProtectedData<64> {
 public:
  using ProtectedData<64>::ProtectedData;
};

namespace keys {
class Public : public ProtectedData<32> {
 public:
  using ProtectedData<32>::ProtectedData;
};
/// The expanded private key: the clamped secret scalar followed by the nonce prefix.
class Private : public ProtectedData<64> {
 public:
  using ProtectedData<64>::ProtectedData;
};
}  // namespace keys

class Digest : public Data<32> {
 public:
  /// One appended value; the kind number is the alternative's position.
  using Field = std::variant<std::uint8_t, char, std::uint16_t, std::uint32_t, std::string, std::vector<std::uint8_t>,
                             Data<32>, Data<64>>;

  class Calculator {
   public:
    virtual ~Calculator() = default;
    virtual void append(const Field& field) = 0;
    virtual void set_swap_bytes(bool on) = 0;
    virtual bool swap_bytes() const = 0;
  };

  /// The SHA3-256 of everything `fill` appends, in order, as one message.
  explicit Digest(const std::function<void(Calculator&)>& fill);
};

namespace keys {
class Pair {
 public:
  static std::optional<Pair> from_secret_phrase(std::string_view phrase,
                                                const ErrorHandler& handler = default_error_handler);
  static std::optional<Pair> from_private_key(std::string_view text, const ErrorHandler& handler = default_error_handler);
  static Pair from_seed(const Data<32>& seed);

  /// The standard Ed25519 signature of the digest's 32 bytes.
  Signature sign(const Digest& digest) const;
  /// The standard Ed25519 signature of any message.
  Signature sign_message(const std::uint8_t* message, std::size_t size) const;

  const Public& public_key() const noexcept { return public_; }
  const Private& private_key() const noexcept { return private_; }

 private:
  static Pair from_expanded(const Private& key);
  Public public_;
  Private private_;
};
}  // namespace keys

}  // namespace lumivane::ed25519
