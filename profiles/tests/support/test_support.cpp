/*
 * Builds the inputs the profile tests feed in and turns stored results into text they can compare.
 * The packet helpers stack: usable_profile_packet gets its images from square_lut_png and hands
 * them to profile_packet, which embeds them as Base64 in XML. dump_rows and dump_schema let SQLite
 * itself format an open database into lines. TempFolder and ScopedEnv act in their constructors
 * and undo it in their destructors, so the object must outlive the code that relies on the folder
 * or variable.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace lumivane::test {

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string,
  // and path_ can take it only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-profiles-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A folder left without write permission would not let its entries be removed, so the owner's
  // rights come back first. The error_code overloads report failures there instead of throwing out
  // of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46
  // and gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One or two bytes remain, and the absent ones count as zero bits: "Ma" ends as "TWE=" and "M"
  // as "TQ==". Empty input skips both parts and gives an empty string.
  if (i < bytes.size()) {
    const std::uint32_t v = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Going through uint8_t turns characters above 127 into 128 to 255; as negative chars they would
// spoil the shifts.
std::string base64_encode(const std::string& text) { return base64_encode(std::vector<std::uint8_t>(text.begin(), text.end())); }

void write_text(const std::string& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << text;
  // A failed open also sets the stream's fail state, so a missing parent folder is reported here.
  if (!stream) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields an empty string, the same as an empty file; use file_exists
// to tell them apart.
std::string read_text(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string profile_packet(const std::string& attributes_struct, const Attributes& attributes,
                           const std::vector<std::string>& payloads) {
  std::string xml =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:Lumivane=\"http://ns.lumivane.com/profile/1.0/\">\n";
  xml += "   <Lumivane:" + attributes_struct + ".undo>\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n";
  // Names and values go in unescaped and in the given order, so callers must pass text that is
  // already valid inside XML.
  for (const auto& [name, value] : attributes) xml += "      <rdf:" + name + ">" + value + "</rdf:" + name + ">\n";
  xml += "     </rdf:li>\n    </rdf:Seq>\n   </Lumivane:" + attributes_struct + ".undo>\n";
  // Without payloads the whole clut list element is absent, not present and empty.
  if (!payloads.empty()) {
    xml += "   <Lumivane:mlutClutList.undo>\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <rdf:clutList>\n       <rdf:Seq>\n";
    for (const std::string& payload : payloads) {
      std::string text = base64_encode(payload);
      std::string broken;
      // Each piece, the last one included, ends in a newline: 100 characters become lines of 76
      // and 24. A reader has to skip that whitespace before decoding.
      for (std::size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\n";
      xml += "        <rdf:li>" + broken + "</rdf:li>\n";
    }
    xml += "       </rdf:Seq>\n      </rdf:clutList>\n     </rdf:li>\n    </rdf:Seq>\n   </Lumivane:mlutClutList.undo>\n";
  }
  xml += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return xml;
}

std::string square_lut_png(int c, const Curve& curve) {
  // With c = 2 there are 4 nodes per axis and 8 x 8 pixels, exactly 4^3 entries. c must be at
  // least 2, or node() divides by zero.
  const int n = c * c, side = c * c * c;
  cv::Mat image(side, side, CV_16UC3);
  const auto node = [&](int i) {
    const float v = i / float(n - 1);
    // Clamping comes first because a curve may leave 0..1, and the cast to 16 bits would then
    // wrap. Node 1 of 4 without a curve gives 21845.
    return static_cast<std::uint16_t>(std::lround(std::clamp(curve ? curve(v) : v, 0.0f, 1.0f) * 65535.0));
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // For c = 2, pixel x = 5, y = 6 lies in tile column 1 and row 1, so blue is 1 + 2 * 1 = 3,
      // green 6 % 4 = 2 and red 5 % 4 = 1. The Vec3w lists blue first because OpenCV keeps colour
      // images in BGR order.
      const int blue = x / n + c * (y / n);
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(node(blue), node(y % n), node(x % n));
    }
  std::vector<std::uint8_t> png;
  if (!cv::imencode(".png", image, png)) throw std::runtime_error("PNG encoding failed");
  return std::string(png.begin(), png.end());
}

std::string with_declared_side(std::string png, std::uint32_t side) {
  // Width sits at bytes 16 to 19 and height at 20 to 23, most significant byte first, so 300 is
  // stored as 00 00 01 2C. The input must hold at least 24 bytes.
  for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = static_cast<char>(side >> (8 * (3 - i)));  // IHDR
  return png;
}

std::string usable_profile_packet(const std::string& attributes_struct, const Attributes& attributes) {
  const std::size_t luts = attributes_struct == "clutAttributes" ? 1 : 3;
  return profile_packet(attributes_struct, attributes, std::vector<std::string>(luts, square_lut_png(2)));
}

std::vector<std::string> dump_rows(sqlite::Connection& db, const std::string& table, const std::string& order_by,
                                   const std::vector<std::string>& masked) {
  std::string fields;
  sqlite::Statement columns = db.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
  columns.bind(1, table);
  while (columns.step()) {
    const std::string name = columns.column_text(0);
    if (!fields.empty()) fields += " || ' ' || ";
    const bool hide = std::find(masked.begin(), masked.end(), name) != masked.end();
    // Each column adds a piece such as 'id=' || quote("id"). quote() writes NULL as the word NULL;
    // a bare NULL would turn the whole concatenated line into NULL.
    fields += "'" + name + "=' || " + (hide ? std::string("'*'") : "quote(" + sqlite::quote_identifier(name) + ")");
  }
  // A table name in FROM cannot be a bound parameter, so it is quoted as an identifier. order_by
  // is pasted in as SQL and may list several columns.
  sqlite::Statement rows = db.prepare("SELECT " + fields + " FROM " + sqlite::quote_identifier(table) + " ORDER BY " + order_by);
  std::vector<std::string> lines;
  while (rows.step()) lines.push_back(rows.column_text(0));
  return lines;
}

std::vector<std::string> dump_schema(sqlite::Connection& db) {
  // The sort makes the dump independent of the order in which the objects were created.
  sqlite::Statement query = db.prepare(
      "SELECT type || ' ' || name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name");
  std::vector<std::string> lines;
  while (query.step()) lines.push_back(query.column_text(0));
  return lines;
}

std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Everything not derived from the arguments is constant, the time included, so equal arguments
// give equal fields.
common::profile::ProfileInfo film_record(const std::string& id, int revision, const std::string& local_path) {
  common::profile::ProfileInfo info;
  info.id = id;
  info.caption = "Caption " + id;
  info.author = "lab";
  info.maintainer = "lab";
  info.revision = revision;
  info.url = "https://profiles.invalid/" + id;
  info.file_size = 1024;
  info.datetime = 1700000000;
  info.local_path = local_path;
  info.is_published = true;
  return info;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before the variable changes, since setenv may invalidate the pointer
  // from getenv. had_value_ keeps "was unset" apart from "was set to an empty string".
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  // A null value removes the variable for the object's life.
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace lumivane::test
