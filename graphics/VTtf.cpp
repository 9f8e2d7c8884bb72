/*
 * Binds FreeType at run time, keeps a fixed table of open faces and turns characters into cached
 * renderings that are drawn pixel by pixel. StartTtfLoader starts a detached thread that finds the
 * numbered font files, reserves their slots, opens the faces and then sets the ready flag; until
 * then glyphFor returns nothing. A request passes from glyphFor or loadFontParam through lookUp to
 * glyphLocked, which consults the cache before it renders. ftMutex covers the function table, the
 * slots and the cache; loadMutex only serves waiting for the loader.
 */
#include "graphics/VTtf.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VPictureCache.h"

// FreeType's public record layout (stable ABI since 2.x), as far as the
// binding reads it. Types follow FreeType's: FT_Long/FT_Pos/FT_Fixed are C
// long, so the layout is right on 32- and 64-bit targets alike.
namespace ftabi {
struct Generic {
  void* data;
  void (*finalizer)(void*);
};
struct BBox {
  long xMin, yMin, xMax, yMax;
};
struct Vector {
  long x, y;
};
struct GlyphMetrics {
  long width, height, horiBearingX, horiBearingY, horiAdvance, vertBearingX, vertBearingY, vertAdvance;
};
struct Bitmap {
  unsigned rows;
  unsigned width;
  int pitch;
  unsigned char* buffer;
  unsigned short num_grays;
  unsigned char pixel_mode;
  unsigned char palette_mode;
  void* palette;
};
struct Outline {
  short n_contours, n_points;
  Vector* points;
  char* tags;
  short* contours;
  int flags;
};
struct SizeMetrics {
  unsigned short x_ppem, y_ppem;
  long x_scale, y_scale;
  long ascender, descender, height, max_advance;
};
struct SizeRec {
  void* face;
  Generic generic;
  SizeMetrics metrics;
  void* internal;
};
// FreeType owns this record and reuses it for the next Load_Glyph on the face, so results must be
// copied out before then. Field order and types decide the offsets; fields that are not read still
// have to stay.
struct GlyphSlotRec {
  void* library;
  void* face;
  void* next;
  unsigned glyph_index;
  Generic generic;
  GlyphMetrics metrics;
  long linearHoriAdvance, linearVertAdvance;
  Vector advance;
  int format;
  Bitmap bitmap;
  int bitmap_left, bitmap_top;
  Outline outline;
  unsigned num_subglyphs;
  void* subglyphs;
  void* control_data;
  long control_len;
  long lsb_delta, rsb_delta;
  void* other;
  void* internal;
};
// FreeType's own face record goes on behind charmap, so this type is only for access through a
// pointer, never for copying or allocating a face.
struct FaceRec {
  long num_faces, face_index, face_flags, style_flags, num_glyphs;
  char* family_name;
  char* style_name;
  int num_fixed_sizes;
  void* available_sizes;
  int num_charmaps;
  void* charmaps;
  Generic generic;
  BBox bbox;
  unsigned short units_per_EM;
  short ascender, descender, height, max_advance_width, max_advance_height, underline_position, underline_thickness;
  GlyphSlotRec* glyph;
  SizeRec* size;
  void* charmap;
};
constexpr int kRenderNormal = 0, kRenderMono = 2, kLoadNoBitmap = 8;
}  // namespace ftabi

VTtfOps ops = {};

