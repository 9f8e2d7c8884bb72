/*
 * Hands out memory that is released all at once. Blocks are cut downward from the current chunk,
 * chunks are chained by a link at their start, and clear walks that chain, which ends every
 * pointer given out.
 */
#include "core/heap/VAutoSweep.h"

#include <cstdint>
#include <cstring>

#include "core/heap/VMemCtrl.h"

VAutoSweep VAutoSweep::globAutoSweep;
thread_local VAutoSweep* VAutoSweep::pCurAutoSweep = nullptr;

namespace {
char* linkOf(char* chunk) {
  char* next;
  std::memcpy(&next, chunk, sizeof next);
  return next;
}
void setLink(char* chunk, char* next) { std::memcpy(chunk, &next, sizeof next); }
}  // namespace

VAutoSweep::~VAutoSweep() { clear(); }

void* VAutoSweep::alloc(size_t n) {
  // Keeps the rounding and the added link from wrapping to a small size.
  if (n > SIZE_MAX - kLinkSize - kRound) return nullptr;
  const size_t r = (n + kRound - 1) / kRound * kRound;
  // A request of 0 rounds to 0 and fits any room, hence the test for a chunk.
  if (room() >= r && head_ != nullptr) {
    top_ -= r;
    return top_;
  }
  if (n < kChunkData) {
    auto* c = static_cast<char*>(VMallocSysHeap2(kLinkSize + kChunkData));
    if (c == nullptr) return nullptr;
    setLink(c, chunk());
    head_ = c + kLinkSize;
    top_ = head_ + kChunkData - r;
    return top_;
  }
  auto* c = static_cast<char*>(VMallocSysHeap2(kLinkSize + r));
  if (c == nullptr) return nullptr;
  if (head_ == nullptr) {
    setLink(c, nullptr);
    // No room is left here, so the next non-zero request takes a new chunk.
    head_ = top_ = c + kLinkSize;
    return head_;
  }
  // Behind the current chunk, which keeps its room.
  setLink(c, linkOf(chunk()));
  setLink(chunk(), c);
  return c + kLinkSize;
}

void VAutoSweep::clear() {
  for (char* c = chunk(); c != nullptr;) {
    // Read before the free, since the link lies inside the chunk.
    char* next = linkOf(c);
    VFreeSysHeap2(c);
    c = next;
  }
  head_ = top_ = nullptr;
}

void* VAutoSweep::autoAlloc(size_t n) { return (pCurAutoSweep ? pCurAutoSweep : &globAutoSweep)->alloc(n); }

void VAutoSweep::autoFree() { (pCurAutoSweep ? pCurAutoSweep : &globAutoSweep)->clear(); }
