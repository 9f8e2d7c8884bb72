// The text records of a project as the component loader meets them. The
// input is a small header and the project file, held in a memory-backed
// VHmiFile of exactly its size, so that any read past its end is reported.
//
//   [0]       selector: bit 7 the glyph-table path below, else the records;
//             bit 0 the fit flag of output
//   [1]       project format (20 + [1] % 8); in the glyph-table path the
//             font size and the unit count of CvtAscs2Unicodes
//   [2] [3]   current language and language count
//   [4..7]    u32 offset of the glyph-library table {u32 n, n x u32} in the file
//   [8..19]   3 x u32: label, library and picture record offsets; in the
//             glyph-table path six UTF-16 codes for the range search
//   [20..83]  32 LW words, repeated over the whole LW area; in the
//             glyph-table path the bytes of CvtAscs2Unicodes
//   [84..]    the project file
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "graphics/VDraw.h"
#include "graphics/VEncoding.h"
#include "graphics/VFont.h"
#include "graphics/VMemory.h"
#include "graphics/VText.h"

namespace {

constexpr size_t kHeader = 84;
constexpr uint32_t kInfo = build_const::kShmInfoSize;
constexpr shm::Layout kLayout = shm::layoutFor(kInfo);

uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The segment with the LW area, mapped once; its LW words refilled each run.
uint8_t* segment() {
  static std::vector<uint8_t> seg = [] {
    std::vector<uint8_t> s(kLayout.total, 0);
    shm::writeHeader(s.data(), kInfo);
    VLwObj::Instance()->mapShareMem(s.data(), static_cast<uint32_t>(s.size()));
    return s;
  }();
  return seg.data();
}

// The glyph-library offsets of the table at tab, as the project loader takes them.
void loadFontSegment(uint32_t tab) {
  std::memset(str_lib_offset, 0, sizeof str_lib_offset);
  str_lib_count = 0;
  uint8_t w[4];
  if (!pfile->readAt(tab, w, 4)) return;
  const uint32_t n = std::min<uint32_t>(u32(w), kStrLibSlots);
  for (uint32_t i = 0; i < n; ++i) {
    if (!pfile->readAt(tab + 4 + 4 * uint64_t{i}, w, 4)) break;
    str_lib_offset[i] = u32(w);
    str_lib_count = static_cast<int>(i + 1);
  }
  VFont::initFontTab();
}

void texts(const uint8_t* h) {
  glob_start_area.version_code = 20 + h[1] % 8;
  glob_append_info.setCurLanguage(static_cast<int16_t>(h[2]));
  glob_append_info.setU16(AppendGlobInfo::kLanguageCount, h[3]);
  uint8_t* lw = segment() + kLayout.lwOffset;
  for (uint32_t i = 0; i < kLayout.lwSize; ++i) lw[i] = h[20 + i % 64];

  static VMemory mem(48, 24, 16);
  VDraw& d = drawObj;
  d.pMem = &mem;
  const VRect r(-4, 2, 40, 30);
  const int fit = h[0] & 1;

  VLabeltext label(static_cast<int>(u32(h + 8)));
  VLibtext lib(static_cast<int>(u32(h + 12)));
  VPictext pic(static_cast<int>(u32(h + 16)));
  for (VText* t : {static_cast<VText*>(&label), static_cast<VText*>(&lib)}) {
    std::vector<uint16_t> backup(static_cast<size_t>(t->backupBytes()) / 2 + 1);
    t->parseFormatString(backup.data());
    t->parseExFmtStr();
    t->dispRect(2, 1);
    t->output(r, 2, 1, fit);
    t->resumeFormatString(backup.data());
  }
  pic.output(r, 0, 0, fit);
  d.pMem = nullptr;
}

void glyphTables(const uint8_t* h) {
  const FontInfo* row = VFont::fontRow(h[1]);
  uint8_t glyph[VGlyphBuf::kSrcBytes];
  for (int i = 0; i < 6; ++i) {
    const uint16_t code = static_cast<uint16_t>(h[8 + 2 * i] | h[9 + 2 * i] << 8);
    FindCodeOffset(code, row, i & 1);
    LoadUnicodeMatrix(code, row, glyph);
  }
  uint16_t units[64];
  CvtAscs2Unicodes(h + 20, units, h[1] % 65);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint8_t* h = data;
  pfile = VHmiFile::fromMemory(data + kHeader, size - kHeader);
  if (pfile == nullptr) return 0;
  loadFontSegment(u32(h + 4));
  if ((h[0] & 0x80) != 0)
    glyphTables(h);
  else
    texts(h);
  delete pfile;
  pfile = nullptr;
  return 0;
}
