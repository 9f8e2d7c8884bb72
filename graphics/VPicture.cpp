/*
 * Turns a picture record, or the BMP, GIF or JPEG file it names, into a pixel buffer that the rest
 * of the program can draw. VTmpBgBuf::readBgData empties the object, looks at the tag and hands
 * over to the external or the internal reader; an internal record is unpacked in its own depth and
 * then adapted to the screen, while outside files are written at screen depth at once. Colour 0 is
 * kept for transparent pixels, so computed black is lifted to the nearest visible value. pixels_
 * and pixLen_ must change together, because the runtime heap is given the length on every free. A
 * GIF handle goes through InitGif, one LoadGif per image and CloseGif, and a GIF with a second
 * image ends as a frame list without still pixels.
 */
#include "graphics/VPicture.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gif_lib.h>
#include <jpeglib.h>

#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VBmpHead.h"
#include "graphics/VGif.h"

namespace {

// Largest picture side a record or file may give (u16 fields) and the
// largest pixel count decoded from an outside file.
constexpr uint64_t kMaxSide = 0xFFFF;
// A 4096 x 4096 picture just meets this limit. The product has to be checked besides the sides,
// since two sides of 0xFFFF would pass alone.
constexpr uint64_t kMaxFilePixels = 16u * 1024 * 1024;
// Frame rectangles are VRects (16-bit corners).
constexpr uint64_t kMaxAnimSide = 0x7FFF;
// Pictures keep their stride in a u16: wider rows give an empty picture.
constexpr size_t kMaxStride = 0xFFFF;

// The "e" in the mode sets close-on-exec, so a child program does not inherit the descriptor.
FILE* defaultOpen(const char* path) { return std::fopen(path, "rbe"); }
PictureOpenFn g_open = defaultOpen;

// Row length in bytes, rounded up to a multiple of 4: 10 pixels of 4 bits are 40 bits, (40 + 31)
// >> 5 = 2 words, 8 bytes.
size_t strideOf(uint32_t w, int bpp) { return ((static_cast<size_t>(w) * bpp + 31) >> 5) << 2; }
// Row length rounded up to whole bytes only: the same 10 pixels of 4 bits take 5 bytes. GIF pixels
// use this one, so code that walks rows must go by stride_ and not recompute it.
size_t packedStrideOf(uint32_t w, int bpp) { return (static_cast<size_t>(w) * bpp + 7) >> 3; }

// The zero test comes before the cast, so v must be below 256; 256 itself would come out as 0.
uint8_t nz(uint32_t v) { return v == 0 ? 1 : static_cast<uint8_t>(v); }

// Zero stays the key; a non-zero value never comes out 0.
uint32_t keep0(uint32_t in, uint32_t out) { return in != 0 && out == 0 ? 1 : out; }
// Grey 128 gives 16, 32, 16 in the three fields, 0x8410. Grey 3 would lose all its bits and is
// returned as 1, while 0 stays 0.
uint16_t greyTo565(uint32_t g) {
  g &= 0xFF;
  return static_cast<uint16_t>(keep0(g, ((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3)));
}
// Grey 200 becomes level 12; grey 10 would shift down to 0 and becomes level 1.
uint8_t grey4(uint32_t g) { return static_cast<uint8_t>(keep0(g, (g & 0xFF) >> 4)); }

// Every value other than 4 and 8 counts as 16, so the code that branches on a depth has three
// cases to handle.
int normDepth(int d) { return d == 4 || d == 8 ? d : 16; }

// Unlike rgbTo565 this may return 0, as for (7, 3, 7); the caller has to pass the result through
// put565 or accept the 0.
uint16_t raw565(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
}

// One computed RGB565 colour at screen depth d into row at x; black (0)
// becomes the nearest visible value.
void put565(unsigned char* row, size_t x, int d, uint16_t v) {
  // The three branches all lift black to 1, each in its own unit: a colour, a grey, a level.
  if (d == 16) {
    vbytes::storeU16Le(row + 2 * x, v == 0 ? 1 : v);
  } else if (d == 8) {
    row[x] = nz(rgb565ToGrey(v));
  } else {
    // Pure red 0xF800 has grey 248 / 3 = 82 and so level 5. The test for 0 follows the shift,
    // because greys 1..15 also shift down to 0.
    const uint8_t l = nz(rgb565ToGrey(v) >> 4);
    // Even pixels sit in the low half of the byte and odd ones in the high half. The other half is
    // kept, as it belongs to the neighbouring pixel.
    unsigned char& c = row[x / 2];
    c = (x & 1) ? static_cast<unsigned char>((c & 0x0F) | (l << 4)) : static_cast<unsigned char>((c & 0xF0) | l);
  }
}
// The channels are cut to 5, 6 and 5 bits before any grey is taken, so white becomes grey (248 +
// 252 + 248) / 3 = 249 at depth 8, not 255.
void putRgb(unsigned char* row, size_t x, int d, unsigned r, unsigned g, unsigned b) {
  put565(row, x, d, raw565(r, g, b));
}

// The most bytes compressed data of len bytes can decode to, so that a
// damaged header cannot ask for more memory than its data could fill. LZW:
// codes of 9 bits or more, code i (from 0) at most i + 2 bytes and none
// longer than the table; run-length: 63 bytes from a 2-byte run.
uint64_t maxDecoded(int comp, uint32_t len) {
  if (comp == 0) return len;
  // One 2-byte run yields at most 63 bytes and the bound gives 96. The + 1 covers an odd last
  // byte.
  if (comp == 2) return (uint64_t{len} + 1) * 32;
  // n is the largest number of 9-bit codes the data can hold. The sum of i + 2 over n codes is n(n
  // + 3) / 2: three codes give 2 + 3 + 4 = 9. Once n passes twice the table size, n times the
  // table size is the smaller bound.
  const uint64_t n = uint64_t{len} * 8 / 9;
  return n > 2 * VLzw::kTableSize ? n * VLzw::kTableSize : n * (n + 3) / 2;
}

bool isBmpMagic(const unsigned char* h) { return h[0] == 'B' && h[1] == 'M'; }
bool isGifMagic(const unsigned char* h) { return std::memcmp(h, "GIF", 3) == 0; }
// The identifier is looked for at byte 6, behind the start marker, the segment marker and its
// length. A JPEG that opens with another kind of segment is not recognised and readExternal
// returns 0. The caller must supply at least 10 bytes.
bool isJpgMagic(const unsigned char* h) {
  return std::memcmp(h + 6, "JFIF", 4) == 0 || std::memcmp(h + 6, "Exif", 4) == 0;
}

// --- giflib input ---------------------------------------------------------

int gifRead(GifFileType* gif, GifByteType* buf, int n) {
  // giflib calls this for all its input; UserData is the VGifInput that InitGif passed to
  // DGifOpen.
  auto* in = static_cast<VGifInput*>(gif->UserData);
  if (n <= 0) return 0;
  size_t want = static_cast<size_t>(n);
  // Length 0 with a file means read to the end of the file. For the other sources the length is
  // binding, so length 0 yields nothing.
  if (in->length != 0 || !in->file) {
    if (in->pos >= in->length) return 0;
    // With length 100 and position 90, a request for 20 bytes is cut to 10; giflib sees the short
    // count as a read error.
    if (want > in->length - in->pos) want = static_cast<size_t>(in->length - in->pos);
  }
  size_t got = 0;
  // base is not added for a file: loadGif has already moved the file position to the start of the
  // GIF.
  if (in->file) {
    got = std::fread(buf, 1, want, in->file);
  } else if (in->mem) {
    std::memcpy(buf, in->mem + in->base + in->pos, want);
    got = want;
  } else if (in->hmi && in->hmi->readAt(in->base + in->pos, buf, want)) {
    got = want;
  }
  // Counts the bytes handed to giflib. LoadGif derives the offset of an image descriptor from it,
  // so it must advance by exactly what was delivered.
  in->pos += got;
  return static_cast<int>(got);
}

// Writes one pixel and returns 1, or returns 0 and leaves the row untouched for a transparent
// index. The caller decides what shows through by what the row held before.
uint8_t frameColour(const ColorMapObject* map, const VGifFrameInfo& f, unsigned idx, int d, unsigned char* row,
                    size_t x) {
  // ctrl starts with the block's length byte, so the flags are in byte 1 and the transparent index
  // in byte 4. Without a control block ctrl is all 0 and no index is transparent.
  const bool transparent = (f.ctrl[1] & 1) != 0 && idx == f.ctrl[4];
  if (transparent) return 0;
  // An index beyond the colour map, or a missing map, draws as visible black instead of reading
  // past the colours.
  if (!map || idx >= static_cast<unsigned>(map->ColorCount)) {
    putRgb(row, x, d, 0, 0, 0);
  } else {
    const GifColorType& c = map->Colors[idx];
    if (d == 16) {
      putRgb(row, x, d, c.Red, c.Green, c.Blue);
    } else {
      // The grey comes from the full 8-bit channels here, not through RGB565, so white is 255
      // where putRgb would give 249.
      const uint32_t grey = nz((c.Red + c.Green + c.Blue) / 3u);
      if (d == 8) {
        row[x] = static_cast<unsigned char>(grey);
      } else {
        // Greys 1..15 would give level 0, which is the transparent value, so they become level 1.
        const uint8_t l = nz(grey >> 4);
        unsigned char& b = row[x / 2];
        b = (x & 1) ? static_cast<unsigned char>((b & 0x0F) | (l << 4)) : static_cast<unsigned char>((b & 0xF0) | l);
      }
    }
  }
  return 1;
}

// --- JPEG error return ----------------------------------------------------

struct JpegErr {
  // Must stay the first member: jpegErrorExit turns the jpeg_error_mgr pointer back into a JpegErr
  // pointer.
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return. The jump goes back to the setjmp in
// read_JPEG_file, which frees everything.
void jpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1);
}

}  // namespace

