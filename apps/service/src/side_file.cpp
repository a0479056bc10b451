/*
 * Keeps an MD5 digest in a small file beside each profile and tells whether the profile still
 * agrees with it. Writing and checking both compute the digest from the profile's present bytes,
 * so the side file has to be written again after the profile changes.
 */
#include "lumivane/service/side_file.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace lumivane::network {

std::string side_file_path(const std::string& profile_path) { return profile_path + ".md5"; }

expected<std::string> file_md5_hex(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return make_unexpected(kNotFound, error_format("file %s could not be opened or found", path.c_str()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return make_unexpected(kFailure, "MD5 is not available");
  }
  char buffer[1 << 16];
  // The last, short read fails but still delivers bytes, hence the gcount test. A file of 70000
  // bytes gives 65536, then 4464, then nothing.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(file.gcount()));
  }
  // Both the end of the file and a read error end the loop; only bad() marks the latter.
  if (file.bad()) return make_unexpected(kNotFound, error_format("file %s could not be read", path.c_str()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    // High half first, so the byte 0x3f becomes "3f"; the 16 bytes of an MD5 give 32 lower-case
    // digits.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

bool side_file_matches(const std::string& profile_path) {
  const auto md5 = file_md5_hex(profile_path);
  if (!md5) return false;
  std::ifstream side(side_file_path(profile_path), std::ios::binary);
  if (!side) return false;
  const std::string stored((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
  // The whole content must be equal: a trailing newline or upper-case digits count as a mismatch.
  return stored == *md5;
}

Error write_side_file(const std::string& profile_path) {
  const auto md5 = file_md5_hex(profile_path);
  // The digest is taken before the side file is truncated, so an unreadable profile leaves the old
  // side file as it was.
  if (!md5) return md5.error();
  const std::string path = side_file_path(profile_path);
  std::ofstream side(path, std::ios::binary | std::ios::trunc);
  // The flush brings a failed write to light here, where it can still be returned; the stream's
  // destructor would swallow it.
  if (!side || !(side << *md5) || !side.flush()) {
    return Error(kNotFound, error_format("file %s could not be opened or found", path.c_str()));
  }
  return {};
}

}  // namespace lumivane::network
