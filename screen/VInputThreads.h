// The keypad, mouse and console-keyboard threads: each reads its device and
// appends the messages to its ring (keyMsgList, mouseMsgList, keybdMsgList).
// One pass of each is a function of its own, so that tests drive a thread's
// work without running the thread.
#pragma once
#include <cstdint>

#include "screen/VKeyPadCtl.h"
#include "screen/VMouseCtl.h"

// Touch samples and keypad words that waited longer than this in their device
// when the thread reads them are dropped: a press on a frozen panel must not
// act seconds later.
inline constexpr uint32_t kStaleInputMs = 1000;
// The longest a waiting input thread goes without looking at its device.
inline constexpr int kInputBeatMs = 250;

// How an input thread knows that what its device holds may be stale. The
// thread waits for its device in beats of kInputBeatMs, so while it runs
// anything that arrives is read at once; only a thread held up (its process
// stopped or starved) goes longer than kStaleInputMs between two looks, and
// what the device holds then may have waited that long.
class VInputWatch {
 public:
  enum Wait { kReady, kHeldUp, kFailed };
  // what names the records in the console line ("touch samples").
  explicit VInputWatch(const char* what) : what_(what) {}

  // Waits until fd has something to read. kHeldUp: the thread was held up
  // since its last look and the device holds records; kFailed: fd cannot be
  // waited on (the read then finds out).
  Wait wait(int fd);
  // A look that ended with a read (the read may have blocked).
  void looked();
  // Forgets the last look (after a pause of the thread's own).
  void restart() { lastLook_ = 0; }
  // The console line of one burst of n dropped records.
  void dropped(int n) const;

  // Whether fd can be read without waiting.
  static bool readableNow(int fd);
  // Test hook: milliseconds of a monotonic clock; null restores the real one.
  using Clock = uint64_t (*)();
  static Clock setClockForTest(Clock c);

 private:
  const char* what_;
  uint64_t lastLook_ = 0;  // 0: no look yet
};

// Keypad thread: opens the keypad itself; a missing device raises status 20
// and ends the thread. The thread ends on the first read that does not give
// a whole 4-byte word.
void* keyThreadFunc(void* arg);
// One word: reads it from fd and posts its message, if any. 0 on a short read
// (the thread ends), else 1. With a watch, words found after the thread was
// held up are dropped instead (a held key is released).
int keyPadPass(int fd, VKeyPadCtl& ctl, VInputWatch* watch = nullptr);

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