// Widens the three fields to 8-bit scale without filling the low bits and takes the mean: 0xFFFF
// gives 249, 0x001F gives 248 / 3 = 82. 0 stays 0.
uint8_t rgb565ToGrey(uint16_t v) {
  const uint32_t g = (((v >> 8) & 0xF8u) + ((v >> 3) & 0xFCu) + ((v & 0x1Fu) << 3)) / 3u;
  return static_cast<uint8_t>(keep0(v, g));
}

// For colours that must be visible: black, and any colour that loses all its bits, comes out as 1.
uint16_t rgbTo565(unsigned r, unsigned g, unsigned b) {
  const uint32_t v = ((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3);
  return static_cast<uint16_t>(v == 0 ? 1 : v);
}

// Null reinstalls the default opener. The default is also reported as null, so a caller can
// restore the former state by passing the returned value back.
PictureOpenFn setPictureOpenHook(PictureOpenFn fn) {
  const PictureOpenFn old = g_open;
  g_open = fn ? fn : defaultOpen;
  return old == defaultOpen ? nullptr : old;
}

// --- VExFileInf -----------------------------------------------------------

bool VExFileInf::isValid() const { return std::memcmp(raw + 4, "exfl", 4) == 0; }

// Gives an index into kPictureDirs: codes 1, 2, 3 become 0, 1, 2. The other codes give -1; 5, for
// instance, is read as -3.
int VExFileInf::storage() const {
  int code = static_cast<int>(vbytes::loadU32Le(raw + 8) & 7);
  if (code >= 4) code -= 8;  // a signed 3-bit number
  return code >= 1 && code <= 3 ? code - 1 : -1;
}

// buf must hold kPathMax bytes. It is made an empty string first, so it is valid text after a
// refusal as well.
int VExFileInf::loadFileName(char* buf) const {
  buf[0] = '\0';
  const int dir = storage();
  if (dir < 0) return 0;
  const char* name = reinterpret_cast<const char*>(raw + 12);
  const size_t len = strnlen(name, kNameSize);
  // A length equal to kNameSize means the field has no terminator. An absolute name is refused
  // because the directory is put in front of it.
  if (len == 0 || len == kNameSize || name[0] == '/') return 0;
  // No ".." component: the name stays inside its directory.
  for (size_t i = 0; i < len;) {
    size_t j = i;
    while (j < len && name[j] != '/') ++j;
    // Compares whole components: "a/../b" is refused, while "a..b" is an ordinary name.
    if (j - i == 2 && name[i] == '.' && name[i + 1] == '.') return 0;
    i = j + 1;
  }
  std::snprintf(buf, kPathMax, "%s%s%.*s", kPictureDirs[dir], "/", static_cast<int>(len), name);
  return 1;
}

// --- LZW ------------------------------------------------------------------

size_t VLzw::LZW_Decode(const unsigned char* in, size_t inLen, unsigned char* out, size_t outLen) {
  // Returns the number of bytes written, which may be less than outLen when the data ends early or
  // is damaged. What was decoded up to then stays in out.
  if (!in || !out) return 0;
  for (int i = 0; i < 256; ++i) table_[i] = {0, static_cast<uint16_t>(i)};
  const uint64_t bits = static_cast<uint64_t>(inLen) * 8;
  uint64_t bitPos = 0;
  int width = 9;
  unsigned next = kFirstFree;
  unsigned prev = 0;
  size_t written = 0;

  auto readCode = [&](unsigned* code) {
    // Leftover bits too few for a whole code end the decoding.
    if (bitPos + width > bits) return false;
    uint32_t v = 0;
    const size_t byte = static_cast<size_t>(bitPos >> 3);
    const int shift = static_cast<int>(bitPos & 7);
    // Codes are packed from the low bit up. A 12-bit code that starts at bit 7 reaches bit 18, so
    // three bytes are enough; near the end of the input fewer are read.
    for (int k = 0; k < 3 && byte + k < inLen; ++k) v |= static_cast<uint32_t>(in[byte + k]) << (8 * k);
    *code = (v >> shift) & ((1u << width) - 1);
    bitPos += width;
    return true;
  };
  // The first character of a string; false for a chain longer than the table.
  auto first = [&](unsigned code, unsigned* ch) {
    for (int n = 0; code >= kFirstFree; ++n) {
      if (n >= kTableSize) return false;
      code = table_[code].prefix;
    }
    *ch = code & 0xFF;
    return true;
  };
  // Following the prefixes yields the string from its last character to its first, so it is
  // stacked and then popped in order.
  auto emit = [&](unsigned code) {
    int n = 0;
    while (code >= kFirstFree) {
      // Stops one short of the table size to leave room for the literal pushed after the loop.
      if (n >= kTableSize - 1) return false;
      stack_[n++] = static_cast<unsigned char>(table_[code].ch);
      code = table_[code].prefix;
    }
    stack_[n++] = static_cast<unsigned char>(code);
    while (n > 0 && written < outLen) out[written++] = stack_[--n];
    // False as soon as the output is full, which ends the main loop even when more codes follow.
    return written < outLen;
  };

  unsigned code = 0;
  while (readCode(&code)) {
    if (code == kEnd) break;
    if (code == kClear) {
      // A clear code forgets the learned strings by moving next back. Old entries need no wiping,
      // since codes above next are refused and an entry is rewritten before it can be used again.
      width = 9;
      next = kFirstFree;
      do {
        if (!readCode(&code)) return written;
      } while (code == kClear);
      if (code >= 256) break;  // only a literal can follow a clear
      if (!emit(code)) break;
      // The first literal after a clear has no predecessor, so it defines no table entry and
      // becomes the prefix of the next one.
      prev = code;
      continue;
    }
    // Codes up to and including next are allowed: next itself is the string about to be defined in
    // this step.
    if (code > next || code == kClear + 1) break;
    if (next < static_cast<unsigned>(kTableSize)) {
      unsigned ch = 0;
      // The new entry is the previous string plus the first character of the current one. When
      // code equals next, the current string is that same entry, so its first character is the
      // previous string's. Example: after "a", the code next defines and emits "aa".
      if (!first(code < next ? code : prev, &ch)) break;
      table_[next] = {static_cast<uint16_t>(prev), static_cast<uint16_t>(ch)};
      ++next;
      // The width grows as soon as entry 511 is defined, so the following code is already read
      // with 10 bits; likewise after 1023 and 2047. It stays at 12 from then on.
      if ((next == 512 || next == 1024 || next == 2048) && width < 12) ++width;
    } else if (code == next) {
      break;  // a full table defines nothing new
    }
    if (!emit(code)) break;
    prev = code;
  }
  return written;
}

// --- run-length -----------------------------------------------------------

namespace {
// Fills count bytes of out, beginning at start and step apart, and returns the input position
// reached, so that a second plane can continue from there.
size_t rlePlane(const unsigned char* in, size_t inLen, size_t ip, unsigned char* out, size_t count, size_t start,
                size_t step) {
  size_t k = 0;
  while (k < count && ip < inLen) {
    const unsigned char b = in[ip++];
    // The low 6 bits are the run length: 0xC5 0x07 writes five bytes of 7. A single value of 0xC0
    // or more must therefore be stored as a run of one, such as 0xC1 0xFF.
    if (b >= 0xC0) {
      if (ip >= inLen) break;
      const unsigned char v = in[ip++];
      // A run longer than the rest of the plane is cut off, and its remainder does not carry over
      // into the next plane.
      for (unsigned n = b & 0x3Fu; n > 0 && k < count; --n) out[start + step * k++] = v;
    } else {
      out[start + step * k++] = b;
    }
  }
  return ip;
}
}  // namespace

// Returns the number of input bytes used, not the bytes written. Output that the data does not
// reach is left as it was.
size_t rleDecode(const unsigned char* in, size_t inLen, unsigned char* out, size_t outLen, int bpp) {
  if (!in || !out) return 0;
  if (bpp != 16) return rlePlane(in, inLen, 0, out, outLen, 0, 1);
  // 16-bit pixels are stored as two planes, all high bytes and then all low bytes. In
  // little-endian memory the high bytes belong at odd offsets, hence start 1 first and start 0
  // second.
  const size_t half = outLen / 2;
  const size_t ip = rlePlane(in, inLen, 0, out, half, 1, 2);
  return rlePlane(in, inLen, ip, out, half, 0, 2);
}

// --- VTmpBgBuf --------------------------------------------------------------

// Bounded reads of the record's bytes: the project file or a record in memory.
class VTmpBgBuf::Source {
 public:
  // Keeps plain pointers and owns nothing. When mem is set it takes precedence over the file.
  Source(const VHmiFile* f, const unsigned char* mem, size_t memLen) : file_(f), mem_(mem), memLen_(memLen) {}
  bool fits(uint64_t pos, uint64_t n) const {
    // Written as a subtraction after the first test, so that a large pos + n cannot wrap around.
    if (mem_) return pos <= memLen_ && n <= memLen_ - pos;
    return file_ && file_->fits(pos, n);
  }
  bool read(uint64_t pos, void* buf, size_t n) const {
    if (!fits(pos, n)) return false;
    if (mem_) {
      if (n) std::memcpy(buf, mem_ + pos, n);
      return true;
    }
    return file_->readAt(pos, buf, n);
  }
  // The GIF input gets the same source with base and length set, so gifRead stays within the bytes
  // of this record.
  VGifInput gifInput(uint64_t pos, uint64_t n) const {
    VGifInput in;
    in.hmi = file_;
    in.mem = mem_;
    in.base = pos;
    in.length = n;
    return in;
  }

 private:
  const VHmiFile* file_;
  const unsigned char* mem_;
  size_t memLen_;
};

VTmpBgBuf::~VTmpBgBuf() { clear(); }

// Every loader begins with this, and failures after the first allocation return through it, so an
// unsuccessful read leaves an empty picture.
void VTmpBgBuf::clear() {
  VFreeSysHeap(pixels_, pixLen_);
  pixels_ = nullptr;
  pixLen_ = 0;
  dropPalette();
  delete alpha_;
  alpha_ = nullptr;
  delete gif_;
  gif_ = nullptr;
  width_ = height_ = stride_ = 0;
  bpp_ = 0;
}

// A depth of 0 in the object means that the global setting applies.
int VTmpBgBuf::screenBits() const { return normDepth(screenBits_ ? screenBits_ : system_info.bitsPerPixel); }
int VTmpBgBuf::projectBits() const {
  return normDepth(projectBits_ ? projectBits_ : static_cast<int>(glob_append_info.colorBits()));
}

// Releases the old pixels first. On failure the pointer and the length are both 0, so a later
// clear has nothing to free.
bool VTmpBgBuf::allocPixels(size_t n, bool zero) {
  VFreeSysHeap(pixels_, pixLen_);
  pixels_ = static_cast<unsigned char*>(VMallocSysHeap(n));
  pixLen_ = pixels_ ? n : 0;
  if (pixels_ && zero) std::memset(pixels_, 0, n);
  return pixels_ != nullptr;
}

// Takes over p, which must come from VMallocSysHeap with exactly n bytes, because clear frees it
// with that length.
void VTmpBgBuf::replacePixels(unsigned char* p, size_t n) {
  VFreeSysHeap(pixels_, pixLen_);
  pixels_ = p;
  pixLen_ = n;
}

// The palette lives on the runtime heap, zero-filled.
bool VTmpBgBuf::setPalette(int count) {
  dropPalette();
  const size_t n = sizeof(uint32_t) * static_cast<size_t>(count);
  palette_ = static_cast<uint32_t*>(VMallocSysHeap(n));
  if (palette_) std::memset(palette_, 0, n);
  palCount_ = palette_ ? count : 0;
  return palette_ != nullptr;
}

void VTmpBgBuf::dropPalette() {
  // The size to free is computed from palCount_, so the count may be reset only afterwards.
  VFreeSysHeap(palette_, sizeof(uint32_t) * static_cast<size_t>(palCount_));
  palette_ = nullptr;
  palCount_ = 0;
}

int VTmpBgBuf::readBgData(unsigned int offset) {
  clear();
  Source src(pfile, mem_, memLen_);
  unsigned char head[VExFileInf::kSize];
  // 12 bytes cover the whole internal header and the tag of an external record. The two cannot be
  // confused: the "x" of "exfl" falls on the compression byte, where values above 3 are refused.
  if (!src.read(offset, head, 12)) return 0;
  if (std::memcmp(head + 4, "exfl", 4) == 0) {
    VExFileInf ex;
    if (!src.read(offset, ex.raw, sizeof ex.raw)) return 0;
    return readExternal(ex);
  }
  return readInternal(src, offset);
}

int VTmpBgBuf::readInternal(Source& src, uint64_t pos) {
  unsigned char h[12];
  if (!src.read(pos, h, sizeof h)) return 0;
  // Header: width and height (16 bits each), depth, compression, alpha mark, and the data length
  // at byte 8. Palette, pixel data and alpha plane follow in that order, and p moves along them.
  const uint16_t w = vbytes::loadU16Le(h), ht = vbytes::loadU16Le(h + 2);
  const int bpp = h[4];
  const int comp = h[5];
  const bool hasAlpha = h[6] == 2;
  const uint32_t len = vbytes::loadU32Le(h + 8);
  if (w == 0 || ht == 0) return 0;
  // 0 is stored, 1 LZW, 2 run-length, 3 an embedded GIF.
  if (comp > 3) return 0;
  uint64_t p = pos + 12;
  // An embedded GIF carries its own depth: the bits-per-pixel byte is unused.
  if (comp == 3) {
    if (len == 0 || !src.fits(p, len)) return 0;
    VGifInput in = src.gifInput(p, len);
    VGifScreenInfo info;
    void* gif = InitGif(&in, &info);
    if (!gif) return 0;
    // decodeGif writes at screen depth, so the adaptation at the end of this method does not apply
    // to GIFs.
    const int ok = decodeGif(gif, nullptr, 0);
    CloseGif(gif);
    return ok;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16) return 0;
  // The depth in which the record's colours are expressed. A 4-bit picture in a 16-bit project has
  // 16-bit palette entries; a 16-bit picture in an 8-bit project keeps its 16-bit pixels and has
  // no palette.
  const int target = bpp > projectBits() ? bpp : projectBits();
  const size_t stride = strideOf(w, bpp);
  const size_t total = stride * ht;
  // Checked before any allocation. For stored data this demands len >= total; data that could
  // unpack to enough bytes but does not leaves the rest at colour 0.
  if (stride > kMaxStride || total > maxDecoded(comp, len)) return 0;
  if (bpp < target) {
    const int count = 1 << bpp;
    if (!setPalette(count)) return clear(), 0;
    // A target of 4 means a 1-bit picture here. Its two levels share the first byte: 0xF3 gives
    // entry 0 level 3 and entry 1 level 15. The remaining three bytes are skipped.
    if (target == 4) {
      unsigned char b[4];
      if (!src.read(p, b, 4)) return clear(), 0;
      palette_[0] = b[0] & 0x0F;
      palette_[1] = b[0] >> 4;
      p += 4;
    } else {
      // 4 bytes per entry, so an 8-bit picture has 1024 palette bytes before its data.
      const size_t n = 4u * count;
      unsigned char b[4 * 256];
      if (!src.read(p, b, n)) return clear(), 0;
      for (int i = 0; i < count; ++i) palette_[i] = vbytes::loadU32Le(b + 4 * i);
      p += n;
    }
  }
  if (!src.fits(p, len)) return clear(), 0;
  // The alpha plane is uncompressed, one byte per pixel with no row padding, directly behind the
  // pixel data.
  if (hasAlpha && !src.fits(p + len, static_cast<uint64_t>(w) * ht)) return clear(), 0;
  // Zero-filled, so rows missing from short compressed data show colour 0 rather than old memory.
  if (!allocPixels(total, true)) return clear(), 0;
  if (comp == 0) {
    if (!src.read(p, pixels_, len < total ? len : total)) return clear(), 0;
  } else {
    unsigned char* packed = static_cast<unsigned char*>(VMallocSysHeap(len));
    if (!packed || !src.read(p, packed, len)) {
      VFreeSysHeap(packed, len);
      return clear(), 0;
    }
    if (comp == 1) {
      VLzw* lzw = new (std::nothrow) VLzw;
      if (lzw) lzw->LZW_Decode(packed, len, pixels_, total);
      delete lzw;
      if (!lzw) {
        VFreeSysHeap(packed, len);
        return clear(), 0;
      }
    } else {
      rleDecode(packed, len, pixels_, total, bpp);
    }
    VFreeSysHeap(packed, len);
  }
  // Advances by the stored length, not by what the decoder used, since the alpha plane starts
  // there.
  p += len;
  if (hasAlpha) {
    const size_t n = static_cast<size_t>(w) * ht;
    alpha_ = new (std::nothrow) VMemory(w, ht, 8);
    if (!alpha_ || !alpha_->data() || !src.read(p, alpha_->data(), n)) return clear(), 0;
    alpha_->setAalpha();
  }
  // The conversions below read these fields, so they have to be set first.
  width_ = w;
  height_ = ht;
  stride_ = static_cast<uint16_t>(stride);
  bpp_ = static_cast<uint8_t>(bpp);

  const int screen = screenBits();
  int ok = 1;
  // The conversion starts from target, not from bpp: an 8-bit picture of a 16-bit project on an
  // 8-bit screen goes through convertColorBits16To8, which resolves its palette.
  if (target != screen) {
    if (target == 4)
      ok = screen == 8 ? convertColorBits4To8(pixels_) : convertColorBits4To16(pixels_);
    else if (target == 8)
      ok = screen == 4 ? convertColorBits8To4(pixels_) : convertColorBits8To16(pixels_);
    else
      ok = screen == 4 ? convertColorBits16To4(pixels_) : convertColorBits16To8(pixels_);
  }
  // Returns the object to the empty state, as the size fields are already set at this point.
  if (!ok) clear();
  return ok;
}

// --- depth adaptations ------------------------------------------------------

int VTmpBgBuf::convertColorBits4To8(unsigned char*& /*pixels*/) {
  if (bpp_ == 1 && palette_) {
    // Only the colours change, from level to grey: 15 becomes 240. The 1-bit pixels stay as they
    // are.
    for (int i = 0; i < 2; ++i) palette_[i] = (palette_[i] & 0x0F) * 16;
  } else if (bpp_ == 4) {
    // The 4-bit pixels become indices into 16 new grey entries, so no pixel has to be rewritten.
    if (!setPalette(16)) return 0;
    for (int i = 0; i < 16; ++i) palette_[i] = 16u * i;
  }
  return 1;
}

// Repacks the picture as 4-bit pixels, two a byte, from the level that
// levelOf gives for pixel x of a source row.
template <class Level>
int VTmpBgBuf::packTo4(unsigned char*& pixels, Level levelOf) {
  const size_t st = strideOf(width_, 4);
  const size_t n = st * height_;
  auto* out = static_cast<unsigned char*>(VMallocSysHeap(n));
  if (!out) return 0;
  std::memset(out, 0, n);
  for (size_t y = 0; y < height_; ++y) {
    const unsigned char* src = pixels + y * stride_;
    unsigned char* dst = out + y * st;
    for (size_t x = 0; x < width_; ++x) {
      const uint8_t l = levelOf(src, x);
      // Even pixels go to the low half. The OR relies on the output having been zeroed.
      dst[x / 2] |= static_cast<unsigned char>((x & 1) ? l << 4 : l);
    }
  }
  // Frees the old pixels, so it must come after the loop that reads them. The caller's pointer is
  // then refreshed, and depth and stride change last because levelOf may still consult bpp_.
  replacePixels(out, n);
  pixels = pixels_;
  bpp_ = 4;
  stride_ = static_cast<uint16_t>(st);
  return 1;
}

int VTmpBgBuf::convertColorBits8To4(unsigned char*& pixels) {
  if (bpp_ == 1 && palette_) {
    for (int i = 0; i < 2; ++i) palette_[i] = grey4(palette_[i]);
  } else if (bpp_ == 4) {
    // Without a palette the 4-bit pixel values themselves serve as levels.
    dropPalette();
  } else if (bpp_ == 8) {
    return packTo4(pixels, [](const unsigned char* row, size_t x) { return grey4(row[x]); });
  }
  return 1;
}

int VTmpBgBuf::convertColorBits4To16(unsigned char*& /*pixels*/) {
  // Levels as grey: level x 17 through the 8 -> 16 rule.
  if (bpp_ == 1 && palette_) {
    // The factor 17 stretches 0..15 over the full 0..255, so level 15 becomes 0xFFFF; a factor of
    // 16 would stop at grey 240.
    for (int i = 0; i < 2; ++i) palette_[i] = greyTo565((palette_[i] & 0x0F) * 17);
  } else if (bpp_ == 4) {
    if (!setPalette(16)) return 0;
    for (int i = 0; i < 16; ++i) palette_[i] = greyTo565(17u * i);
  }
  return 1;
}

int VTmpBgBuf::convertColorBits16To4(unsigned char*& pixels) {
  auto level = [](uint32_t v) { return grey4(rgb565ToGrey(static_cast<uint16_t>(v))); };
  if ((bpp_ == 1 || bpp_ == 4) && palette_) {
    // For 1-bit and 4-bit pictures it is enough to convert the palette; the indices stay.
    for (int i = 0; i < palCount_; ++i) palette_[i] = level(palette_[i]);
    return 1;
  }
  if (bpp_ != 8 && bpp_ != 16) return 1;
  // 8-bit pixels are looked up in the palette and 16-bit ones are taken directly. An index without
  // a palette entry yields level 0.
  const int r = packTo4(pixels, [&](const unsigned char* row, size_t x) {
    uint32_t v = 0;
    if (bpp_ == 16)
      v = vbytes::loadU16Le(row + 2 * x);
    else if (palette_ && row[x] < palCount_)
      v = palette_[row[x]];
    return level(v);
  });
  // The palette is needed until every pixel is packed, and it is kept when packing fails.
  if (r) dropPalette();
  return r;
}

int VTmpBgBuf::convertColorBits8To16(unsigned char*& /*pixels*/) {
  // On a grey panel the entries remain grey values instead of RGB565 colours.
  const bool identity = isGreyPanel(hwModel());
  if (bpp_ == 8) {
    // An 8-bit picture that arrives here has no palette, because its depth equals the target, so
    // one is built for all 256 greys.
    if (!setPalette(256)) return 0;
    for (uint32_t i = 0; i < 256; ++i) palette_[i] = identity ? i : greyTo565(i);
  } else if (!identity && palette_ && (bpp_ == 1 || bpp_ == 4)) {
    for (int i = 0; i < palCount_; ++i) palette_[i] = greyTo565(palette_[i]);
  }
  return 1;
}

int VTmpBgBuf::convertColorBits16To8(unsigned char*& pixels) {
  if ((bpp_ == 1 || bpp_ == 4) && palette_) {
    for (int i = 0; i < palCount_; ++i) palette_[i] = rgb565ToGrey(static_cast<uint16_t>(palette_[i]));
  } else if (bpp_ == 8 && palette_) {
    // Runs over the padding bytes too. That is within bounds because an 8-bit palette has 256
    // entries, one for each byte value.
    for (size_t i = 0; i < pixLen_; ++i) pixels[i] = rgb565ToGrey(static_cast<uint16_t>(palette_[pixels[i]]));
    dropPalette();
  } else if (bpp_ == 16) {
    // The rows shrink, so a new buffer is needed: 10 pixels take 20 bytes at depth 16 and 12 at
    // depth 8.
    const size_t st = strideOf(width_, 8);
    const size_t n = st * height_;
    auto* out = static_cast<unsigned char*>(VMallocSysHeap(n));
    if (!out) return 0;
    std::memset(out, 0, n);
    for (size_t y = 0; y < height_; ++y)
      for (size_t x = 0; x < width_; ++x)
        out[y * st + x] = rgb565ToGrey(vbytes::loadU16Le(pixels + y * stride_ + 2 * x));
    replacePixels(out, n);
    pixels = pixels_;
    bpp_ = 8;
    stride_ = static_cast<uint16_t>(st);
  }
  return 1;
}

// --- external files -------------------------------------------------------

int VTmpBgBuf::readExternal(const VExFileInf& ex) {
  char name[VExFileInf::kPathMax];
  if (!ex.loadFileName(name)) return 0;
  const std::string path = board::sysPath(name);
  FILE* f = nullptr;
  // Tries again after a pause when the file cannot be opened; the pause also follows the last
  // failed try.
  for (int i = 0; i < kOpenAttempts && !f; ++i) {
    f = g_open(path.c_str());
    if (!f) panelSleepMs(kOpenPauseMs);
  }
  if (!f) return 0;
  unsigned char h[16] = {};
  // A file shorter than 16 bytes is refused, whatever its type.
  const bool got = std::fread(h, 1, sizeof h, f) == sizeof h;
  int ok = 0;
  if (got && isBmpMagic(h)) {
    ok = loadBmp(f);
  } else if (got && isGifMagic(h)) {
    ok = loadGif(f, 0, 0);
  } else if (got && isJpgMagic(h)) {
    // The JPEG reader takes a path and opens the file a second time with fopen, so the handle from
    // g_open serves only to recognise the type.
    ok = loadJpg(path.c_str());
  }
  // Closes the file for GIFs as well; an animated picture has taken its own descriptor by then.
  std::fclose(f);
  return ok;
}

int VTmpBgBuf::loadBmp(FILE* file) {
  clear();
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 0;
  const uint64_t size = static_cast<uint64_t>(end);
  VBmpFileHead fh;
  VBmpInfoHead ih;
  if (std::fread(fh.raw, 1, sizeof fh.raw, file) != sizeof fh.raw || !fh.isBm()) return 0;
  if (std::fread(ih.raw, 1, sizeof ih.raw, file) != sizeof ih.raw) return 0;
  const uint32_t headSize = ih.headSize();
  const int bc = ih.bitCount();
  const int64_t w = ih.width(), hRaw = ih.height();
  // A negative height marks a file whose rows are stored from top to bottom.
  const bool topDown = hRaw < 0;
  const int64_t h = topDown ? -hRaw : hRaw;
  if (headSize < VBmpInfoHead::kSize || ih.compression() != 0) return 0;
  if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) > kMaxSide || static_cast<uint64_t>(h) > kMaxSide) return 0;
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxFilePixels) return 0;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 24) return 0;

  uint16_t pal[256] = {};  // entries the file lacks draw black
  if (bc <= 8) {
    const uint32_t used = vbytes::loadU32Le(ih.raw + 32);
    const uint32_t full = 1u << bc;
    // A colour count of 0, or one beyond the depth's range, means the full table: a 4-bit file
    // that states 10 colours reads 10 entries, one that states 0 reads 16.
    const uint32_t count = used != 0 && used < full ? used : full;
    // The table follows the info header, whose own size field is used because longer header
    // variants exist.
    const uint64_t palPos = VBmpFileHead::kSize + static_cast<uint64_t>(headSize);
    if (palPos + 4ull * count > size || std::fseek(file, static_cast<long>(palPos), SEEK_SET) != 0) return 0;
    unsigned char b[4 * 256];
    if (std::fread(b, 4, count, file) != count) return 0;
    // Table entries are stored blue, green, red and a fourth byte that is not used.
    for (uint32_t i = 0; i < count; ++i) pal[i] = raw565(b[4 * i + 2], b[4 * i + 1], b[4 * i]);
  }
  const size_t srcRow = strideOf(static_cast<uint32_t>(w), bc);
  const uint64_t dataPos = fh.pixelOffset();
  // The whole pixel area must lie within the file before memory of that size is requested.
  if (dataPos > size || srcRow * static_cast<uint64_t>(h) > size - dataPos) return 0;
  if (std::fseek(file, static_cast<long>(dataPos), SEEK_SET) != 0) return 0;
  const size_t srcLen = srcRow * static_cast<size_t>(h);
  auto* src = static_cast<unsigned char*>(VMallocSysHeap(srcLen));
  if (!src) return 0;
  if (std::fread(src, 1, srcLen, file) != srcLen) {
    VFreeSysHeap(src, srcLen);
    return 0;
  }
  const int d = screenBits();
  const size_t st = strideOf(static_cast<uint32_t>(w), d);
  if (st > kMaxStride || !allocPixels(st * static_cast<size_t>(h), true)) {
    VFreeSysHeap(src, srcLen);
    return 0;
  }
  for (int64_t y = 0; y < h; ++y) {
    // Rows normally run from bottom to top: with a height of 3, screen row 0 comes from stored row
    // 2.
    const unsigned char* s = src + srcRow * static_cast<size_t>(topDown ? y : h - 1 - y);
    unsigned char* row = pixels_ + st * static_cast<size_t>(y);
    for (int64_t x = 0; x < w; ++x) {
      uint16_t v = 0;
      if (bc == 24) {
        v = raw565(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
      } else if (bc == 8) {
        v = pal[s[x]];
      } else if (bc == 4) {
        const unsigned char b = s[x / 2];
        // BMP puts the left pixel in the high half of the byte, the reverse of the order put565
        // writes.
        v = pal[(x & 1) ? (b & 0x0F) : (b >> 4)];
      } else {
        // The highest bit is the leftmost pixel.
        v = pal[(s[x / 8] >> (7 - (x & 7))) & 1];
      }
      // Black becomes visible here, so a BMP yields no transparent pixels.
      put565(row, static_cast<size_t>(x), d, v);
    }
  }
  VFreeSysHeap(src, srcLen);
  width_ = static_cast<uint16_t>(w);
  height_ = static_cast<uint16_t>(h);
  stride_ = static_cast<uint16_t>(st);
  bpp_ = static_cast<uint8_t>(d);
  return 1;
}

