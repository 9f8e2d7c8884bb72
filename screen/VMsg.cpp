#include "screen/VMsg.h"

#include "core/VTimer.h"

namespace {

// Waits and repeats by kind (rows) and stage (columns).
constexpr int kHoldWait[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 5}, {3, 3, 3, 3}};
constexpr int kHoldRepeats[3][4] = {{0, 0, 0, 0}, {32, 8, 6, 4}, {32, 8, 6, 4}};

}  // namespace

VMsg curMsg;
VDragMsg oldTouchMovMsg;
VDragMsg oldMovCtrMsg;
VMsg::VKeyHold VMsg::keyHoldProg;
VProcMsgList<16> procMsgList;
VProcMsgList<32> lastMsgList;

void VMsg::VKeyHold::validateKeyHold(int kind) {
  if (kind == kind_) return;
  kind_ = kind;
  stage_ = 3;
  left_ = 0;
  last_ = timer_info.load(std::memory_order_relaxed);
}

void VMsg::VKeyHold::invalidateKeyHold() {
  kind_ = 0;
  stage_ = 0;
}

int VMsg::VKeyHold::isKeepDoing() {
  // A kind outside the tables holds nothing.
  if (kind_ <= 0 || kind_ > 2) return 0;
  const uint32_t now = timer_info.load(std::memory_order_relaxed);
  if (now - last_ < static_cast<uint32_t>(kHoldWait[kind_][stage_])) return 0;
  if (left_ == 0) {
    left_ = kHoldRepeats[kind_][stage_];
    if (stage_ > 0) --stage_;
  } else {
    --left_;
  }
  last_ = now;
  return 1;
}

int postProcMsg(void* target, int code, int a, int b) { return procMsgList.post({target, code, a, b}); }
int postLastMsg(void* target, int code, int a, int b) { return lastMsgList.post({target, code, a, b}); }
