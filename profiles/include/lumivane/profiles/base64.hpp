#pragma once
// Tolerant decoder of the standard Base64 alphabet: every byte outside the alphabet
// (line breaks, blanks, '=' padding, URL-safe characters) is skipped.

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumivane {

/// Clears `output`, then appends the decoded bytes. Never fails.
void base64_decode(std::string_view text, std::vector<std::uint8_t>& output);

}  // namespace lumivane