int VTmpBgBuf::loadJpg(const char* path) {
  clear();
  int w = 0, h = 0;
  unsigned char* rgb = read_JPEG_file(path, &w, &h);
  if (!rgb) return 0;
  const int d = screenBits();
  const size_t st = strideOf(static_cast<uint32_t>(w), d);
  // rgb comes from malloc, not from the runtime heap, so it is released with free on both paths.
  if (w <= 0 || h <= 0 || st > kMaxStride || !allocPixels(st * static_cast<size_t>(h), true)) {
    std::free(rgb);
    return 0;
  }
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    const unsigned char* s = rgb + y * static_cast<size_t>(w) * 3;
    for (size_t x = 0; x < static_cast<size_t>(w); ++x)
      putRgb(pixels_ + y * st, x, d, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
  }
  std::free(rgb);
  width_ = static_cast<uint16_t>(w);
  height_ = static_cast<uint16_t>(h);
  stride_ = static_cast<uint16_t>(st);
  bpp_ = static_cast<uint8_t>(d);
  return 1;
}

int VTmpBgBuf::loadGif(FILE* file, unsigned int offset, unsigned int length) {
  clear();
  VGifInput in;
  if (file) {
    // The type check has already consumed 16 bytes, so the position must be set again.
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    in.file = file;
    in.length = length;
  } else {
    Source src(pfile, mem_, memLen_);
    // A record needs an explicit length; for a file, length 0 means up to its end.
    if (length == 0 || !src.fits(offset, length)) return 0;
    in = src.gifInput(offset, length);
  }
  VGifScreenInfo info;
  void* gif = InitGif(&in, &info);
  if (!gif) return 0;
  const int ok = decodeGif(gif, file, offset);
  CloseGif(gif);
  return ok;
}

