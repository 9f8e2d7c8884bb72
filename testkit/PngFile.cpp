/*
 * Converts pixel memories to plain 8-bit pictures, writes and reads those as PNG through libpng,
 * and counts the pixels in which two pictures differ. A VMemory passes through pngFromMemory into
 * a PngImage before it is written, so both writePng forms share one encoder. libpng errors come
 * back by longjmp to the setjmp in writePng or readPng, which destroys the libpng structs and puts
 * the text kept in PngErrorSink into err. The File guard closes the stream on return.
 */
#include "testkit/PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "graphics/VMemory.h"

namespace testkit {

namespace {

void setErr(std::string* err, const std::string& msg) {
  if (err) *err = msg;
}

// libpng reports through longjmp; the message is kept for the caller.
struct PngErrorSink {
  char text[200] = "";
};

// libpng requires that its error handler does not return, so the text is copied into the sink, cut
// to 199 characters, and control jumps to the caller's setjmp.
void onPngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->text, sizeof sink->text, "%s", msg);
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to standard error.
void onPngWarning(png_structp, png_const_charp) {}

struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
};

}  // namespace

// The top bits of each channel are repeated in its freed low bits, so 0 stays 0 and the maximum
// becomes 255: green 0x20 gives 0x80 | 0x02 = 0x82.
void rgb565ToRgb8(uint16_t v, uint8_t rgb[3]) {
  unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
  rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
  rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
  rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

bool pngFromMemory(const VMemory& mem, PngImage& out, std::string* err) {
  const int depth = mem.depth();
  if (depth != 8 && depth != 16) {
    setErr(err, "only 8- and 16-bit memories can be written (depth " + std::to_string(depth) + ")");
    return false;
  }
  if (!mem.data() || mem.width() <= 0 || mem.height() <= 0) {
    setErr(err, "the memory has no pixels");
    return false;
  }
  out.width = mem.width();
  out.height = mem.height();
  out.channels = depth == 8 ? 1 : 3;
  out.samples.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) *
                         static_cast<size_t>(out.channels),
                     0);
  uint8_t* dst = out.samples.data();
  for (int y = 0; y < mem.height(); ++y) {
    // Rows are located by rowBytes(), so padding at a row's end would not shift the picture.
    const uint8_t* row = mem.data() + static_cast<size_t>(y) * static_cast<size_t>(mem.rowBytes());
    for (int x = 0; x < mem.width(); ++x) {
      if (depth == 8) {
        *dst++ = row[x];
      } else {
        // The low byte comes first: bytes 1F F8 form 0xF81F, written as 255, 0, 255.
        uint16_t v = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        rgb565ToRgb8(v, dst);
        dst += 3;
      }
    }
  }
  return true;
}

bool writePng(const std::string& path, const PngImage& img, std::string* err) {
  // The sample count must match exactly, because the row pointers below are computed from width,
  // height and channels alone.
  if ((img.channels != 1 && img.channels != 3) || img.width <= 0 || img.height <= 0 ||
      img.samples.size() !=
          static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * static_cast<size_t>(img.channels)) {
    setErr(err, "bad picture for " + path);
    return false;
  }
  File file;
  file.f = std::fopen(path.c_str(), "wb");
  if (!file.f) {
    setErr(err, "cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  PngErrorSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    setErr(err, "out of memory writing " + path);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(img.pixel(0, y));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    setErr(err, "cannot write " + path + ": " + sink.text);
    return false;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
               img.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may fail to reach the file as late as this flush, so success is reported after
  // it.
  if (std::fflush(file.f) != 0 || std::ferror(file.f)) {
    setErr(err, "cannot write " + path);
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const VMemory& mem, std::string* err) {
  PngImage img;
  return pngFromMemory(mem, img, err) && writePng(path, img, err);
}

bool readPng(const std::string& path, PngImage& out, std::string* err) {
  File file;
  file.f = std::fopen(path.c_str(), "rb");
  if (!file.f) {
    setErr(err, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  unsigned char sig[8];
  if (std::fread(sig, 1, sizeof sig, file.f) != sizeof sig || png_sig_cmp(sig, 0, sizeof sig) != 0) {
    setErr(err, path + " is not a PNG file");
    return false;
  }
  PngErrorSink sink;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    setErr(err, "out of memory reading " + path);
    return false;
  }
  // Both are declared ahead of setjmp, so they exist at the point an error jumps back to and are
  // destroyed normally on return.
  std::vector<png_bytep> rows;
  PngImage img;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    setErr(err, "damaged PNG " + path + ": " + sink.text);
    return false;
  }
  png_init_io(png, file.f);
  // The signature was already read from the stream, so libpng must not expect it again.
  png_set_sig_bytes(png, sizeof sig);
  // Pictures larger than any panel screen are refused rather than allocated.
  png_set_user_limits(png, 8192, 8192);
  png_read_info(png, info);
  // The conversions have to be requested before png_read_update_info, which recomputes the channel
  // count and row size used below.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  // png_error takes the same way out as a damaged file, through the setjmp above.
  if (channels != 1 && channels != 3) png_error(png, "unsupported colour type");
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * static_cast<size_t>(channels))
    png_error(png, "unexpected row size");
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = channels;
  img.samples.assign(static_cast<size_t>(w) * h * static_cast<size_t>(channels), 0);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = img.samples.data() + static_cast<size_t>(y) * w * static_cast<size_t>(channels);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // out is replaced after the whole file was read; a failed read leaves it as it was.
  out = std::move(img);
  return true;
}

long comparePng(const PngImage& a, const PngImage& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.samples.size() != b.samples.size())
    return -1;
  // Pixels are compared whole, so one that differs in three channels counts once.
  long diff = 0;
  const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  const size_t c = static_cast<size_t>(a.channels);
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(a.samples.data() + i * c, b.samples.data() + i * c, c) != 0) ++diff;
  return diff;
}

}  // namespace testkit
