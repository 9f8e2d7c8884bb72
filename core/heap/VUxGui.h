// Base classes whose objects live on the runtime heap or in a sweep arena.
#pragma once
#include <cstddef>

// Objects of derived classes come from the runtime heap. The allocators
// return null on failure (no exceptions in the runtime), so new-expressions
// on these classes yield null rather than throw.
class VUxGui {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  // Sized: the heap needs the size a block was asked with.
  static void operator delete(void* p, std::size_t size) noexcept;
  static void operator delete[](void* p, std::size_t size) noexcept;
};

// Objects of derived classes are cut from the sweep arena in force
// (VAutoSweep::pCurAutoSweep, else the global one) and are released with the
// arena, never one by one.
class VUxGuiAutoSweep {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  static void operator delete(void*) noexcept {}
  static void operator delete[](void*) noexcept {}
};
