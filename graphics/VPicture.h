// Picture records of the project file and their decoding into source
// pictures: the internal record (raw, LZW, run-length or an embedded GIF),
// the external record naming a BMP, JPEG or GIF on a storage directory, and
// the adaptation of pixels and palettes to the screen depth.
//
// Every count, offset and length taken from a record or file is checked
// against what holds it; a damaged picture decodes to nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/PanelMedia.h"
#include "graphics/VMemory.h"

class VHmiFile;
class VImgState;
struct VGifFrameInfo;

// The storage directories of external records (storage codes 1..3): the
// media's mount directories.
inline constexpr const auto& kPictureDirs = board::kMediaRoots;

// The 44-byte external record.
struct VExFileInf {
  static constexpr size_t kSize = 44;
  static constexpr size_t kNameSize = 32;
  static constexpr size_t kPathMax = 64;  // longest directory + "/" + 31
  unsigned char raw[kSize];

  bool isValid() const;
  // Storage directory index 0..2, or -1 for a code naming no directory.
  int storage() const;
  // Writes "<dir>/<name>" (the system path, unmapped) into buf of kPathMax
  // bytes and returns 1; 0 (buf "") for a code naming no directory, a name
  // not ending within its 32 bytes, an empty or absolute name, or one with a
  // ".." component.
  int loadFileName(char* buf) const;
};
static_assert(sizeof(VExFileInf) == VExFileInf::kSize);

// The GIF-variant LZW decoder of compression 1 (fixed 256-byte alphabet).
class VLzw {
 public:
  static constexpr int kTableSize = 4096;
  static constexpr uint16_t kClear = 256, kEnd = 257, kFirstFree = 258;

  // Decodes in[0, inLen) into out[0, outLen). Ends at the end code, at the
  // end of the input, at a code above the next free one or a chain longer
  // than the table; what was written stays, the rest is untouched. Returns
  // the bytes written; 0 when either pointer is null.
  size_t LZW_Decode(const unsigned char* in, size_t inLen, unsigned char* out, size_t outLen);

 private:
  struct Entry {
    uint16_t prefix;
    uint16_t ch;
  };
  Entry table_[kTableSize];
  unsigned char stack_[kTableSize];
};

// The run-length decoder of compression 2. Up to 8 bits a pixel: one plane
// into out; 16 bits: the high plane into the odd bytes, then the low plane
// into the even bytes, each outLen / 2 long. Returns the input bytes used;
// output stops at outLen, input at inLen.
size_t rleDecode(const unsigned char* in, size_t inLen, unsigned char* out, size_t outLen, int bpp);

// The decoded source picture.
class VTmpBgBuf {
 public:
  static constexpr int kOpenAttempts = 7;
  static constexpr uint32_t kOpenPauseMs = 10;

  VTmpBgBuf() = default;
  ~VTmpBgBuf();
  VTmpBgBuf(const VTmpBgBuf&) = delete;
  VTmpBgBuf& operator=(const VTmpBgBuf&) = delete;

  // Reads the record at offset of the project file (pfile), or of the
  // record in memory when setMemSource was called. 1 when a picture was
  // decoded; 0 leaves it empty.
  int readBgData(unsigned int offset);
  // A record held in memory (built-in icons): offsets count from data.
  void setMemSource(const unsigned char* data, size_t n) {
    mem_ = data;
    memLen_ = n;
  }

  // External and embedded loaders; 1 done, 0 empty.
  int loadBmp(FILE* file);
  int loadJpg(const char* path);
  // A GIF from offset of file (length 0: to its end), or, with a null file,
  // the length bytes at offset of the project file or the record in memory.
  // The first image becomes a still picture of the GIF's screen size.
  int loadGif(FILE* file, unsigned int offset, unsigned int length);

  // Depth adaptations; pixels may be replaced. 0 when memory ran out (the
  // picture is then emptied).
  int convertColorBits4To8(unsigned char*& pixels);
  int convertColorBits8To4(unsigned char*& pixels);
  int convertColorBits4To16(unsigned char*& pixels);
  int convertColorBits16To4(unsigned char*& pixels);
  int convertColorBits8To16(unsigned char*& pixels);
  int convertColorBits16To8(unsigned char*& pixels);

  bool empty() const { return pixels_ == nullptr && gif_ == nullptr; }
  void clear();