// The first image on a picture of the logical screen's size; outside the
// image the picture is colour 0. A second image makes the picture animated:
// the frames are then only listed, and decoded when shown.
int VTmpBgBuf::decodeGif(void* handle, FILE* file, uint64_t base) {
  auto* gif = static_cast<GifFileType*>(handle);
  const uint64_t sw = static_cast<uint64_t>(gif->SWidth), sh = static_cast<uint64_t>(gif->SHeight);
  if (gif->SWidth <= 0 || gif->SHeight <= 0 || sw > kMaxSide || sh > kMaxSide || sw * sh > kMaxFilePixels) return 0;
  const size_t w = static_cast<size_t>(sw), h = static_cast<size_t>(sh);
  const size_t n = w * h;
  auto* work = static_cast<unsigned char*>(std::calloc(n, 1));
  auto** rows = static_cast<unsigned char**>(std::calloc(h, sizeof(unsigned char*)));
  int ok = 0;
  VGifFrameInfo f;
  if (work && rows) {
    // rows points into work, one screen width per row. LoadGif fills them with colour indices
    // counted from the image's own corner, not the screen's.
    for (size_t y = 0; y < h; ++y) rows[y] = work + y * w;
    if (LoadGif(gif, rows, static_cast<int>(h), static_cast<int>(w), &f) == 0) {
      const int d = screenBits();
      const size_t st = packedStrideOf(static_cast<uint32_t>(w), d);
      if (st <= kMaxStride && allocPixels(st * h, true)) {
        const auto* map = static_cast<const ColorMapObject*>(f.colours);
        for (size_t y = 0; y < static_cast<size_t>(f.height); ++y) {
          // Moves the image to its place on the logical screen; what falls outside is dropped by
          // the breaks.
          const size_t sy = static_cast<size_t>(f.top) + y;
          if (y >= h || sy >= h) break;
          for (size_t x = 0; x < static_cast<size_t>(f.width); ++x) {
            const size_t sx = static_cast<size_t>(f.left) + x;
            if (x >= w || sx >= w) break;
            // The result can be ignored: a transparent pixel keeps the 0 of the zero-filled
            // buffer.
            frameColour(map, f, rows[y][x], d, pixels_ + sy * st, sx);
          }
        }
        width_ = static_cast<uint16_t>(w);
        height_ = static_cast<uint16_t>(h);
        stride_ = static_cast<uint16_t>(st);
        bpp_ = static_cast<uint8_t>(d);
        ok = 1;
      }
    }
  }
  std::free(rows);
  std::free(work);
  // Continues reading the same handle behind the first image. A picture too large for 16-bit
  // rectangles stays still.
  if (ok && sw <= kMaxAnimSide && sh <= kMaxAnimSide) ok = listGifFrames(gif, f, file, base);
  return ok;
}

