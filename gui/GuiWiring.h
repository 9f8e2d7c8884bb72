// The runtime's wiring: what the folders above each lower one register in its
// hook tables, factory rows, heap reapers and link objects. gui's main calls
// it once before the start-up sequence; the render harness and tests call it
// before they load a project and then replace what they must.
#pragma once
#include <cstddef>
#include <vector>

// Fills every table with the owners the runtime links. Main thread, before
// any window opens or thread starts. A slot whose owner is absent stays null:
// the feature is absent and its step does nothing.
void installRuntimeWiring();

// Every hook table back to empty, as in a fresh process (tests between runs).
void clearRuntimeWiring();

// One slot of a hook table as it is now.
struct WiringSlot {
  const char* table;
  const char* name;
  size_t offset;  // of the member within its table
  bool filled;
};
// Every slot of every hook table, in declaration order.
std::vector<WiringSlot> wiringSlots();

// A hook table and its slot count by its size (each member is one function
// pointer).
struct WiringTable {
  const char* name;
  size_t slots;
};
std::vector<WiringTable> wiringTables();
