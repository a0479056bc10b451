#pragma once
// One bound on how deep data read from outside may nest: the preferences file, the profile
// databases' data columns, the profile files and their caches, the tool preset files, the
// installation settings and the profile service's replies. Readers built on recursion (the
// MessagePack reader, the preset archive, the XMP toolkit, and every later copy or comparison of
// a parsed JSON value) spend stack per level, so a small hostile file would otherwise overflow it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumivane {

/// The deepest nesting of arrays, objects or elements accepted. What the system stores nests a
/// handful of levels (a profile record 4, a tool preset file 6, an XMP packet 8); 64 leaves ample
/// room for richer records while keeping every recursive reader far from its stack's end.
inline constexpr std::size_t kMaxNesting = 64;

/// JSON text as one value. Input nested deeper than kMaxNesting, like malformed input, throws the
/// JSON library's parse error, so each reader answers it with its own code for bad content. With
/// `leading_value_only` whatever follows the first value is ignored.
nlohmann::json parse_json(std::string_view text, bool leading_value_only = false);

/// A MessagePack encoding (strict: trailing bytes are an error), bounded the same way.
nlohmann::json parse_msgpack(const std::vector<std::uint8_t>& encoding);

/// The deepest bracket nesting of JSON-like text, counting '[' and '{' outside strings; for
/// readers of other libraries that are checked before they parse. Never below the true depth of
/// valid JSON, whatever the text holds.
std::size_t json_text_depth(std::string_view text);

}  // namespace lumivane
