// The keypad, mouse and console-keyboard threads: each reads its device and
// appends the messages to its ring (keyMsgList, mouseMsgList, keybdMsgList).
// One pass of each is a function of its own, so that tests drive a thread's
// work without running the thread.
#pragma once
#include <cstdint>

#include "screen/VKeyPadCtl.h"
#include "screen/VMouseCtl.h"

// Keypad thread: opens the keypad itself; a missing device raises status 20
// and ends the thread. The thread ends on the first read that does not give
// a whole 4-byte word.
void* keyThreadFunc(void* arg);
// One word: reads it from fd and posts its message, if any. 0 on a short read
// (the thread ends), else 1.
int keyPadPass(int fd, VKeyPadCtl& ctl);

// Mouse thread over the descriptor of start-up (arg): sends the 4-byte
// packet set-up, then converts packets until the device gives no more.
void* mouseThreadFunc(void* fd);
// One 4-byte packet into buf, after partial reads; 1, or 0 at end of file or
// on a read error.
int readFromMouse(int fd, uint8_t* buf);
// One packet: read, skipped when an overflow bit is set, else posted. 0 when
// no packet could be read, else 1.
int mousePass(int fd, VMouseCtl& ctl);

// Console keyboard thread over the descriptor of start-up (arg): raw mode,
// then a read every 10 ms until the console gives no more.
void* keyboardThreadFunc(void* fd);
// One read of up to 12 bytes, parsed into messages and posted. 0 at end of
// file or on a read error, else 1 (also when nothing arrived).
int keyboardPass(int fd);
