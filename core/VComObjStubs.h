// Access objects whose areas arrive later: the recipe files (ERW, FRW and
// their indexed forms), the links to communication servers and offline mode.
// Until then they answer 0 (refused) to every request.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/VComObj.h"

class VErwObj : public VInComObj {
 public:
  static VErwObj* Instance();
  explicit VErwObj(uint32_t mapOffset = 0x100000) : mapOffset_(mapOffset) {}
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
  uint32_t mapOffset() const { return mapOffset_; }

 private:
  uint32_t mapOffset_;
};

class VErwiObj : public VErwObj {
 public:
  static VErwiObj* Instance();
};

class VFrwObj : public VErwObj {
 public:
  static VFrwObj* Instance();
  VFrwObj() : VErwObj(0x10000) {}
};

class VFrwiObj : public VFrwObj {
 public:
  static VFrwiObj* Instance();
};

class VOffLineObj : public VInComObj {
 public:
  static VOffLineObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
};

class VSocketObj : public VExComObj {
 public:
  static VSocketObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
  int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) override;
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