namespace {

// A slot is free (number 0), reserved (number but no face) or open (both). Requests that meet a
// reserved slot fail and are counted in misses.
struct Slot {
  void* face = nullptr;
  int number = 0;              // font number, 0 = free
  int misses = 0;              // requests that met the slot without a face
  int sizeW = -1, sizeH = -1;  // char size last set on the face, -1 unknown
};

struct Binding {
  void* handle = nullptr;  // dlopen handle, or a marker for a fake ops table
  void* library = nullptr;
  Slot slots[kTtfSlots];
  int last = -1;  // slot filled last
};

Binding info;
// Serialises every FreeType call and the slot table.
std::recursive_mutex ftMutex;
int fakeMarker;

// Under ftMutex. Never destroyed, like the faces.
VGlyphCache& glyphCache = *new VGlyphCache(kGlyphCacheBytes);

// Held while the done flag is set, so that the change cannot fall between a waiter's check and its
// sleep and leave the notification unheard.
std::mutex loadMutex;
// Never destroyed: the detached loader may still notify while the statics go.
std::condition_variable& loadCv = *new std::condition_variable;

// Commits ops and the handle only after all ten functions were found; on a failure both stay as
// they were and a later call tries again.
int initOps() {
  if (info.handle != nullptr) return 1;
  void* h = dlopen("./libfreetype.so", RTLD_NOW);
  if (h == nullptr) {
    std::printf("libfreetype.so not found!\n");
    return 0;
  }
  static const char* const kNames[10] = {"FT_Init_FreeType",     "FT_New_Face",           "FT_Select_Charmap",
                                         "FT_Set_Char_Size",     "FT_Get_Char_Index",     "FT_Load_Glyph",
                                         "FT_GlyphSlot_Oblique", "FT_GlyphSlot_Embolden", "FT_Render_Glyph",
                                         "FT_Done_Face"};
  void* fn[10] = {};
  for (int i = 0; i < 10; ++i) {
    dlerror();
    fn[i] = dlsym(h, kNames[i]);
    if (dlerror() != nullptr || fn[i] == nullptr) {
      std::printf("libfreetype.so: %s missing\n", kNames[i]);
      dlclose(h);
      return 0;
    }
  }
  // dlsym hands out object pointers; the table holds the functions' types.
  VTtfOps o;
  std::memcpy(&o.Init_FreeType, &fn[0], sizeof(void*));
  std::memcpy(&o.New_Face, &fn[1], sizeof(void*));
  std::memcpy(&o.Select_Charmap, &fn[2], sizeof(void*));
  std::memcpy(&o.Set_Char_Size, &fn[3], sizeof(void*));
  std::memcpy(&o.Get_Char_Index, &fn[4], sizeof(void*));
  std::memcpy(&o.Load_Glyph, &fn[5], sizeof(void*));
  std::memcpy(&o.GlyphSlot_Oblique, &fn[6], sizeof(void*));
  std::memcpy(&o.GlyphSlot_Embolden, &fn[7], sizeof(void*));
  std::memcpy(&o.Render_Glyph, &fn[8], sizeof(void*));
  std::memcpy(&o.Done_Face, &fn[9], sizeof(void*));
  ops = o;
  info.handle = h;
  return 1;
}

void* loadFace(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "font_%d.ttf", n);
  void* face = nullptr;
  if (ops.New_Face(info.library, name, 0, &face) != 0 || face == nullptr) {
    std::printf("FT_New_Face:%d Error!\n", n);
    return nullptr;
  }
  // 1024 is 16 points in 1/64 units, about 21 pixels at 96 dpi. The slot does not record this
  // size, so the first request sets its own.
  ops.Set_Char_Size(face, 0, 1024, 96, 96);
  ops.Load_Glyph(face, 0, 0);
  return face;
}

// Gives the slot of font n with its face open, or -1. The library is created once and kept;
// reserving the slot may evict another font when the table is full.
int initFt(int n) {
  if (info.library == nullptr) {
    void* lib = nullptr;
    if (ops.Init_FreeType(&lib) != 0 || lib == nullptr) return -1;
    info.library = lib;
  }
  int s = VLoadTtf(n);
  if (s < 0) return -1;
  if (info.slots[s].face != nullptr) return s;
  void* face = loadFace(n);
  if (face == nullptr) {
    info.slots[s].number = 0;
    return -1;
  }
  info.slots[s].face = face;
  info.last = s;
  return s;
}