// The frame rectangle clipped to a w x h screen (empty when outside).
static VRect clippedFrame(const VGifFrameInfo& f, int w, int h) {
  if (f.left >= w || f.top >= h || f.width <= 0 || f.height <= 0) return VRect();
  // A frame at left 90 with width 20 on a screen of 100 keeps a width of 10.
  const int fw = f.width < w - f.left ? f.width : w - f.left;
  const int fh = f.height < h - f.top ? f.height : h - f.top;
  return VRect(f.left, f.top, fw, fh);
}

int VTmpBgBuf::listGifFrames(void* gif, const VGifFrameInfo& first, FILE* file, uint64_t base) {
  VGifFrameInfo f;
  // A decoder error at the second image has the same effect as the end of the file: the first
  // image stays.
  if (LoadGif(gif, nullptr, 0, 0, &f) != 0) return 1;  // one image: a still picture
  int cap = 16, n = 0;
  auto** items = new (std::nothrow) VGifItem*[cap];
  bool failed = items == nullptr;
  auto add = [&](const VGifFrameInfo& g) {
    if (failed) return;
    // Doubles the array, so it can grow from 16 without a known frame count.
    if (n == cap) {
      auto** more = new (std::nothrow) VGifItem*[static_cast<size_t>(cap) * 2];
      if (!more) {
        failed = true;
        return;
      }
      // An array of pointers. NOLINTNEXTLINE(bugprone-sizeof-expression)
      std::memcpy(more, items, sizeof items[0] * static_cast<size_t>(n));
      delete[] items;
      items = more;
      cap *= 2;
    }
    VGifExCtrl c;
    std::memcpy(c.raw, g.ctrl, sizeof c.raw);
    auto* it = new (std::nothrow) VGifItem(clippedFrame(g, width_, height_), c, g.descOffset);
    if (!it) {
      failed = true;
      return;
    }
    items[n++] = it;
  };
  add(first);
  add(f);
  // A decoder error ends the list; the frames read so far are kept.
  while (!failed && n < VImgState::kMaxFrames && LoadGif(gif, nullptr, 0, 0, &f) == 0) add(f);
  auto* st = failed ? nullptr : new (std::nothrow) VImgState;
  FILE* own = nullptr;
  if (st && file) {
    // The caller closes its FILE after loading, but later frames still have to be read from it.
    // The duplicate stays open on its own, though it shares the file position with the original
    // until that is closed.
    const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    own = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!own && fd >= 0) ::close(fd);
  }
  // Until setItems succeeds, the items, their array and the duplicated file belong to this
  // function and have to be released here.
  if (!st || (file && !own) || !st->setItems(items, n)) {
    for (int i = 0; i < n; ++i) delete items[i];
    delete[] items;
    delete st;
    if (own) std::fclose(own);
    clear();
    return 0;
  }
  st->screenWidth = width_;
  st->screenHeight = height_;
  st->depth = bpp_;
  st->fileId = nextGifFileId();
  // The VGifInput is a local variable of the function that opened the GIF and is gone once that
  // function returns.
  st->setSource(*static_cast<VGifInput*>(static_cast<GifFileType*>(gif)->UserData), own, base);
  // The frames replace the still pixels.
  VFreeSysHeap(pixels_, pixLen_);
  pixels_ = nullptr;
  pixLen_ = 0;
  // From here clear deletes the frame list.
  gif_ = st;
  return 1;
}

