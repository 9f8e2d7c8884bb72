// The pending operation confirmation: one global record that the press gate
// stores when a component asks for confirmation, polled once per main-loop
// pass. The project's confirmation window (a pop-up) writes the answer to
// LW9370: 1 confirm, 2 cancel. Main thread only.
#pragma once
#include <cstdint>

class VUxWidget;

struct VOpConfirmCtrl {
  static constexpr uint32_t kModeInput = 0x1;  // an entry component takes the answer
  static constexpr int kAnswerConfirm = 1;
  static constexpr int kAnswerCancel = 2;
  static constexpr int kMsgClose = 259;  // sent to the confirmation pop-up

  int32_t lastTick = 0;    // 0: none counted yet
  int32_t remaining = -1;  // ticks left; idle below 1
  uint32_t mode = 0;
  int32_t winNo = -1;  // the component's owner window
  VUxWidget* cmp = nullptr;
  uint32_t msgWord = 0;  // first word of the input message at the press

  bool isPending() const { return remaining >= 1; }
  // Back to the idle state {0, -1, 0, -1, null, 0}.
  void init() { *this = VOpConfirmCtrl{}; }

  // One pass: a pending record runs on LW9370 = 1, is dropped on 2 or when
  // its time ran out; each ends with finish(). Other values are ignored.
  void polling();
  // Confirm and cancel on their own: the component's operation (when its
  // window is still open and it still exists), then finish(). 1 when the
  // confirmation pop-up was found and told to close.
  int ent();
  int esc();
  // Tells the open confirmation pop-up to close (259 through the deferred
  // list), resets the record and writes 0 to LW9370; 1 when the pop-up was
  // found.
  int finish();
  // The component is going away: the record forgets it.
  void forget(const VUxWidget* c) {
    if (cmp == c) cmp = nullptr;
  }

  // The enter and escape handling of entry components (mode bit 0), set by
  // the entry classes; null does nothing.
  static inline int (*inputEnter)(VUxWidget*) = nullptr;
  static inline int (*inputEsc)(VUxWidget*) = nullptr;

 private:
  // The saved window is an open pop-up or a top-level window and the
  // component still exists.
  bool ownerAlive() const;
};

extern VOpConfirmCtrl OpCnfmCtrl;
