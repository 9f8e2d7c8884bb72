// The input rings the main loop drains: touch, mouse, keypad, console
// keyboard and triggers (simulated touches). One reader each, the main
// loop. A ring of N slots holds at most N - 1 messages; a message for a full
// ring is dropped.
#pragma once
#include "screen/VMsg.h"
#include "screen/VRing.h"

template <int N, bool Locked>
using VMsgRing = VRing<VMsg, N, Locked>;

// Triggers: MakeTrigMsg on the main loop and the network print client.
extern VMsgRing<64, true> trigMsgList;
// The touch thread.
extern VMsgRing<256, false> touchMsgList;
// The mouse thread.
extern VMsgRing<256, false> mouseMsgList;
// The keypad thread and the main loop (console keystrokes).
extern VMsgRing<64, true> keyMsgList;
// The console keyboard thread.
extern VMsgRing<64, false> keybdMsgList;

// Empties all five rings (tests).
void resetMsgRings();