// Sets the char size on the face unless it has it already.
bool sizeLocked(Slot& sl, int w, int h) {
  if (sl.sizeW == w && sl.sizeH == h) return true;
  // Marked unknown first, so that a failed call cannot leave a recorded size the face may no
  // longer have.
  sl.sizeW = sl.sizeH = -1;
  // Sizes are points in 1/64 units: height 24 passes 1536, which at 96 dpi gives 32 pixels an em.
  // A width of 0 makes FreeType use the height.
  if (ops.Set_Char_Size(sl.face, static_cast<long>(w) * 64, static_cast<long>(h) * 64, 96, 96) != 0) {
    std::printf("FT_Set_Char_Size\n");
    return false;
  }
  sl.sizeW = w;
  sl.sizeH = h;
  return true;
}

// Bytes the copy of bitmap b takes; -1 when it has no sane shape.
int64_t glyphBytes(const ftabi::Bitmap& b, bool grey) {
  // A negative pitch means rows stored bottom up, which the copy does not handle. Grey is packed
  // without row padding, mono keeps its pitch: 10 x 12 pixels take 120 bytes in grey, or 24 in
  // mono at pitch 2.
  if (b.pitch < 0 || b.width > 0xFFFF || b.rows > 0xFFFF) return -1;
  if (grey) return static_cast<int64_t>(b.width) * b.rows;
  return static_cast<int64_t>(b.pitch) * b.rows;
}

void copyGlyph(const ftabi::Bitmap& b, bool grey, uint8_t* dst) {
  if (b.buffer == nullptr) return;
  const int w = static_cast<int>(b.width), rows = static_cast<int>(b.rows), pitch = b.pitch;
  // The pitch tells the formats apart: 16 pixels take 2 bytes a row in mono, and 8 >= 2 holds; in
  // grey the pitch is at least 16 and the test fails.
  if (grey && w / 2 >= pitch) {
    // Mono bitmap asked for grey (bitmap-only faces): one byte a pixel.
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) dst[y * w + x] = (b.buffer[y * pitch + x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
  } else if (grey) {
    for (int y = 0; y < rows; ++y) std::memcpy(dst + y * w, b.buffer + y * pitch, w);
  } else {
    std::memcpy(dst, b.buffer, static_cast<size_t>(pitch) * rows);
  }
}

// The rendering from the cache, or rendered and entered. Returns 1, 0 or -1
// as VTtf2Matrix; on 0 *out may still hold the metrics of a glyph too large
// to keep (its bitmap empty).
int glyphLocked(int n, int code, int w, int h, int flags, VGlyphPtr* out) {
  *out = nullptr;
  int s = findTtfNo(n);
  if (s < 0) return -1;
  Slot& sl = info.slots[s];
  if (sl.face == nullptr) {
    // VInitTtf hands this count back, so its caller learns how many requests failed before the
    // face was there.
    ++sl.misses;
    return -1;
  }
  // The key uses the glyph index, so characters that the font maps to one glyph share a rendering.
  const unsigned index = ops.Get_Char_Index(sl.face, static_cast<unsigned long>(code));
  const VGlyphKey key{n, w, h, index, flags};
  if ((*out = glyphCache.find(key)) != nullptr) return 1;
  if (!sizeLocked(sl, w, h)) return 0;
  // Slanting works on outlines, so styled glyphs bypass bitmaps embedded in the font.
  if (ops.Load_Glyph(sl.face, index, (flags & 3) != 0 ? ftabi::kLoadNoBitmap : 0) != 0) {
    std::printf("FT_Load_Glyph\n");
    return 0;
  }
  auto* face = static_cast<ftabi::FaceRec*>(sl.face);
  ftabi::GlyphSlotRec* g = face->glyph;
  if (g == nullptr) return 0;
  if ((flags & 1) != 0) ops.GlyphSlot_Oblique(g);
  if ((flags & 2) != 0) ops.GlyphSlot_Embolden(g);
  const bool grey = (flags & kTtfGrey) != 0;
  if (ops.Render_Glyph(g, grey ? ftabi::kRenderNormal : ftabi::kRenderMono) != 0) return 0;
  auto glyph = std::make_shared<VGlyph>();
  const ftabi::SizeMetrics sm = face->size != nullptr ? face->size->metrics : ftabi::SizeMetrics{};
  // The order has to match the kTm indexes by which the drawing code reads mt.
  const long v[kTmCount] = {g->bitmap.pitch,
                            static_cast<long>(g->bitmap.width),
                            static_cast<long>(g->bitmap.rows),
                            g->bitmap_left,
                            g->bitmap_top,
                            g->lsb_delta,
                            g->rsb_delta,
                            sm.x_ppem,
                            sm.y_ppem,
                            sm.ascender,
                            sm.descender,
                            sm.height,
                            sm.max_advance,
                            g->advance.x,
                            g->advance.y};
  for (int i = 0; i < kTmCount; ++i) glyph->mt[i] = static_cast<int32_t>(v[i]);
  const int64_t need = glyphBytes(g->bitmap, grey);
  // 0xFFFF x 0xFFFF would not be a glyph any more: skip it.
  if (need < 0 || need > (int64_t{1} << 26)) {
    *out = std::move(glyph);
    return 0;
  }
  glyph->bits.assign(static_cast<size_t>(need), 0);
  if (need > 0) copyGlyph(g->bitmap, grey, glyph->bits.data());
  // Cache and caller share the glyph from here on; it must not be changed any more.
  glyphCache.insert(key, glyph);
  *out = std::move(glyph);
  return 1;
}

}  // namespace

