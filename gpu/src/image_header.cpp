#include "lumivane/gpu/image_header.hpp"

#include <cstring>
#include <optional>
#include <string_view>

namespace lumivane {

namespace {

using Reading = expected<ImageExtent>;

/// Bounds-checked reads of an encoded image: nothing past its last byte is touched.
class Header {
 public:
  explicit Header(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  bool has(std::uint64_t at, std::uint64_t count) const { return at <= size() && count <= size() - at; }
  std::uint8_t at(std::size_t index) const { return bytes_[index]; }
  bool starts_with(std::uint64_t at, std::string_view text) const {
    return has(at, text.size()) && std::memcmp(bytes_.data() + at, text.data(), text.size()) == 0;
  }
  /// An unsigned number of `count` bytes (at most 8) in the given byte order.
  std::optional<std::uint64_t> number(std::uint64_t at, std::size_t count, bool big_endian) const {
    if (!has(at, count)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes_[at + (big_endian ? i : count - 1 - i)];
    return value;
  }
  std::optional<std::uint64_t> be(std::uint64_t at, std::size_t count) const { return number(at, count, true); }
  std::optional<std::uint64_t> le(std::uint64_t at, std::size_t count) const { return number(at, count, false); }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::span<const std::uint8_t> bytes_;
};

Reading damaged(const char* format) {
  return make_unexpected(kFailure, error_format("The %s image's header is cut short or damaged", format));
}

Reading extent(const char* format, std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  if (!width || !height) return damaged(format);
  if (*width <= 0 || *height <= 0) {
    return make_unexpected(kFailure, error_format("The %s image declares no pixels", format));
  }
  return ImageExtent{static_cast<std::size_t>(*width), static_cast<std::size_t>(*height)};
}

std::optional<std::int64_t> as_signed(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> as_int32(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

/// IHDR is the first chunk: its length, its type, then width and height.
Reading png(const Header& h) {
  if (!h.starts_with(12, "IHDR")) return damaged("PNG");
  return extent("PNG", as_signed(h.be(16, 4)), as_signed(h.be(20, 4)));
}

/// The first frame header (SOF0 to SOF15 but DHT, JPG and DAC) gives the size; segments before
/// it are skipped by their lengths.
Reading jpeg(const Header& h) {
  std::size_t at = 2;
  for (;;) {
    if (!h.has(at, 1) || h.at(at) != 0xFF) return damaged("JPEG");
    while (h.has(at, 1) && h.at(at) == 0xFF) ++at;  // fill bytes
    if (!h.has(at, 1)) return damaged("JPEG");
    const std::uint8_t marker = h.at(at++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no segment follows
    if (marker == 0xD9 || marker == 0xDA) return damaged("JPEG");      // image or scan before any frame
    const auto length = h.be(at, 2);
    if (!length || *length < 2) return damaged("JPEG");
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // A frame header: length, sample precision, number of lines, samples per line.
    if (frame) return extent("JPEG", as_signed(h.be(at + 5, 2)), as_signed(h.be(at + 3, 2)));
    at += static_cast<std::size_t>(*length);
  }
}

/// The information header after the 14-byte file header: the old 12-byte form holds 16-bit sizes,
/// the later ones signed 32-bit sizes (a negative height runs top-down).
Reading bmp(const Header& h) {
  const auto info = h.le(14, 4);
  if (!info) return damaged("BMP");
  if (*info == 12) return extent("BMP", as_signed(h.le(18, 2)), as_signed(h.le(20, 2)));
  if (*info < 36) return damaged("BMP");
  auto height = as_int32(h.le(22, 4));
  if (height && *height < 0) *height = -*height;
  return extent("BMP", as_int32(h.le(18, 4)), height);
}

/// A Sun raster header: magic, width, height, all big-endian 32-bit.
Reading sun_raster(const Header& h) { return extent("Sun raster", as_int32(h.be(4, 4)), as_int32(h.be(8, 4))); }

/// The "VP8 " key frame, the lossless "VP8L" or the extended "VP8X" chunk first after the RIFF
/// header gives the canvas size.
Reading webp(const Header& h) {
  if (h.starts_with(12, "VP8 ")) {
    // Frame tag, start code, then 14-bit width and height.
    if (!h.starts_with(23, "\x9d\x01\x2a")) return damaged("WebP");
    const auto width = h.le(26, 2), height = h.le(28, 2);
    if (!width || !height) return damaged("WebP");
    return extent("WebP", *width & 0x3FFF, *height & 0x3FFF);
  }
  if (h.starts_with(12, "VP8L")) {
    const auto bits = h.le(21, 4);
    if (!bits || h.at(20) != 0x2F) return damaged("WebP");
    return extent("WebP", (*bits & 0x3FFF) + 1, (*bits >> 14 & 0x3FFF) + 1);
  }
  if (h.starts_with(12, "VP8X")) {
    const auto width = h.le(24, 3), height = h.le(27, 3);
    if (!width || !height) return damaged("WebP");
    return extent("WebP", *width + 1, *height + 1);
  }
  return damaged("WebP");
}

/// The first image directory's width (tag 256) and length (tag 257), short or long values in
/// the file's byte order; BigTIFF has 64-bit offsets, counts and values.
Reading tiff(const Header& h) {
  const bool big_endian = h.at(0) == 'M';
  const bool big_tiff = h.number(2, 2, big_endian) == 43u;
  const auto directory = big_tiff ? h.number(8, 8, big_endian) : h.number(4, 4, big_endian);
  if (!directory) return damaged("TIFF");
  const std::size_t count_bytes = big_tiff ? 8 : 2, entry_bytes = big_tiff ? 20 : 12, value_at = big_tiff ? 12 : 8;
  const auto count = h.number(*directory, count_bytes, big_endian);
  if (!count) return damaged("TIFF");
  std::optional<std::int64_t> width, height;
  for (std::uint64_t i = 0; i < *count && !(width && height); ++i) {
    const std::uint64_t entry = *directory + count_bytes + i * entry_bytes;
    const auto tag = h.number(entry, 2, big_endian), type = h.number(entry + 2, 2, big_endian);
    if (!tag || !type || !h.has(entry, entry_bytes)) return damaged("TIFF");
    if (*tag != 256 && *tag != 257) continue;
    const std::size_t value_bytes = *type == 3 ? 2 : *type == 4 ? 4 : *type == 16 && big_tiff ? 8 : 0;
    if (value_bytes == 0) return damaged("TIFF");
    (*tag == 256 ? width : height) = as_signed(h.number(entry + value_at, value_bytes, big_endian));
  }
  return extent("TIFF", width, height);
}

/// A JPEG 2000 codestream: the start marker, then the size marker with its length, capabilities,
/// the reference grid's size and the image's offset on it.
Reading jpeg2000_codestream(const Header& h, std::uint64_t at) {
  if (!h.starts_with(at, "\xFF\x4F\xFF\x51")) return damaged("JPEG 2000");
  const auto grid_width = h.be(at + 8, 4), grid_height = h.be(at + 12, 4);
  const auto left = h.be(at + 16, 4), top = h.be(at + 20, 4);
  if (!grid_width || !grid_height || !left || !top) return damaged("JPEG 2000");
  return extent("JPEG 2000", static_cast<std::int64_t>(*grid_width) - static_cast<std::int64_t>(*left),
                static_cast<std::int64_t>(*grid_height) - static_cast<std::int64_t>(*top));
}

Reading jpeg2000_codestream_at_start(const Header& h) { return jpeg2000_codestream(h, 0); }

/// A JP2 file: boxes up to the contiguous codestream box, whose codestream the decoder reads.
Reading jp2(const Header& h) {
  std::uint64_t at = 0;
  while (h.has(at, 8)) {
    std::uint64_t length = *h.be(at, 4), header = 8;
    if (length == 1) {
      const auto large = h.be(at + 8, 8);
      if (!large) break;
      length = *large, header = 16;
    }
    if (h.starts_with(at + 4, "jp2c")) return jpeg2000_codestream(h, at + header);
    // A box that runs to the end of the file (length 0), or past it, has no codestream after it.
    if (length < header || !h.has(at, length)) break;
    at += length;
  }
  return damaged("JPEG 2000");
}

/// OpenEXR: magic, version, then attributes (name, type, size, value) up to an empty name; the
/// first part's "dataWindow" box holds the inclusive pixel bounds.
Reading openexr(const Header& h) {
  const std::string_view text = h.text();
  std::size_t at = 8;
  const auto word = [&]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view found = text.substr(at, end - at);
    at = end + 1;
    return found;
  };
  for (;;) {
    const auto name = word();
    if (!name || name->empty()) return damaged("OpenEXR");
    const auto type = word();
    const auto size = h.le(at, 4);
    if (!type || !size) return damaged("OpenEXR");
    at += 4;
    if (*name == "dataWindow" && *type == "box2i" && *size == 16) {
      const auto x_min = as_int32(h.le(at, 4)), y_min = as_int32(h.le(at + 4, 4));
      const auto x_max = as_int32(h.le(at + 8, 4)), y_max = as_int32(h.le(at + 12, 4));
      if (!x_min || !y_min || !x_max || !y_max) return damaged("OpenEXR");
      return extent("OpenEXR", *x_max - *x_min + 1, *y_max - *y_min + 1);
    }
    if (!h.has(at, *size)) return damaged("OpenEXR");
    at += static_cast<std::size_t>(*size);
  }
}

/// Radiance HDR: header lines up to a blank one, then the resolution line "-Y height +X width",
/// the only orientation the decoder reads.
Reading radiance(const Header& h) {
  const std::string_view text = h.text();
  const std::size_t blank = text.find("\n\n");
  if (blank == std::string_view::npos) return damaged("Radiance HDR");
  std::size_t at = blank + 2;
  const auto skip_spaces = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  const auto expect = [&](std::string_view token) {
    skip_spaces();
    if (text.substr(at, token.size()) != token) return false;
    at += token.size();
    return true;
  };
  const auto number = [&]() -> std::optional<std::int64_t> {
    skip_spaces();
    std::int64_t value = 0;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 18; ++at) value = value * 10 + (text[at] - '0');
    if (at == first) return std::nullopt;
    return value;
  };
  if (!expect("-Y")) return damaged("Radiance HDR");
  const auto height = number();
  if (!expect("+X")) return damaged("Radiance HDR");
  return extent("Radiance HDR", number(), height);
}

/// The whitespace-separated fields of a Netpbm header after its two-byte magic; '#' starts a
/// comment that runs to the end of its line.
class NetpbmFields {
 public:
  explicit NetpbmFields(std::string_view text) : text_(text), at_(2) {}
  std::string_view next() {
    for (;;) {
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ < text_.size() && text_[at_] == '#') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
        continue;
      }
      break;
    }
    const std::size_t first = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '#') ++at_;
    return text_.substr(first, at_ - first);
  }
  std::optional<std::int64_t> number() {
    const std::string_view field = next();
    if (field.empty() || field.size() > 18 || field.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    std::int64_t value = 0;
    for (char c : field) value = value * 10 + (c - '0');
    return value;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  std::string_view text_;
  std::size_t at_;
};

/// PBM, PGM, PPM and PFM: width, then height.
Reading netpbm(const Header& h) {
  NetpbmFields fields(h.text());
  const auto width = fields.number();
  return extent("Netpbm", width, fields.number());
}

/// PAM: "WIDTH" and "HEIGHT" lines among the others, up to "ENDHDR".
Reading pam(const Header& h) {
  NetpbmFields fields(h.text());
  std::optional<std::int64_t> width, height;
  for (std::string_view field = fields.next(); !field.empty() && field != "ENDHDR"; field = fields.next()) {
    if (field == "WIDTH") width = fields.number();
    if (field == "HEIGHT") height = fields.number();
  }
  return extent("PAM", width, height);
}

bool is_netpbm_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Format {
  bool (*matches)(const Header&);
  Reading (*read)(const Header&);
};

/// In the order the decoder tries its formats, each told by the signature the decoder goes by.
const Format kFormats[] = {
    {[](const Header& h) { return h.starts_with(0, "BM"); }, bmp},
    {[](const Header& h) { return h.starts_with(0, "#?RGBE") || h.starts_with(0, "#?RADIANCE"); }, radiance},
    {[](const Header& h) { return h.starts_with(0, "\xFF\xD8\xFF"); }, jpeg},
    {[](const Header& h) { return h.starts_with(0, "RIFF") && h.starts_with(8, "WEBP"); }, webp},
    {[](const Header& h) { return h.starts_with(0, "\x59\xA6\x6A\x95"); }, sun_raster},
    {[](const Header& h) {
       return h.has(0, 3) && h.at(0) == 'P' && h.at(1) >= '1' && h.at(1) <= '6' && is_netpbm_space(h.at(2));
     },
     netpbm},
    {[](const Header& h) {
       return h.has(0, 3) && h.at(0) == 'P' && (h.at(1) == 'f' || h.at(1) == 'F') && is_netpbm_space(h.at(2));
     },
     netpbm},
    {[](const Header& h) {
       return h.starts_with(0, std::string_view("II*\0", 4)) || h.starts_with(0, std::string_view("MM\0*", 4)) ||
              h.starts_with(0, std::string_view("II+\0", 4)) || h.starts_with(0, std::string_view("MM\0+", 4));
     },
     tiff},
    {[](const Header& h) { return h.starts_with(0, "\x89PNG\r\n\x1a\n"); }, png},
    {[](const Header& h) { return h.starts_with(0, std::string_view("\0\0\0\x0cjP  \r\n\x87\n", 12)); }, jp2},
    {[](const Header& h) { return h.starts_with(0, "\xFF\x4F\xFF\x51"); }, jpeg2000_codestream_at_start},
    {[](const Header& h) { return h.starts_with(0, "\x76\x2F\x31\x01"); }, openexr},
    {[](const Header& h) { return h.has(0, 3) && h.at(0) == 'P' && h.at(1) == '7' && is_netpbm_space(h.at(2)); }, pam},
};

}  // namespace

expected<ImageExtent> read_image_extent(std::span<const std::uint8_t> image) {
  const Header header(image);
  for (const Format& format : kFormats) {
    if (format.matches(header)) return format.read(header);
  }
  if (image.empty()) return make_unexpected(kNotSupportedFormat, error_format("The image is empty"));
  return make_unexpected(kNotSupportedFormat,
                         error_format("The image is in no format whose pixel size is read before decoding"));
}

}  // namespace lumivane
