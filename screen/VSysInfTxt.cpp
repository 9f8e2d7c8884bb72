/*
 * Loads the project's status texts from the file once, in the constructor, and hands them out by
 * code. Each failed check returns early and leaves texts null, although flags, count and kind may
 * already be filled; getTxt and the destructor therefore test texts as well. The object owns both
 * the pointer array and the text objects in it.
 */
#include "screen/VSysInfTxt.h"

#include <cstring>
#include <limits>

#include "core/base/VBytes.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "graphics/VText.h"

namespace {

constexpr size_t kHeadBytes = 16;

// The text object of kind at file offset o; null for another kind, an offset
// whose fixed part does not lie in the file, or when the heap refuses.
VText* makeText(uint32_t kind, uint32_t o) {
  // The offset is limited to the int range first, because the text constructors take an int.
  if (o > static_cast<uint32_t>(std::numeric_limits<int>::max()) || !pfile->fits(o, VText::kFixedBytes)) return nullptr;
  const int at = static_cast<int>(o);
  switch (kind) {
    case VSysInfTxt::kLabel: return new VLabeltext(at);
    case VSysInfTxt::kLibrary: return new VLibtext(at);
    case VSysInfTxt::kPicture: return new VPictext(at);
    default: return nullptr;
  }
}

}  // namespace

VSysInfTxt::VSysInfTxt(int offset) {
  if (pfile == nullptr || offset <= 0) return;
  const uint64_t at = static_cast<uint64_t>(offset);
  unsigned char head[kHeadBytes];
  if (!pfile->readAt(at, head, sizeof head) || std::memcmp(head, "sitx", 4) != 0) return;
  flags = vbytes::loadU32Le(head + 4);
  count = vbytes::loadU32Le(head + 8);
  kind = vbytes::loadU32Le(head + 12);
  // The upper limit also keeps the table read below within raw, which has room for 256 offsets.
  if ((flags & kEnabled) == 0 || count >= kMaxCount || count == 0) return;
  const uint64_t tableAt = at + kHeadBytes;
  if (!pfile->fitsRecords(tableAt, count, 4)) return;
  unsigned char raw[kMaxCount * 4];
  if (!pfile->readAt(tableAt, raw, size_t{count} * 4)) return;
  // An array of pointers. NOLINTNEXTLINE(bugprone-sizeof-expression)
  texts = static_cast<VText**>(VMallocSysHeap(sizeof texts[0] * count));
  if (texts == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = vbytes::loadU32Le(raw + 4 * size_t{i});
    // Each slot is written, with null where there is no text, so the destructor can delete all
    // count entries.
    texts[i] = o != 0 ? makeText(kind, o) : nullptr;
  }
}

VSysInfTxt::~VSysInfTxt() {
  if (texts != nullptr) {
    for (uint32_t i = 0; i < count; ++i) delete texts[i];
    // An array of pointers. NOLINTNEXTLINE(bugprone-sizeof-expression)
    VFreeSysHeap(texts, sizeof texts[0] * count);
  }
  texts = nullptr;
  flags = count = kind = 0;
}

VText* VSysInfTxt::getTxt(int code) const {
  // The cast sends negative codes out of range: -1 becomes 4294967295.
  if ((flags & kEnabled) == 0 || texts == nullptr || static_cast<uint32_t>(code) >= count) return nullptr;
  return texts[code];
}