extern "C" int findTtfNo(int n) {
  // 0 marks a free slot, so searching for it would find one that holds no font.
  if (n <= 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  for (int i = 0; i < kTtfSlots; ++i)
    if (info.slots[i].number == n) return i;
  return -1;
}

// Does not look for n first: calling it for a number already held would give that font two slots.
// VLoadTtf does the search.
extern "C" int addTtfNo(int n) {
  if (n <= 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  for (int i = 0; i < kTtfSlots; ++i)
    if (info.slots[i].number == 0) {
      info.slots[i] = Slot{nullptr, n, 0};
      return i;
    }
  return -1;
}

extern "C" int delTtfNo(int slot) {
  if (slot < 0 || slot >= kTtfSlots) return 0;
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  Slot& s = info.slots[slot];
  int ok = 1;
  if (s.face != nullptr && ops.Done_Face != nullptr && ops.Done_Face(s.face) != 0) {
    std::printf("FT_Done_Face Error!--%d\n", s.number);
    ok = 0;
  }
  // Cache keys carry the font number, so renderings left behind would be handed out for the next
  // face opened under it.
  if (s.number != 0) glyphCache.dropFont(s.number);
  s = Slot{};
  return ok;
}

extern "C" int VLoadTtf(int n) {
  if (n <= 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  int s = findTtfNo(n);
  if (s >= 0) return s;
  s = addTtfNo(n);
  if (s >= 0) return s;
  // Goes round the table from the slot filled last: -1 at the start gives slot 0, and the last
  // slot is followed by 0 again.
  const int victim = (info.last + 1 + kTtfSlots) % kTtfSlots;
  if (delTtfNo(victim) == 0) return -1;
  return addTtfNo(n);
}

// Returns -2 without the library, -1 without the face, else the misses since the previous call:
// three early requests give 3, and a repeat right after gives 0.
extern "C" int VInitTtf(int n) {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  if (initOps() == 0) return -2;
  int s = initFt(n);
  if (s < 0) return -1;
  const int misses = info.slots[s].misses;
  info.slots[s].misses = 0;
  return misses;
}

namespace {

// glyphLocked under the mutex; metrics (when given) filled whenever the glyph
// rendered, even one too large to keep.
int lookUp(int n, int code, int w, int h, int flags, VGlyphPtr* g, int* metrics) {
  int r = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(ftMutex);
    r = glyphLocked(n, code, w, h, flags, g);
  }
  // The copy needs no lock, since g keeps the glyph alive even when the cache drops it meanwhile.
  if (*g != nullptr && metrics != nullptr) std::memcpy(metrics, (*g)->mt, sizeof(*g)->mt);
  return r;
}

}  // namespace

// A null dst asks for the metrics alone. Otherwise dst must have room for kTtfGlyphBytes, as the
// caller cannot know the size beforehand; a larger rendering gives 0 with the metrics still
// filled.
extern "C" int VTtf2Matrix(int n, int code, int w, int h, int flags, char* dst, int* metrics) {
  VGlyphPtr g;
  const int r = lookUp(n, code, w, h, flags, &g, metrics);
  if (r != 1 || dst == nullptr) return r;
  if (g->bits.size() > static_cast<size_t>(kTtfGlyphBytes)) return 0;
  if (!g->bits.empty()) std::memcpy(dst, g->bits.data(), g->bits.size());
  return 1;
}

int VTtf2MatrixVec(int n, int code, int w, int h, int flags, std::vector<uint8_t>& dst, int* metrics) {
  VGlyphPtr g;
  const int r = lookUp(n, code, w, h, flags, &g, metrics);
  if (r != 1) return r;
  dst = g->bits;
  return 1;
}

VGlyphPtr VTtfGlyph(int n, int code, int w, int h, int flags, int* result) {
  VGlyphPtr g;
  const int r = lookUp(n, code, w, h, flags, &g, nullptr);
  if (result != nullptr) *result = r;
  return r == 1 ? g : nullptr;
}

// Serves as a heap reaper: empties the cache, then reports whether the heap is back to normal.
// Glyphs still held by a line being drawn are freed only when that line lets go.
int VTtfReapGlyphs() {
  VTtfDropGlyphs();
  return isHeapMemNorm() ? 1 : 0;
}

size_t VTtfGlyphCount() {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  return glyphCache.count();
}

size_t VTtfGlyphBytes() {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  return glyphCache.bytes();
}

void VTtfDropGlyphs() {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  glyphCache.clear();
}

void VTtfUseOps(const VTtfOps& fake) {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  ops = fake;
  info.handle = &fakeMarker;
  glyphCache.clear();
}

void VTtfResetForTest() {
  std::lock_guard<std::recursive_mutex> lock(ftMutex);
  info = Binding{};
  ops = VTtfOps{};
  glyphCache.clear();
  VTtfInfo::Instance()->flags.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------

VTtfInfo* VTtfInfo::Instance() {
  static VTtfInfo inst;
  return &inst;
}

// True means that the loader has finished, not that fonts are there: it also comes when no font
// file was found.
bool VTtfInfo::waitLoaded(int ms) {
  std::unique_lock<std::mutex> lock(loadMutex);
  return loadCv.wait_for(lock, std::chrono::milliseconds(ms),
                         [this] { return (flags.load(std::memory_order_acquire) & kLoaderDone) != 0; });
}

void VTtfInfo::markLoaderDone(bool setReady) {
  {
    std::lock_guard<std::mutex> lock(loadMutex);
    // Both bits go in with one operation, so whoever sees the loader done also sees whether fonts
    // are ready.
    flags.fetch_or(kLoaderDone | (setReady ? kReady : 0u), std::memory_order_release);
  }
  loadCv.notify_all();
}

// Character 0 is looked up as a space. The font's style goes into the low flag bits, which
// glyphLocked reads as slant and bold, and the -1 of an unknown font is folded into 0.
int VTtfInfo::loadFontParam(const VFont& f, uint16_t code, void* dst, int* metrics, int fl) {
  if (!f.isTtf() || !ready()) return 0;
  return VTtf2Matrix(f.ttfNumber(), code == 0 ? 32 : code, 0, f.size, f.style | fl, static_cast<char*>(dst), metrics) >
         0;
}

namespace {

// The rendering of code for f, grey or mono; null when there is none.
VGlyphPtr glyphFor(const VFont& f, uint16_t code, bool grey) {
  if (!f.isTtf() || !VTtfInfo::Instance()->ready() || f.size <= 0) return nullptr;
  return VTtfGlyph(f.ttfNumber(), code == 0 ? 32 : code, 0, f.size, f.style | (grey ? kTtfGrey : 0));
}

// g with its ascender line at p into m; out as loadOneChar.
void drawGlyph(VMemory& m, const VGlyph& g, uint32_t colour, VPoint p, VSize out[2]) {
  const bool grey = m.isAlpha() && m.depth() == 8;
  const int32_t* mt = g.mt;
  const int asc = mt[kTmAscender] / 64;
  const int w = mt[kTmWidth], rows = mt[kTmRows], pitch = mt[kTmPitch];
  // The top counts up from the baseline. With p.y 0, an ascender of 1280 / 64 = 20 and a top of
  // 15, the first row lands at y 5.
  const int x0 = p.x + mt[kTmLeft], y0 = p.y + asc - mt[kTmTop];
  const std::vector<uint8_t>& buf = g.bits;
  if (grey) {
    if (static_cast<int64_t>(w) * rows <= static_cast<int64_t>(buf.size())) {
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t v = buf[static_cast<size_t>(y) * w + x];
          if (v != 0) m.setMemPixel(x0 + x, y0 + y, v);
        }
    }
  } else if (static_cast<int64_t>(pitch) * rows <= static_cast<int64_t>(buf.size()) && pitch * 8 >= w) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x)
        if ((buf[static_cast<size_t>(y) * pitch + x / 8] & (0x80 >> (x % 8))) != 0)
          m.setMemPixel(x0 + x, y0 + y, colour);
  }
  out[0] = VSize(mt[kTmAdvanceX] / 64, mt[kTmHeight] / 64);
  out[1] = VSize(mt[kTmLeft] + w, asc - mt[kTmTop] + rows);
}

// The glyphs get(i) of a line drawn from p on while m has room.
template <typename Get>
VSize drawGlyphs(VMemory& m, const VFont& f, int n, int gap, VPoint p, Get get) {
  const uint32_t colour = f.color.value & 0xFFFFFF;
  int avail = m.width(), pen = p.x, tallest = 0, inkEnd = 0;
  for (int i = 0; i < n && avail > 0; ++i) {
    VSize out[2];
    if (const VGlyphPtr g = get(i)) drawGlyph(m, *g, colour, VPoint(pen, p.y), out);
    const int step = gap + out[0].width;
    if (out[0].height > tallest) tallest = out[0].height;
    if (pen - p.x + out[1].width > inkEnd) inkEnd = pen - p.x + out[1].width;
    pen += step;
    avail -= step;
  }
  // The gap after the last glyph does not count: three advances of 10 with gap 2 leave the pen at
  // 36 and the width at 34. Ink beyond that widens it again.
  int w = pen - p.x - gap;
  if (inkEnd > w) w = inkEnd;
  if (w < 0) w = 0;
  return VSize(w, tallest);
}

}  // namespace

