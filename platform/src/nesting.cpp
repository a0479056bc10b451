/*
 * Reads JSON text and MessagePack into documents while holding their nesting to kMaxNesting. Both
 * entry points go through parse_bounded, which feeds the library's SAX events to a wrapper that
 * counts open containers and passes everything else on to the library's own builder. When a
 * container opens one level too many, the wrapper answers false, parsing stops and a parse error
 * is thrown. A separate scan measures the depth of text without building anything.
 */
#include "lumivane/platform/nesting.hpp"

#include <string>
#include <utility>

namespace lumivane {

namespace {

using json = nlohmann::json;

/// The JSON library's document builder, stopped as soon as a container opens deeper than the
/// limit: the reader never descends further, so the bound also holds for its own recursion.
class BoundedDocument {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // The second argument lets the builder throw on malformed input, so such failures leave
  // sax_parse as exceptions and not as a false result.
  explicit BoundedDocument(json& result) : builder_(result, true) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return builder_.number_float(value, text); }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  bool key(string_t& value) { return builder_.key(value); }
  bool start_object(std::size_t count) { return enter() && builder_.start_object(count); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t count) { return enter() && builder_.start_array(count); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
    return builder_.parse_error(position, token, failure);
  }

  bool too_deep() const { return too_deep_; }

 private:
  // Counts the container before the builder sees it, so a document exactly kMaxNesting deep passes
  // and one more level returns false, which ends the parse. No end event follows that refusal, so
  // the flag stays set for parse_bounded to read.
  bool enter() {
    too_deep_ = ++depth_ > kMaxNesting;
    return !too_deep_;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

template <typename Input>
json parse_bounded(Input&& input, nlohmann::detail::input_format_t format, bool strict) {
  json result;
  BoundedDocument document(result);
  const bool parsed = json::sax_parse(std::forward<Input>(input), &document, format, strict);
  if (document.too_deep()) {
    throw json::parse_error::create(
        101, 0, "nested deeper than " + std::to_string(kMaxNesting) + " levels of arrays and objects", nullptr);
  }
  // Failures of the input itself were thrown by the builder; this only guards the contract.
  if (!parsed) throw json::parse_error::create(101, 0, "the input could not be read", nullptr);
  return result;
}

}  // namespace

json parse_json(std::string_view text, bool leading_value_only) {
  return parse_bounded(text, nlohmann::detail::input_format_t::json, !leading_value_only);
}

json parse_msgpack(const std::vector<std::uint8_t>& encoding) {
  return parse_bounded(encoding, nlohmann::detail::input_format_t::msgpack, true);
}

// Brackets inside strings are skipped: [{"a":"]"}] reaches 1, then 2, ignores the quoted bracket
// and returns 2. The text is not validated, and text without containers gives 0.
std::size_t json_text_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth around.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace lumivane
