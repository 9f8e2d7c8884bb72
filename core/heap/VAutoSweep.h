// Sweep arenas: blocks are never freed one by one, only the whole arena.
#pragma once
#include <cstddef>

class VAutoSweep {
 public:
  // A chunk is {link to the previous chunk, kChunkData bytes}; blocks are cut
  // downward from its end. The link is a pointer padded to kRound, so blocks
  // stay 8-aligned on the 32-bit target too.
  static constexpr size_t kRound = 8;
  static constexpr size_t kLinkSize = sizeof(void*) > kRound ? sizeof(void*) : kRound;
  static constexpr size_t kChunkData = 8000;

  constexpr VAutoSweep() = default;
  ~VAutoSweep();
  VAutoSweep(const VAutoSweep&) = delete;
  VAutoSweep& operator=(const VAutoSweep&) = delete;

  // n rounded up to kRound. Requests below kChunkData that do not fit open a
  // new chunk (the rest of the current one is abandoned); larger ones get a
  // chunk of their own. Null when the heap refuses.
  void* alloc(size_t n);
  // Frees every chunk.
  void clear();

  // On the arena in force: pCurAutoSweep, or the global one when it is null.
  static void* autoAlloc(size_t n);
  static void autoFree();

  // Bytes left in the current chunk.
  size_t room() const { return static_cast<size_t>(top_ - head_); }

  static VAutoSweep globAutoSweep;
  // Per thread: two threads filling polygons each set their own arena.
  static thread_local VAutoSweep* pCurAutoSweep;

 private:
  char* chunk() const { return head_ ? head_ - kLinkSize : nullptr; }

  char* head_ = nullptr;  // data of the current chunk
  char* top_ = nullptr;   // lowest block cut from it
};