int VTtfInfo::loadOneChar(VMemory& m, const VFont& f, uint16_t code, const VPoint& p, VSize out[2]) {
  out[0] = VSize();
  out[1] = VSize();
  // Has to be the same test as in drawGlyph, which picks the bit format by it.
  const VGlyphPtr g = glyphFor(f, code, m.isAlpha() && m.depth() == 8);
  if (g == nullptr) return 0;
  drawGlyph(m, *g, f.color.value & 0xFFFFFF, p, out);
  return 1;
}

VSize VTtfInfo::loadOneLine(VMemory& m, const VFont& f, const uint16_t* units, int n, int gap, VPoint p) {
  if (units == nullptr || n <= 0 || !f.isTtf() || !ready()) return VSize();
  const bool grey = m.isAlpha() && m.depth() == 8;
  return drawGlyphs(m, f, n, gap, p, [&](int i) { return glyphFor(f, units[i], grey); });
}

std::vector<VGlyphPtr> VTtfInfo::lineGlyphs(const VFont& f, const uint16_t* units, int n, bool grey) {
  std::vector<VGlyphPtr> v;
  if (units == nullptr || n <= 0) return v;
  v.reserve(static_cast<size_t>(n));
  // A missing glyph keeps its place as null, so the indexes stay those of units.
  for (int i = 0; i < n; ++i) v.push_back(glyphFor(f, units[i], grey));
  return v;
}