// Converts one row of indices, starting at pixel 0 of out. Transparent pixels are left alone, so
// out must already hold what should show behind them.
void gifIndexRow(const void* colours, const VGifFrameInfo& f, const unsigned char* idx, size_t n, int depth,
                 unsigned char* out) {
  const auto* map = static_cast<const ColorMapObject*>(colours);
  const int d = normDepth(depth);
  for (size_t x = 0; x < n; ++x) frameColour(map, f, idx[x], d, out, x);
}

// --- giflib layer ---------------------------------------------------------

void* InitGif(VGifInput* in, VGifScreenInfo* info) {
  int err = 0;
  // giflib keeps in as its user data, so it must outlive the handle.
  GifFileType* gif = DGifOpen(in, gifRead, &err);
  if (!gif) return nullptr;
  *info = VGifScreenInfo{};
  info->width = gif->SWidth;
  info->height = gif->SHeight;
  info->bgIndex = gif->SBackGroundColor;
  const ColorMapObject* m = gif->SColorMap;
  // The background index may point outside the map; the colour then keeps its default.
  if (m && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < m->ColorCount) {
    info->bgRed = m->Colors[gif->SBackGroundColor].Red;
    info->bgGreen = m->Colors[gif->SBackGroundColor].Green;
    info->bgBlue = m->Colors[gif->SBackGroundColor].Blue;
  }
  return gif;
}

