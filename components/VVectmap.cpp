/*
 * Builds a list of shape objects from a symbol record and keeps their rectangles scaled to the
 * last size given. init loads and scales, modify rescales, show draws, and freeGraphics ends the
 * list's life, which init also uses to start over. size_ ties them together: it holds the size the
 * shapes currently have and so is the base of the next scaling. Null entries keep their place in
 * the list, so the scaling and drawing loops test each pointer.
 */
#include "components/VVectmap.h"

#include <cinttypes>
#include <cstdio>

#include "components/VCmpGraphicShapes.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"

namespace {

// Bytes of one list entry (a shape pointer).
constexpr size_t kSlotBytes = sizeof(void*);

}  // namespace

// The list's byte size is worked out from count_, so the list is released before count_ goes to 0.
// Deleting a null entry does nothing.
void VVectmap::freeGraphics() {
  for (int i = 0; shapes_ != nullptr && i < count_; ++i) delete shapes_[i];
  if (shapes_ != nullptr) VFreeSysHeap(shapes_, static_cast<size_t>(count_) * kSlotBytes);
  shapes_ = nullptr;
  count_ = 0;
}

bool VVectmap::hasShapes() const {
  for (int i = 0; i < count_; ++i)
    if (shapes_[i] != nullptr) return true;
  return false;
}

void VVectmap::init(uint32_t S, const VRect& rect) {
  freeGraphics();
  if (pfile == nullptr) return;
  unsigned char head[kHeadSize];
  if (!pfile->readAt(S, head, sizeof head)) {
    std::fprintf(stderr, "gui: vector symbol at 0x%" PRIx32 " lies outside the project file\n", S);
    return;
  }
  const int dw = head[0] | head[1] << 8;
  const int dh = head[2] | head[3] << 8;
  size_ = VSize(dw, dh);
  const auto n = static_cast<int32_t>(uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 |
                                      uint32_t{head[7]} << 24);
  // Below 1 the symbol is empty at its design size.
  if (n < 1) return;
  // The count sizes the list and the scratch block: its entries must lie
  // in the file.
  const uint64_t room = pfile->size() - S - kHeadSize;
  // Widened to 64 bits before the product, so a large n cannot wrap to a value below room: n =
  // 0x40000001 would give 4 in 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(n) * kEntrySize;
  if (bytes > room) {
    std::fprintf(stderr,
                 "gui: vector symbol at 0x%" PRIx32 ": %" PRId32 " entries pass the end of the project file (%" PRIu64
                 " bytes); it is empty\n",
                 S, n, pfile->size());
    return;
  }
  // Scratch from the temporary heap, else from the system heap.
  void* scratch = bytes <= INT32_MAX ? tempHeapObj.allocate(static_cast<int>(bytes)) : nullptr;
  const bool temp = scratch != nullptr;
  if (!temp) scratch = VMallocSysHeap(bytes);
  const size_t listBytes = static_cast<size_t>(n) * kSlotBytes;
  auto** list = scratch != nullptr ? static_cast<VCmpGraphic**>(VMallocSysHeap(listBytes)) : nullptr;
  const bool read = list != nullptr && pfile->readAt(uint64_t{S} + kHeadSize, scratch, bytes);
  if (read) {
    const auto* e = static_cast<const unsigned char*>(scratch);
    for (int32_t i = 0; i < n; ++i, e += kEntrySize) {
      const int type = e[0] | e[1] << 8;
      // The offset is signed, so a shape's record may lie before the symbol: S = 1000 with bytes
      // F0 FF gives -16 and at = 984.
      const int64_t at = int64_t{S} + static_cast<int16_t>(e[2] | e[3] << 8);
      const bool inFile = at >= 1 && static_cast<uint64_t>(at) < pfile->size() && at <= INT32_MAX;
      list[i] = inFile ? newBasicShape(type, static_cast<int>(at)) : nullptr;
    }
  } else {
    std::fprintf(stderr, "gui: vector symbol at 0x%" PRIx32 ": no memory for %" PRId32 " entries; it is empty\n", S, n);
    if (list != nullptr) VFreeSysHeap(list, listBytes);
    list = nullptr;
  }
  if (temp)
    tempHeapObj.freeCell(scratch);
  else
    VFreeSysHeap(scratch, bytes);
  if (list == nullptr) return;
  shapes_ = list;
  count_ = n;
  for (int i = 0; i < count_; ++i)
    if (shapes_[i] != nullptr) shapes_[i]->modifyRect(rect, dw, dh);
  size_ = rect.size();
}

void VVectmap::modify(const VRect& rect) {
  for (int i = 0; i < count_; ++i)
    if (shapes_[i] != nullptr) shapes_[i]->modifyRect(rect, size_.width, size_.height);
  // Set after the loop, which still needs the old size: going from 100 to 200 wide, modifyRect
  // gets 100 as the width to scale from.
  size_ = rect.size();
}

int VVectmap::show(int dx, int dy) const {
  for (int i = 0; i < count_; ++i) {
    VCmpGraphic* s = shapes_[i];
    if (s == nullptr) continue;
    // Saved as a whole and put back after the drawing, so repeated calls do not add up the shift.
    const VRect at = s->frame;
    s->frame = VRect::corners(at.x1 + dx, at.y1 + dy, at.x2 + dx, at.y2 + dy);
    s->localRect = VRect(0, 0, at.width(), at.height());
    s->display();
    s->frame = at;
    s->localRect = VRect(0, 0, at.width(), at.height());
  }
  return count_;
}
