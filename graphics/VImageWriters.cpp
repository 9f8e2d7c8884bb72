/*
 * Encodes a picture held in memory as a GIF through giflib or a JPEG through libjpeg, in one call
 * that opens the path, writes the rows and closes the file. Both writers check their arguments
 * before the file is opened, so a rejected call leaves an existing file alone, while a later
 * failure leaves it truncated or partly written. giflib reports errors by return value; libjpeg's
 * error handler must not return, hence the jump back into write_JPEG_file.
 */
#include "graphics/VImageWriters.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

namespace {

constexpr int kMaxGifSide = 0xFFFF;

// Smallest bit count whose power of two reaches resolution, held within 1 to 8: 256 gives 8, 100
// gives 7, and 2 or less gives 1.
int gifColourBits(int resolution) {
  int bits = 1;
  while (bits < 8 && (1 << bits) < resolution) ++bits;
  return bits;
}

int openForWrite(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// libjpeg's default error_exit ends the process; this one jumps back into
// the writer instead.
struct JpegErrorMgr {
  // Must stay the first member: libjpeg hands back a pointer to this part alone, and jpegErrorExit
  // casts it to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

void jpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<JpegErrorMgr*>(cinfo->err)->back, 1);
}

}  // namespace

int Bmp2Gif(const char* path, unsigned char* pixels, void* colours, int count, int resolution, int width, int height) {
  if (path == nullptr || pixels == nullptr || colours == nullptr || count < 1 || count > 256 || width < 1 ||
      height < 1 || width > kMaxGifSide || height > kMaxGifSide) {
    return 0;
  }
  int mapSize = 2;
  while (mapSize < count) mapSize <<= 1;
  GifColorType entries[256] = {};
  const unsigned char* src = static_cast<const unsigned char*>(colours);
  for (int i = 0; i < count; ++i) {
    entries[i].Red = src[4 * i];
    entries[i].Green = src[4 * i + 1];
    entries[i].Blue = src[4 * i + 2];
  }
  ColorMapObject* map = GifMakeMapObject(mapSize, entries);
  if (map == nullptr) return 0;

  const int fd = openForWrite(path);
  if (fd < 0) {
    GifFreeMapObject(map);
    return 0;
  }
  int err = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &err);
  if (gif == nullptr) {
    ::close(fd);
    GifFreeMapObject(map);
    return 0;
  }
  EGifSetGifVersion(gif, false);
  std::printf("************%d,%d,%d,%d*******\n", 0, 0, width, height);
  // The screen descriptor keeps its own copy of the map.
  bool ok = EGifPutScreenDesc(gif, width, height, gifColourBits(resolution), 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  GifFreeMapObject(map);
  for (int y = 0; ok && y < height; ++y) {
    // Rows lie width bytes apart without padding. giflib masks indices in place to the map's bit
    // width, so the caller's pixels can change.
    ok = EGifPutLine(gif, pixels + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_OK;
  }
  // Closes the file whatever happened before.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  return ok ? 1 : 0;
}

int write_JPEG_file(const char* path, int quality, void* rgb, int width, unsigned int height) {
  if (path == nullptr || rgb == nullptr || width < 1 || height < 1) return 0;
  const int fd = openForWrite(path);
  FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "can't open %s\n", path);
    return 0;
  }

  jpeg_compress_struct cinfo;
  JpegErrorMgr jerr;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = jpegErrorExit;
  // Nothing with a destructor lives between here and the longjmp.
  if (setjmp(jerr.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so the input fields are set first; it also installs default quantisation
  // tables, so jpeg_set_quality has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  unsigned char* base = static_cast<unsigned char*>(rgb);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline as it takes rows; at width 100, row 2 starts at byte 600.
    JSAMPROW row = base + static_cast<size_t>(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffered bytes are flushed here, so a full disk may show up only in this result.
  return std::fclose(file) == 0 ? 1 : 0;
}