// Reads on to the next image and returns 0 for an image, 1 at the end and -1 on an error. With
// rowCount 0 the pixels are decoded and dropped, which still moves the stream to the next record.
int LoadGif(void* handle, unsigned char** rows, int rowCount, int rowWidth, VGifFrameInfo* info) {
  auto* gif = static_cast<GifFileType*>(handle);
  auto* in = static_cast<VGifInput*>(gif->UserData);
  // Fresh on each call, so a control block applies to the image that follows it and not to later
  // ones.
  unsigned char ctrl[8] = {};
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return -1;
    if (type == TERMINATE_RECORD_TYPE) return 1;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return -1;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        std::memset(ctrl, 0, sizeof ctrl);
        // The first byte is the block's length and is copied too: a length of 4 copies 5 bytes.
        // Longer blocks are cut to the size of ctrl.
        std::memcpy(ctrl, ext, ext[0] + 1u < sizeof ctrl ? ext[0] + 1u : sizeof ctrl);
      }
      // All sub-blocks must be read before giflib can deliver the next record.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return -1;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    // giflib has just taken the record's type byte, so the descriptor begins one byte back.
    const uint64_t sep = in->pos - 1;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return -1;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return -1;
    auto* line = static_cast<GifPixelType*>(std::malloc(static_cast<size_t>(d.Width)));
    if (!line) return -1;
    // Interlaced rows come in four passes; with 10 rows the order is 0, 8, then 4, then 2, 6, then
    // 1, 3, 5, 7, 9.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    const size_t copy = static_cast<size_t>(d.Width < rowWidth ? d.Width : rowWidth);
    for (int p = 0; p < passes; ++p) {
      for (int y = d.Interlace ? kStart[p] : 0; y < d.Height; y += d.Interlace ? kStep[p] : 1) {
        if (DGifGetLine(gif, line, d.Width) == GIF_ERROR) {
          std::free(line);
          return -1;
        }
        // Rows beyond rowCount are still decoded, since the compressed data cannot be skipped by
        // row.
        if (y < rowCount) std::memcpy(rows[y], line, copy);
      }
    }
    std::free(line);
    info->left = d.Left;
    info->top = d.Top;
    info->width = d.Width;
    info->height = d.Height;
    // An image's own map takes precedence over the global one. giflib owns both, so use the
    // pointer before the next image is read or the handle is closed.
    info->colours = d.ColorMap ? d.ColorMap : gif->SColorMap;
    info->descOffset = static_cast<uint32_t>(sep);
    std::memcpy(info->ctrl, ctrl, sizeof ctrl);
    return 0;
  }
}