// The glyphs must have been rendered grey or mono to suit m. Drawing stops once the advances have
// used up m's width.
VSize VTtfInfo::drawLine(VMemory& m, const VFont& f, const VGlyphPtr* glyphs, int n, int gap, VPoint p) {
  if (glyphs == nullptr || n <= 0) return VSize();
  return drawGlyphs(m, f, n, gap, p, [&](int i) { return glyphs[i]; });
}

// ---------------------------------------------------------------------------

namespace {

VSize ttfCharSizeImpl(const VFont& f, uint16_t code) {
  int mt[kTmCount] = {};
  if (VTtfInfo::Instance()->loadFontParam(f, code, nullptr, mt, 0) == 0) return VSize();
  return VSize(mt[kTmAdvanceX] / 64, mt[kTmHeight] / 64);
}

// First run of digits of a name, 0 when none.
int fontNumber(const char* name) {
  const char* p = name;
  while (*p != 0 && (*p < '0' || *p > '9')) ++p;
  // Stops at six digits, so v cannot overflow: font_12.ttf gives 12.
  int v = 0;
  while (*p >= '0' && *p <= '9' && v < 100000) v = v * 10 + (*p++ - '0');
  return v;
}

}  // namespace

void VTtfInstallCharSize() { VFont::ttfCharSize = &ttfCharSizeImpl; }

