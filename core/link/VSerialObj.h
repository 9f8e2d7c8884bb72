// The serial transport of the communication-server link: every request goes
// over one line ("/dev/ttyS0") in an envelope that names the target station's
// address and port, so that a gateway at the other end can forward it. One
// exchange at a time for the whole process (mutex_serial). The USB object has
// the same interface; no USB device stands behind it, so it moves no data.
//
// Envelope (lengths big-endian, unlike the inner frame): 5A A5, u16 T (inner
// length + 12), 55, u32 IPv4 address, u16 port, the inner frame, the 8-bit sum
// of bytes 0 .. T - 2.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>

#include "core/link/VExComObj.h"

class VSerialObj : public VExComObj {
 public:
  static constexpr size_t kEnvelopeOverhead = 12;
  // Receive buffer of either end: the largest envelope T that is taken.
  static constexpr size_t kEnvelopeBytes = 8192;
  static constexpr int kQuietReads = 40;  // reads that brought nothing end a receive
  static constexpr int kReadGapMs = 10;
  static constexpr int kBaud = 115200;
  // Pseudo-descriptors: tag | station << 4 | slot, never a real descriptor.
  static constexpr int kSerialTag = 1 << 16, kUsbTag = 1 << 17;

  static VSerialObj* Instance();

  int getComMethod() const override { return 1; }
  // The slot's pseudo-descriptor for the address's station (stored in its
  // entry), or -1 when the station has no entry.
  int getDescriptor(const VRegAddr& addr, int slot) override;
  // The slot is closed and an error counted, as for TCP; nothing is closed.
  int restartDescriptor(int fd) override;
  // Under mutex_serial: opens the device when it is not yet (handleDev),
  // drains pending input, sends the envelope and receives the answer. The
  // inner answer's length, 0 without a valid answer, -1 when the envelope
  // could not be written whole (or the device not opened) and on a read
  // error.
  int dataCom(int fd, const unsigned char* req, int len, unsigned char* ans, int station) override;

  // 1 when the device is open (opened and set to 115200 8N1 now if needed).
  virtual int handleDev();
  // Opens the device read-write, non-blocking, without controlling terminal:
  // 1 when open, 0 (status code 20) when it cannot be.
  virtual int openDev();
  // Closes the device; the next exchange opens it again.
  virtual void closeDev();
  int deviceFd() const { return fd_.load(std::memory_order_acquire); }

  // One envelope around req for the station's entry: 1 when written whole,
  // 0 otherwise (no entry, too long, write failure). Caller holds mutex_serial.
  int sendPack(const unsigned char* req, int len, int station);
  // One answer envelope: its inner frame into ans (VLinkFrame::kBufBytes) and
  // T returned; 0 for a bad envelope, silence or a line that never syncs; a
  // negative read error as the read gave it. Caller holds mutex_serial.
  int recvPack(unsigned char* ans);
  // Discards pending input, at most one buffer's worth per call, so a line
  // that never stops talking cannot hold the exchange.
  void clrInputBuf();

  // The project joins panels over the serial line: addresses of other
  // stations go here in normal start mode.
  bool isDeviceOpen() const { return deviceOpen_.load(std::memory_order_acquire); }
  void setDeviceOpen(bool open) { deviceOpen_.store(open, std::memory_order_release); }

  // Plain read and write of the device (non-blocking).
  virtual ssize_t recving(int fd, void* buf, size_t n);
  virtual ssize_t sending(int fd, const void* buf, size_t n);

 protected:
  // handleDev for a caller that holds mutex_serial.
  virtual int handleDevLocked();
  int pseudoDescriptor(int station, int slot) const;
  bool isOwnPseudo(int fd) const;

 private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> deviceOpen_{false};
};

// Placeholder transport over USB: opening succeeds, writes take everything
// and move nothing, reads move nothing (so draining and receiving end).
class VUsbObj : public VSerialObj {
 public:
  static VUsbObj* Instance();

  int getComMethod() const override { return 2; }
  // A closed slot gets its pseudo-descriptor when the device is open or opens
  // (the entry's failure count zeroed); otherwise the device counts as closed
  // and the failure count grows.
  int getDescriptor(const VRegAddr& addr, int slot) override;
  // As the serial form; with status code 5 active the device counts as
  // closed, so that it is opened again.
  int restartDescriptor(int fd) override;
  int handleDev() override;
  int openDev() override;
  void closeDev() override;
  int handleDevLocked() override { return handleDev(); }
  ssize_t recving(int fd, void* buf, size_t n) override;
  ssize_t sending(int fd, const void* buf, size_t n) override;

 private:
  std::atomic<bool> usbOpen_{false};
};

// Port set-up of a serial descriptor (also the printer port's): 1 done, 0
// refused. Data bits 7 or 8; parity 'N', 'E', 'O' or 'S' (either case); stop
// bits 1 or 2; raw input and output, no flow control, VMIN = VTIME = 0.
int set_Parity(int fd, int databits, int stopbits, int parity);
// Baud rates 115200, 38400, 19200, 9600, 4800, 2400, 1200, 300 for both
// directions; an unknown rate changes nothing and gives 0.
int set_speed(int fd, int baud);
