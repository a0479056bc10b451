/*
 * Turns an 8-bit image into a complete PNG held in memory. Rows are reordered to RGB, filtered and
 * fed one at a time through a single zlib stream, whose output becomes one IDAT chunk between the
 * header and end chunks. The compressed size has to be known before that chunk is written, because
 * its length field comes first.
 */
#include "png_writer.hpp"

#include <stdexcept>
#include <string_view>

#include <zlib.h>

namespace lumivane::assetgen {
namespace {

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length, hence the remembered type_at. The 4 in the checksum size assumes a four-letter type.
void put_chunk(std::vector<unsigned char>& out, std::string_view type, const unsigned char* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(4 + size));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<unsigned char> encode_flat_png(const cv::Mat& image) {
  if (image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 4))
    throw std::runtime_error("flat PNG writer takes 8-bit BGR or BGRA");
  const int channels = image.channels();
  const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * channels;

  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit2 failed");
  // Sized for the worst case of all filtered rows, each with its filter byte, so deflate can
  // finish without the buffer being drained or grown. Input left over after a call is therefore
  // treated as a failure.
  std::vector<unsigned char> compressed(deflateBound(&z, static_cast<uLong>((row_bytes + 1) * image.rows)));
  z.next_out = compressed.data();
  z.avail_out = static_cast<uInt>(compressed.size());
  std::vector<unsigned char> row(row_bytes + 1);
  for (int y = 0; y < image.rows; ++y) {
    const unsigned char* src = image.ptr<unsigned char>(y);
    // "Sub" filter: each byte minus the same channel of the pixel before, so a run of any one
    // colour becomes a run of zeros that run-length deflate packs tightly. The subtraction runs
    // backwards so every byte still sees its left neighbour's own value.
    unsigned char* px = row.data() + 1;
    row[0] = 1;
    if (channels == 4) {
      for (int x = 0; x < image.cols; ++x) {
        px[4 * x] = src[4 * x + 2];
        px[4 * x + 1] = src[4 * x + 1];
        px[4 * x + 2] = src[4 * x];
        px[4 * x + 3] = src[4 * x + 3];
      }
    } else {
      for (int x = 0; x < image.cols; ++x) {
        px[3 * x] = src[3 * x + 2];
        px[3 * x + 1] = src[3 * x + 1];
        px[3 * x + 2] = src[3 * x];
      }
    }
    // Stops at the second pixel, since the first has no left neighbour and keeps its own value.
    // Grey pixels 10, 10, 12 become 10, 0, 2 in each channel.
    for (std::size_t i = row_bytes - 1; i >= static_cast<std::size_t>(channels); --i)
      px[i] = static_cast<unsigned char>(px[i] - px[i - channels]);
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == image.rows ? Z_FINISH : Z_NO_FLUSH;
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR || z.avail_in != 0) {
      deflateEnd(&z);
      throw std::runtime_error("deflate failed");
    }
  }
  const std::size_t compressed_size = compressed.size() - z.avail_out;
  deflateEnd(&z);

  std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header[13];
  const std::uint32_t w = static_cast<std::uint32_t>(image.cols), h = static_cast<std::uint32_t>(image.rows);
  // PNG stores integers with the high byte first: a width of 3840 becomes 0, 0, 15, 0.
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
    header[4 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
  }
  header[8] = 8;                        // bit depth
  header[9] = channels == 4 ? 6 : 2;    // RGBA or RGB
  header[10] = header[11] = header[12] = 0;
  put_chunk(out, "IHDR", header, sizeof header);
  put_chunk(out, "IDAT", compressed.data(), compressed_size);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace lumivane::assetgen
