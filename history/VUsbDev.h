// The media watcher: mounts newly inserted media (SD card, two USB disks) at
// "/disk/sd", "/disk/usb1" and "/disk/usb2", unmounts removed ones, watches
// their free space and notices a USB mouse and a USB printer. One global
// object, UsbDev; its thread CheckDevs runs one pass a second.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/regs/VSysRegs.h"

class VUsbDev {
 public:
  static constexpr int kMedia = 3;
  static constexpr int kDevNameSize = 32;
  // Mount points by medium index 0..2 (media numbers 1..3).
  static constexpr const char* kMountPoints[kMedia] = {"/disk/sd", "/disk/usb1", "/disk/usb2"};
  // Created on every mounted medium, in this order.
  static constexpr int kSysSubDirCount = 6;
  static constexpr const char* kSysSubDirs[kSysSubDirCount] = {"/historystore/", "/trend/", "/event/",
                                                               "/exmem/",        "/log/",   "/scr/"};
  // LB9153 + i: medium i mounted.
  static constexpr int kLbMounted = sysreg::kLbMediumFirst;
  static constexpr int kLbUsbPrinter = 9143;
  static constexpr int kLowSpaceStatus[kMedia] = {25, 26, 27};
  static constexpr unsigned kDirMode = 0700;
  static constexpr unsigned kFileMode = 0600;

  // Gui's first step: every mount point unmounted and removed, "/disk/"
  // created, UsbDev's state zeroed. Explicit so that it runs after the panel
  // root is set.
  static void staticInit();

  // Media present now: bit 0 SD card (device name 0 set to its partition),
  // bit 1 "/dev/sda1", bit 2 "/dev/sdb1"; 0 when "/proc/partitions" cannot
  // be read.
  int testMass();
  // The same over text (at most n bytes), for the partition search alone.
  int testMassText(const char* text, int n);

  // One pass of detection, mounting and the free-space check; 1 when the
  // mounted set changed.
  int checkBlkStore();
  // The free-space check of every mounted medium.
  void testFreeBlocks();
  // Creates the six system directories under path. 1 when all exist.
  static int CreateSysSubDirs(const char* path);

  // "/proc/bus/input/devices" names a mouse: 1, else 0.
  int testMouse();
  // Shows the mouse cursor window when a mouse thread exists and a mouse is
  // listed, hides it otherwise.
  void checkMouse();
  // "/dev/usblp0" opens for reading: stores the state and writes LB9143 when
  // it changed.
  void checkUsbPrinter();
  // The cursor shape of the main loop's dispatch; stores it and asks for a
  // repaint of the mouse window when it changed. 1 when changed.
  int updateMouseState(int state);

  // One watcher pass: checkBlkStore, the mouse and the printer checks.
  void checkDevsStep();
  // The watcher thread: passes one second apart (panelSleepMs), forever.
  static void* CheckDevs(void*);
  // The folder browser's detached pre-read of the directory path (a
  // malloc'd string the thread frees): tries every entry as a directory,
  // then sets the registered state word to 2, or 3 when the directory does
  // not open or holds no directory. Returns null.
  static void* PreReadUsbFile(void* path);
  // The folder pane's state word (VCmpFolderList::ChgDirOk registers it).
  static void setPreReadState(std::atomic<int>* state) { preReadState_ = state; }

  uint32_t mountedMask() const { return mask_; }
  int mouseState() const { return mouseState_; }
  int usbPrinter() const { return printer_; }
  int countdown(int i) const { return countdown_[i]; }
  const char* devName(int i) const { return devName_[i]; }
  // Medium number 1..3 mounted (LB9153 + medium - 1): true.
  static bool isMounted(int medium);

  // Zeroes the fields (staticInit; tests).
  void reset();

 private:
  int mountOne(int i);
  int unmountOne(int i);

  uint32_t mask_ = 0;
  int32_t mouseState_ = 0;
  int32_t printer_ = 0;
  int32_t countdown_[kMedia] = {};
  int mouseShown_ = -1;  // last show request of checkMouse
  char devName_[kMedia][kDevNameSize] = {{}, "/dev/sda1", "/dev/sdb1"};
  static inline std::atomic<int>* preReadState_ = nullptr;
};

extern VUsbDev UsbDev;

// Gui's wiring: the start-up probe, the watcher thread body, the services'
// probe and the dispatch's cursor shape.
void registerMediaWatcher();
