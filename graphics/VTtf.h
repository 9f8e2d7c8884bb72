// TrueType through FreeType, loaded at run time from "./libfreetype.so" in
// the application directory (the library comes with the project package).
// Faces "font_N.ttf" (N 1..255) live in up to 256 slots, filled by the
// font-loading thread; every FreeType call runs under one mutex, so texts may
// be drawn from more than one thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"
#include "graphics/VGlyphCache.h"
#include "graphics/VMemory.h"

inline constexpr int kTtfSlots = 256;
// VTtf2Matrix flags beyond the style bits (bit 0 oblique, bit 1 bold).
inline constexpr int kTtfGrey = 0x10000;
// Bytes a caller of VTtf2Matrix with a buffer provides; bigger glyphs are skipped.
inline constexpr int kTtfGlyphBytes = 32768;

// The ten FreeType entry points, in lookup order. Opaque handles: the binding
// reads faces and glyph slots through its own copy of FreeType's public
// record layout (graphics/VTtf.cpp).
struct VTtfOps {
  int (*Init_FreeType)(void** library);
  int (*New_Face)(void* library, const char* path, long index, void** face);
  int (*Select_Charmap)(void* face, int encoding);
  int (*Set_Char_Size)(void* face, long w, long h, unsigned hres, unsigned vres);
  unsigned (*Get_Char_Index)(void* face, unsigned long code);
  int (*Load_Glyph)(void* face, unsigned index, int32_t flags);
  void (*GlyphSlot_Oblique)(void* slot);
  void (*GlyphSlot_Embolden)(void* slot);
  int (*Render_Glyph)(void* slot, int mode);
  int (*Done_Face)(void* face);
};
extern "C" VTtfOps ops;

extern "C" {
// Library (once) and face of font n: -2 library or a function missing, -1 no
// face, else the slot's count of failed requests so far (then reset).
int VInitTtf(int n);
// Slot of font n, reserving one (reusing the one after the last filled when
// all are taken); -1 when none could be had.
int VLoadTtf(int n);
int findTtfNo(int n);
int addTtfNo(int n);
int delTtfNo(int slot);
// Renders one glyph: 1 done, 0 FreeType error or (with dst) a glyph larger
// than kTtfGlyphBytes, -1 font not loaded. dst may be null (metrics only).
int VTtf2Matrix(int n, int code, int w, int h, int flags, char* dst, int* metrics);
}

// VTtf2Matrix into a buffer sized from the rendered bitmap (grey: width x
// rows, mono: pitch x rows).
int VTtf2MatrixVec(int n, int code, int w, int h, int flags, std::vector<uint8_t>& dst, int* metrics);

// The rendering of code in font n at char size w x h (style bits and
// kTtfGrey in flags) from the glyph cache, rendered and entered on a miss.
// Null when VTtf2Matrix would not give 1; *result (when given) is its value.
VGlyphPtr VTtfGlyph(int n, int code, int w, int h, int flags, int* result = nullptr);
// Memory-pressure reaper of the glyph cache (slot kReapGlyphs): drops every
// entry; 1 when the heap is under its normal mark.
int VTtfReapGlyphs();
// Entries and counted bytes of the glyph cache; dropping every entry.
size_t VTtfGlyphCount();
size_t VTtfGlyphBytes();
void VTtfDropGlyphs();

// Test seams: install a fake ops table (the library counts as loaded) or
// forget every face and the library (nothing is released).
void VTtfUseOps(const VTtfOps& fake);
void VTtfResetForTest();

class VTtfInfo {
 public:
  static constexpr uint32_t kReady = 0x1;
  static constexpr uint32_t kLoaderDone = 0x2;  // the loading thread has ended

  static VTtfInfo* Instance();

  bool ready() const { return (flags.load(std::memory_order_acquire) & kReady) != 0; }
  // Waits until the loading thread ends, at most ms; true when it has.
  bool waitLoaded(int ms);

  int loadFontParam(const VFont& f, uint16_t code, void* dst, int* metrics, int flags);
  // One glyph with its ascender line at p into m: grey when m is an 8-bit
  // alpha memory, else 1-bit in the font colour. out[0] = advance and line
  // height, out[1] = right and bottom end of the ink relative to p.
  int loadOneChar(VMemory& m, const VFont& f, uint16_t code, const VPoint& p, VSize out[2]);
  VSize loadOneLine(VMemory& m, const VFont& f, const uint16_t* units, int n, int gap, VPoint p);
  // The renderings of a line's units (null where a unit has none), grey or
  // mono, and the line drawn from them as loadOneLine draws it.
  std::vector<VGlyphPtr> lineGlyphs(const VFont& f, const uint16_t* units, int n, bool grey);
  static VSize drawLine(VMemory& m, const VFont& f, const VGlyphPtr* glyphs, int n, int gap, VPoint p);

  // Body of the font-loading thread (the argument is unused).
  static void* InitTtfs(void*);

  std::atomic<uint32_t> flags{0};

  // Loader side; release order after every face slot is filled.
  void markLoaderDone(bool ready);
};

// Starts the font-loading thread once (detached); false when it could not be
// started. Sets VFont::ttfCharSize.
bool StartTtfLoader();
// Installs VFont::ttfCharSize without starting anything.
void VTtfInstallCharSize();
