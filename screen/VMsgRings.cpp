/*
 * Defines the five input rings; the reset takes no lock, so no thread may use them meanwhile.
 */
#include "screen/VMsgRings.h"

VMsgRing<64, true> trigMsgList;
VMsgRing<256, false> touchMsgList;
VMsgRing<256, false> mouseMsgList;
VMsgRing<64, true> keyMsgList;
VMsgRing<64, false> keybdMsgList;

void resetMsgRings() {
  trigMsgList.reset();
  touchMsgList.reset();
  mouseMsgList.reset();
  keyMsgList.reset();
  keybdMsgList.reset();
}
