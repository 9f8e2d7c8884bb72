// Access objects whose areas arrive later: the serial and USB links and
// offline mode.
// Until then they answer 0 (refused) to every request.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/VComObj.h"
#include "core/VExComObj.h"
#include "core/VSocketObj.h"

class VOffLineObj : public VInComObj {
 public:
  static VOffLineObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
};

class VSerialObj : public VExComObj {
 public:
  static VSerialObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
  int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) override;

  // Set while a project link joins panels over the serial line.
  bool isDeviceOpen() const { return deviceOpen_.load(std::memory_order_acquire); }
  void setDeviceOpen(bool open) { deviceOpen_.store(open, std::memory_order_release); }

 private:
  std::atomic<bool> deviceOpen_{false};
};

class VUsbObj : public VSerialObj {
 public:
  static VUsbObj* Instance();
};
