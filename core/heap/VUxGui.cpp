/*
 * Forwards class-level new and delete to the runtime heap, or new to the sweep arena.
 */
#include "core/heap/VUxGui.h"

#include "core/heap/VAutoSweep.h"
#include "core/heap/VMemCtrl.h"

void* VUxGui::operator new(std::size_t size) noexcept { return VMallocSysHeap(size); }
void* VUxGui::operator new[](std::size_t size) noexcept { return VMallocSysHeap(size); }
// The size selects the heap path, so deleting through a base pointer needs a virtual destructor to
// pass the full size.
void VUxGui::operator delete(void* p, std::size_t size) noexcept { VFreeSysHeap(p, size); }
void VUxGui::operator delete[](void* p, std::size_t size) noexcept { VFreeSysHeap(p, size); }

void* VUxGuiAutoSweep::operator new(std::size_t size) noexcept { return VAutoSweep::autoAlloc(size); }
void* VUxGuiAutoSweep::operator new[](std::size_t size) noexcept { return VAutoSweep::autoAlloc(size); }
