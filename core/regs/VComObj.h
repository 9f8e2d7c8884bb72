// Register access objects: one interface for every register, local (segment,
// SRAM, recipe files) or behind a communication server, and the dispatch that
// picks the object for an address.
#pragma once
#include <cstdint>
#include <new>

#include "core/heap/VUxGui.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VSysRegs.h"

struct AppendGlobInfoSRAM;
struct EE_COMM_INFO;
struct VModeSetReg;

class VComObj : public VUxGui {
 public:
  // Request codes of the communication server; local objects ignore them.
  enum Command : int {
    kCmdLocal = 0,
    kCmdRead = 4,
    kCmdWrite = 5,
    kCmdPollRead = 6,
    kCmdPollWrite = 7,
    kCmdRmw = 9,
    kCmdPollRmw = 10,
    kCmdBlockRead = 19,
  };
  // Results: 1 done; 2 read pending; 3 write / read-modify-write pending;
  // 4 transport failure (connection restarted); 0 error or refused.
  enum Result : int { kError = 0, kDone = 1, kReadPending = 2, kWritePending = 3, kTransportFailure = 4 };

  // Slot order is part of the interface: the link objects add theirs after these.
  virtual int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) = 0;
  // n addresses into out: per address one status byte, then its getBytes() bytes.
  virtual int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int slot) = 0;
  virtual int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) = 0;
  virtual int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) = 0;

  // The access object of an address; never null.
  static VComObj* TheComObj(const VRegAddr& addr);

  // Requests longer than the link's packet limit, split into packets; pending
  // packets are polled. 1 when every packet succeeded, else 0.
  static int recvDataDividePacks(const VRegAddr& addr, void* buf, int slot);
  static int sendDataDividePacks(const VRegAddr& addr, const void* data, int slot);
  // One request, polled while pending. 1 on success, else 0.
  static int finishRecvPackData(const VRegAddr& addr, void* buf, int slot);
  static int finishSendPackData(const VRegAddr& addr, const void* data, int slot);

  // Test hook: every address that goes over a link is served by obj; null
  // restores the link objects. Returns the previous one.
  static VComObj* setTestLinkObj(VComObj* obj);

 protected:
  VComObj() = default;
  ~VComObj() = default;
};

// Objects for the panel's own areas.
class VInComObj : public VComObj {
 public:
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int slot) override;
  // Reads the register (at most 4 bytes), applies the operation, writes the
  // result. A pulse (kind 256) first takes the pulse slot: while another is
  // pending nothing changes (1). 1 done; 0 when the read or the write was
  // refused.
  int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) override;

  // Register entries of macros: an address of this panel (width is also the
  // address unit; flags bit 0 = BCD). 0 for any address that would go over a
  // link.
  static int LocalRead(int area, int width, uint32_t addr, int count, void* buf, int flags);
  static int LocalWrite(int area, int width, uint32_t addr, int count, const void* data, int flags);

  // Battery-backed SRAM (core/regs/VSram.cpp). readSRAM/writeSRAM are the only
  // way in for the rest of the runtime: they move the clock words of models
  // 128..229 to LW9950..9956 and keep the check word. Results: bytes moved,
  // 0 when clipped to nothing (status 14), -1 when the device cannot be opened
  // (status 20).
  static int readSRAM(void* buf, int offset, int n);
  static int writeSRAM(const void* data, int offset, int n);
  static int readingSRamData(void* buf, int offset, int n);
  static int writingSRamData(const void* data, int offset, int n);
  // The device with five tries 10 ms apart (status 20 when all fail), or -1.
  static int openSramFile();
  static int OpenSRam();
  // 1 when LW10009 holds the check word of bytes 532..551; else stores it
  // there and answers 0.
  static int checkSram();
  static uint16_t crc16_ccitt(uint16_t crc, uint16_t w);
  // Check word of the ten little-endian words at bytes (SRAM 532..551).
  static uint16_t sramCheckWord(const unsigned char* bytes20);

  static int getCurBrightness();
  static int getCurContrast();
  static int getCurAudVol();
  // 344-byte settings copy at 532, 36-byte network block at 144; 1 when read.
  static int getSramAppendInf(void* rec344);
  static int getEeComInf(void* rec36);
  // A raw brightness, contrast or volume (sysreg::kSramBrightness ..
  // kSramVolume) to the EEPROM and its SRAM mirror. Models 112 and 113 keep a
  // brightness in SRAM only and set LB9913; the per-tick work copies it.
  static void setCurBrightness(int value);
  static void setCurContrast(int value);
  static void setCurAudVol(int volume);
  // The settings copy to SRAM 532, the network block to SRAM 144; 1 when written.
  static int setSramAppendInf(const AppendGlobInfoSRAM& rec);
  static int setEeComInf(const EE_COMM_INFO& rec);

  static constexpr int kSramLwBase = sysreg::kSramLwBase;
  static constexpr int kSramClockBytes = 2 * sysreg::kLwRtcWords;
  static constexpr int kSramCheckWord = sysreg::sramByteOf(sysreg::kLwSramCrc);
  // LW10010..10019, the words under the check word.
  static constexpr int kSramCheckedFrom = sysreg::sramByteOf(sysreg::kLwSramInfFirst),
                       kSramCheckedEnd = sysreg::sramByteOf(sysreg::kLwSramInfFirst + 10);
  static constexpr int kSramRecipeBase = 1024;

 protected:
  VInComObj() = default;
  ~VInComObj() = default;
};

// Objects for areas behind a link: VExComObj (core/link/VExComObj.h) and its
// transports.

// Creates every access object. main calls it before any thread starts.
void initComObjs();

// The station byte of this panel's own registers.
uint8_t ownStationByte();

// Process-wide access objects live in static storage and are never destroyed,
// so a thread still running at exit never meets a dead object.
template <class T>
T* comObjInstance() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const obj = ::new (static_cast<void*>(storage)) T();
  return obj;
}