void* VTtfInfo::InitTtfs(void*) {
  VTtfInstallCharSize();
  char cwd[256];
  DIR* dir = nullptr;
  for (;;) {
    // Retries without limit until the working directory can be opened; loadFace opens the fonts by
    // names relative to it.
    if (getcwd(cwd, sizeof cwd) != nullptr && (dir = opendir(cwd)) != nullptr) break;
    panelSleepMs(10);
  }
  panelSleepMs(10);
  int numbers[kTtfSlots];
  int count = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "font_", 5) != 0) continue;
    const int v = fontNumber(e->d_name);
    // No more numbers than slots are kept, so on an empty table these fonts do not evict one
    // another. A number found twice ends in the same slot.
    if (v >= 1 && v <= 255 && count < kTtfSlots) numbers[count++] = v;
  }
  closedir(dir);
  panelSleepMs(10);
  VTtfInfo* self = Instance();
  if (count == 0) {
    self->markLoaderDone(false);
    return nullptr;
  }
  const uint8_t model = hwModel();
  if (model == 110 || model == 111) panelSleepMs(100);
  // All numbers are reserved before the first face is opened, so an early request finds its slot
  // and is counted as a miss.
  for (int i = 0; i < count; ++i) VLoadTtf(numbers[i]);
  for (int i = 0; i < count; ++i) {
    if (VInitTtf(numbers[i]) < 0) VPLCErrInfo::trigErrorInfo(0);
    panelSleepMs(1);
  }
  VLwObj::Instance()->setLBDat(sysreg::kLbApplyLang, 2);  // and kLbTtfLoaded
  // Every slot is filled before this store; readers load with acquire.
  self->markLoaderDone(true);
  return nullptr;
}

bool StartTtfLoader() {
  static std::once_flag once;
  // call_once runs the block a single time, so a failed pthread_create is not tried again and
  // later calls return false too.
  static bool started = false;
  std::call_once(once, [] {
    VTtfInstallCharSize();
    RegisterHeapReaper(kReapGlyphs, &VTtfReapGlyphs);
    pthread_t t;
    if (pthread_create(&t, nullptr, &VTtfInfo::InitTtfs, nullptr) == 0) {
      pthread_detach(t);
      started = true;
    }
  });
  return started;
}
