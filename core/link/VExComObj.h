// Access objects for areas behind a communication server: the requests of a
// single address (read, write, read-modify-write) over a transport that the
// derived link object supplies (TCP, serial line, USB).
#pragma once
#include <cstdint>

#include "core/link/VLinkFrame.h"
#include "core/link/VPlcMask.h"
#include "core/regs/VComObj.h"

class VIpMapTable;

class VExComObj : public VComObj {
 public:
  // Results of dataCom besides an answer length (> 0).
  enum ComResult : int { kComNothing = 0, kComSendFailed = -1, kComBadStream = -2 };

  // Commands 4 and 6: 1 data (converted into buf), 2 pending, 4 transport
  // failure (connection reset), 0 error, refused or bad answer.
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  // Block reads (command 19) keyed by owner; see linkBlockCommDat.
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int owner) override;
  // Commands 5 (data of getBytes bytes, at most 8164) and 7: 1 written,
  // 3 pending, 0 error, refusal or transport failure.
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
  // Commands 9 and 10: 1 done (the answered direction stored), 3 pending,
  // 0 otherwise.
  int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) override;

  // --- the transport -----------------------------------------------------------
  // 0 TCP, 1 serial line, 2 USB.
  virtual int getComMethod() const { return 0; }
  // The slot's descriptor for the address's station, or -1.
  virtual int getDescriptor(const VRegAddr& addr, int slot);
  // Closes the descriptor's connection and counts an error on its entry;
  // 1 when it belonged to an entry.
  virtual int restartDescriptor(int fd);
  // Sends the request and receives one whole answer frame into ans
  // (VLinkFrame::kBufBytes). The answer's length, or a ComResult.
  virtual int dataCom(int fd, const unsigned char* req, int len, unsigned char* ans, int station);

  // Clears the error counts of the entry that holds fd.
  static void clrCommErrs(int fd);
  static void closeSocket(int fd);
  // 1 when a request for addr goes out at all: its PLC is not disabled and it
  // is not masked.
  static bool mayRequest(const VRegAddr& addr);
  // The idle probe of a slot: command 7 for LW0 of the entry's station. Its
  // answer does not matter, but a failed exchange resets the slot. 1 when an
  // answer came.
  int sendIdleProbe(VIpMapTable& entry, int slot);

  static VPlcMask PlcMask;

 protected:
  VExComObj() = default;
  ~VExComObj() = default;

 private:
  // Exchanges frame (len bytes; the answer replaces it) on the slot's
  // descriptor for addr, which lands in *fd. The answer length, or 0 after a
  // failure (-1 descriptor: none was sent): *transport tells a transport
  // failure from a bad answer stream. Failures reset the connection.
  int exchange(const VRegAddr& addr, int slot, unsigned char* frame, int len, int* fd, bool* transport);
  // The answer kind to the PLC supervision and the entry's errors cleared.
  void goodAnswer(const VRegAddr& addr, int fd, uint8_t cmd, const VLinkFrame::Reply& r);
};

// The block reads of a link object: packets of the item list of
// core/link/VComBase.h, whose thread does the exchanges.
int linkBlockCommDat(VExComObj* link, const VRegAddr* addrs, int n, void* out, int owner);
