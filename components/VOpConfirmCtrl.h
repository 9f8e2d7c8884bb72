// The pending operation confirmation: one global record that the press gate
// stores when a component asks for confirmation. Only the data lives here;
// its polling comes with the confirming components.
#pragma once
#include <cstdint>

class VUxWidget;

struct VOpConfirmCtrl {
  static constexpr uint32_t kModeInput = 0x1;  // an entry component takes the answer

  int32_t lastTick = 0;    // 0: none counted yet
  int32_t remaining = -1;  // ticks left; idle below 1
  uint32_t mode = 0;
  int32_t winNo = -1;      // the component's owner window
  VUxWidget* cmp = nullptr;
  uint32_t msgWord = 0;    // first word of the input message at the press

  bool isPending() const { return remaining >= 1; }
  // Back to the idle state {0, -1, 0, -1, null, 0}.
  void init() { *this = VOpConfirmCtrl{}; }
};

extern VOpConfirmCtrl OpCnfmCtrl;