  int32_t refCount = 1;
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  uint16_t stride() const { return stride_; }
  uint8_t bpp() const { return bpp_; }
  const unsigned char* pixels() const { return pixels_; }
  size_t pixelBytes() const { return pixLen_; }
  // 2^bpp entries, or null.
  const uint32_t* palette() const { return palette_; }
  int paletteCount() const { return palette_ ? palCount_ : 0; }
  // width x height at 8 bits with the alpha flag, or null.
  const VMemory* alpha() const { return alpha_; }
  // The frames of a GIF with two or more images (no pixels then), or null.
  VImgState* gifState() const { return gif_; }
  bool animated() const { return gif_ != nullptr; }

  // The depths in force: the project's colour depth (settings word 0) and
  // the screen's (system_info); 0 for either means "take the global".
  void setDepths(int projectBits, int screenBits) {
    projectBits_ = projectBits;
    screenBits_ = screenBits;
  }

 private:
  template <class Level>
  int packTo4(unsigned char*& pixels, Level levelOf);
  class Source;
  int readInternal(Source& src, uint64_t pos);
  int readExternal(const VExFileInf& ex);
  int decodeGif(void* gif, FILE* file, uint64_t base);
  int listGifFrames(void* gif, const VGifFrameInfo& first, FILE* file, uint64_t base);
  int screenBits() const;
  int projectBits() const;
  bool allocPixels(size_t n, bool zero);
  bool setPalette(int count);
  void dropPalette();
  void replacePixels(unsigned char* p, size_t n);

  uint16_t width_ = 0, height_ = 0, stride_ = 0;
  uint8_t bpp_ = 0;
  unsigned char* pixels_ = nullptr;  // system heap, pixLen_ bytes
  size_t pixLen_ = 0;
  uint32_t* palette_ = nullptr;
  int palCount_ = 0;
  const unsigned char* mem_ = nullptr;
  size_t memLen_ = 0;
  VMemory* alpha_ = nullptr;
  VImgState* gif_ = nullptr;
  int projectBits_ = 0, screenBits_ = 0;
};

// Grey level of an RGB565 value (non-zero input never gives 0).
uint8_t rgb565ToGrey(uint16_t v);
// RGB565 of 8-bit channels (0 becomes 1).
uint16_t rgbTo565(unsigned r, unsigned g, unsigned b);

// Test seam: every open of an external picture goes through it.
using PictureOpenFn = FILE* (*)(const char* path);
PictureOpenFn setPictureOpenHook(PictureOpenFn fn);

// The byte source of a GIF decoder: a FILE from its position (length 0:
// to its end), or a range of the project file or of memory. It must outlive
// the decoder handle.
struct VGifInput {
  FILE* file = nullptr;
  const VHmiFile* hmi = nullptr;
  const unsigned char* mem = nullptr;
  uint64_t base = 0;    // start of the range (hmi, mem)
  uint64_t length = 0;  // bytes of the range; 0 with a file: unbounded
  uint64_t pos = 0;     // bytes read so far
};
struct VGifScreenInfo {
  int width = 0, height = 0, bgIndex = 0;
  int bgRed = 0, bgGreen = 0, bgBlue = 0;  // 0 without a global colour map
};
struct VGifFrameInfo {
  int left = 0, top = 0, width = 0, height = 0;
  const void* colours = nullptr;  // giflib ColorMapObject: the image's own, else the global one
  uint32_t descOffset = 0;        // of the image separator, from the start of the input
  unsigned char ctrl[8] = {};     // last graphic control block before the image, from its size byte
};
// Opens the decoder; null on failure.
void* InitGif(VGifInput* in, VGifScreenInfo* info);
// Reads records up to the next image. Frame line y goes to rows[y][0..) as
// far as rowCount rows of rowWidth bytes reach. 0 an image, 1 end of file,
// -1 a decoder error.
int LoadGif(void* gif, unsigned char** rows, int rowCount, int rowWidth, VGifFrameInfo* info);
// 1 closed, -1 after a decoder error.
int CloseGif(void* gif);
// Frame colours of n indices (x from 0) into the packed row out at depth
// 4, 8 or 16: the transparent index 0, indices beyond the map black (1).
void gifIndexRow(const void* colours, const VGifFrameInfo& f, const unsigned char* idx, size_t n, int depth,
                 unsigned char* out);

// libjpeg decode into a malloc buffer of width x height RGB triples (the
// caller frees it); null on any failure, never ends the process.
unsigned char* read_JPEG_file(const char* path, int* width, int* height);