int CloseGif(void* handle) {
  int err = 0;
  if (DGifCloseFile(static_cast<GifFileType*>(handle), &err) == GIF_ERROR) {
    std::fprintf(stderr, "gif: %s\n", GifErrorString(err));
    return -1;
  }
  return 1;
}

// --- JPEG read --------------------------------------------------------------

// No C++ object lives across the longjmp: everything here is plain data.
unsigned char* read_JPEG_file(const char* path, int* width, int* height) {
  FILE* f = std::fopen(path, "rbe");
  if (!f) {
    std::fprintf(stderr, "can't open %s\n", path);
    return nullptr;
  }
  jpeg_decompress_struct cinfo;
  JpegErr jerr;
  // volatile because it changes between setjmp and a possible longjmp; otherwise its value would
  // be indeterminate in the error branch.
  unsigned char* volatile out = nullptr;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = jpegErrorExit;
  // A libjpeg error in any call below comes back here with a non-zero value. out is still null if
  // no buffer was allocated, which free accepts.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    std::free(out);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Other colour spaces, such as CMYK, are not decoded, and the result is null.
  const bool known = cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.jpeg_color_space == JCS_YCbCr ||
                     cinfo.jpeg_color_space == JCS_RGB;
  if (known && cinfo.image_width <= kMaxSide && cinfo.image_height <= kMaxSide &&
      static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height <= kMaxFilePixels) {
    // Has to be set after the header is read and before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowLen = static_cast<size_t>(cinfo.output_width) * 3;
    if (cinfo.output_components == 3) out = static_cast<unsigned char*>(std::malloc(rowLen * cinfo.output_height));
    if (out) {
      while (cinfo.output_scanline < cinfo.output_height) {
        // Each call advances output_scanline, which selects the next row and ends the loop.
        JSAMPROW row = out + rowLen * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      *width = static_cast<int>(cinfo.output_width);
      *height = static_cast<int>(cinfo.output_height);
      jpeg_finish_decompress(&cinfo);
    } else {
      // Decompression has started but cannot finish without its rows, so it is aborted.
      jpeg_abort_decompress(&cinfo);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  // Null unless the whole picture was read; width and height are set only in that case. The caller
  // releases the buffer with free.
  return out;
}
