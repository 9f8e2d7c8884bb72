#include "core/link/VSerialObj.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "board/PanelPath.h"
#include "board/SerialLine.h"
#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VUtils.h"
#include "core/link/VIpMapTable.h"

namespace {
constexpr int kOpenErrorCode = 20;
constexpr int kCommErrOverflowCode = 5;
constexpr size_t kOverhead = VSerialObj::kEnvelopeOverhead;
constexpr size_t kEnvBytes = VSerialObj::kEnvelopeBytes;
// Offset of the inner frame's L field within the envelope.
constexpr size_t kInnerLen = 11 + 8;
// The inner frame must carry more than its head.
constexpr size_t kMinEnvelope = kOverhead + VLinkFrame::kHeadBytes + 1;
// The port set-up: the frames are binary, so no byte may be translated (CR,
// NL) or taken as flow control; parity is checked on input, the line is
// local and reads.
constexpr board::RawLine kRaw = {.parityCheck = true, .localLine = true};
constexpr board::LineSpeedRules kSpeed = {.reportReadFailure = true, .lowRatePasses = 1};

bool wouldBlock(ssize_t n) { return n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)); }

// The checks of a whole envelope of t bytes at buf.
bool envelopeSound(const unsigned char* buf, size_t t) {
  if (buf[4] != 0x55) return false;
  if (getCheckSum(buf, static_cast<int>(t - 1)) != buf[t - 1]) return false;
  return size_t{vbytes::loadU16Le(buf + kInnerLen)} + VLinkFrame::kHeadBytes + kOverhead == t;
}
}  // namespace

VSerialObj* VSerialObj::Instance() { return comObjInstance<VSerialObj>(); }

// ------------------------------------------------------------ descriptors

int VSerialObj::pseudoDescriptor(int station, int slot) const {
  const int tag = getComMethod() == 2 ? kUsbTag : kSerialTag;
  // Unique per station and slot, so that restarting or clearing one slot
  // finds its own entry.
  return tag | (station & 0xFF) << 4 | slot;
}

bool VSerialObj::isOwnPseudo(int fd) const {
  const int tag = getComMethod() == 2 ? kUsbTag : kSerialTag;
  return fd >= 0 && (fd & (kSerialTag | kUsbTag)) == tag;
}

int VSerialObj::getDescriptor(const VRegAddr& a, int slot) {
  if (!VIpMapTable::validSlot(slot)) return -1;
  VIpMapTable* e = VIpMapTable::FindObj(a.station);
  if (!e) return -1;
  const int fd = e->socketOf(slot);
  if (fd >= 0) return fd;
  const int p = pseudoDescriptor(e->station_id, slot);
  e->setSocket(slot, p, this);
  e->touch(slot);
  return p;
}

int VSerialObj::restartDescriptor(int fd) { return VExComObj::restartDescriptor(fd); }

// ------------------------------------------------------------ device

int VSerialObj::openDev() {
  if (fd_.load(std::memory_order_acquire) >= 0) return 1;
  const std::string path = board::sysPath("/dev/ttyS0");
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    VPLCErrInfo::trigErrorInfo(kOpenErrorCode);
    return 0;
  }
  int none = -1;
  // Opened by another caller meanwhile: that descriptor stays.
  if (!fd_.compare_exchange_strong(none, fd, std::memory_order_acq_rel)) close(fd);
  return 1;
}

int VSerialObj::handleDevLocked() {
  if (fd_.load(std::memory_order_acquire) >= 0) return 1;
  if (!openDev()) return 0;
  const int fd = fd_.load(std::memory_order_acquire);
  // A line that cannot be set up is still used as it is, as the device
  // allows; the failure is printed by the set-up.
  set_speed(fd, kBaud);
  set_Parity(fd, 8, 1, 'N');
  setDeviceOpen(true);
  return 1;
}

int VSerialObj::handleDev() {
  VMutexLock lock(mutex_serial);
  return handleDevLocked();
}

void VSerialObj::closeDev() {
  VMutexLock lock(mutex_serial);
  const int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) close(fd);
  setDeviceOpen(false);
}

ssize_t VSerialObj::recving(int fd, void* buf, size_t n) { return read(fd, buf, n); }
ssize_t VSerialObj::sending(int fd, const void* buf, size_t n) { return write(fd, buf, n); }

// ------------------------------------------------------------ exchange

void VSerialObj::clrInputBuf() {
  unsigned char buf[kEnvBytes];
  const int fd = deviceFd();
  size_t total = 0;
  while (total < kEnvBytes) {
    const ssize_t n = recving(fd, buf, kEnvBytes - total);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
}

int VSerialObj::sendPack(const unsigned char* req, int len, int station) {
  if (!req || len <= 0 || static_cast<size_t>(len) + kOverhead > kEnvBytes) return 0;
  VIpMapTable* e = VIpMapTable::FindObj(station);
  if (!e) return 0;
  unsigned char env[kEnvBytes];
  const size_t t = static_cast<size_t>(len) + kOverhead;
  env[0] = 0x5A;
  env[1] = 0xA5;
  vbytes::storeU16Be(env + 2, static_cast<uint16_t>(t));
  env[4] = 0x55;
  vbytes::storeU32Be(env + 5, e->ip);
  vbytes::storeU16Be(env + 9, e->port);
  std::memcpy(env + 11, req, static_cast<size_t>(len));
  env[t - 1] = getCheckSum(env, static_cast<int>(t - 1));
  const int fd = deviceFd();
  size_t done = 0;
  int waits = 0;
  while (done < t) {
    const ssize_t n = sending(fd, env + done, t - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A full output queue drains at the line's speed.
    if (!wouldBlock(n) || waits >= kQuietReads) return 0;
    ++waits;
    panelSleepMs(kReadGapMs);
  }
  return 1;
}

int VSerialObj::recvPack(unsigned char* ans) {
  if (!ans) return 0;
  unsigned char buf[kEnvBytes];
  const int fd = deviceFd();
  size_t held = 0;  // envelope bytes from 5A A5 on
  size_t t = 0;     // T once the length is in
  bool synced = false;
  bool last5A = false;  // an unsynchronised read ended in 5A
  size_t skipped = 0;   // bytes thrown away before the envelope
  int quiet = 0;
  for (;;) {
    panelSleepMs(kReadGapMs);
    // Before the sync one byte is kept free for a 5A carried over.
    unsigned char* dst = synced ? buf + held : buf;
    const size_t room = synced ? (t ? t : kEnvBytes) - held : kEnvBytes - 1;
    ssize_t n = recving(fd, dst, room);
    if (n < 0 && !wouldBlock(n)) return static_cast<int>(n);
    if (n <= 0) {
      if (++quiet >= kQuietReads) return 0;
      continue;
    }
    size_t got = static_cast<size_t>(n);
    if (!synced) {
      size_t s = 0;
      if (last5A && buf[0] == 0xA5) {
        std::memmove(buf + 1, buf, got);
        buf[0] = 0x5A;
        ++got;
        synced = true;
      } else {
        skipped += last5A ? 1 : 0;
        while (s + 1 < got && !(buf[s] == 0x5A && buf[s + 1] == 0xA5)) ++s;
        synced = s + 1 < got;
      }
      if (!synced) {
        last5A = buf[got - 1] == 0x5A;
        skipped += got - (last5A ? 1 : 0);
        // A line that only brings noise must not hold the exchange.
        if (skipped > kEnvBytes) return 0;
        continue;
      }
      skipped += s;
      std::memmove(buf, buf + s, got - s);
      held = got - s;
    } else {
      held += got;
    }
    if (held >= 4 && t == 0) {
      // The peer's T is checked before anything more is taken in.
      t = vbytes::loadU16Be(buf + 2);
      if (t > kEnvBytes || t < kMinEnvelope) return 0;
    }
    if (t != 0 && held >= t) {
      // Bytes after the envelope are left to the next exchange's drain.
      if (!envelopeSound(buf, t)) return 0;
      std::memcpy(ans, buf + 11, t - kOverhead);
      return static_cast<int>(t);
    }
  }
}

int VSerialObj::dataCom(int, const unsigned char* req, int len, unsigned char* ans, int station) {
  if (!req || !ans || len <= 0) return kComSendFailed;
  VMutexLock lock(mutex_serial);
  if (!handleDevLocked()) return kComSendFailed;
  clrInputBuf();
  if (!sendPack(req, len, station)) return kComSendFailed;
  const int t = recvPack(ans);
  return t > 0 ? t - static_cast<int>(kOverhead) : t;
}

// ------------------------------------------------------------ USB

VUsbObj* VUsbObj::Instance() { return comObjInstance<VUsbObj>(); }

int VUsbObj::getDescriptor(const VRegAddr& a, int slot) {
  if (!VIpMapTable::validSlot(slot)) return -1;
  VIpMapTable* e = VIpMapTable::FindObj(a.station);
  if (!e) return -1;
  const int fd = e->socketOf(slot);
  if (fd >= 0) return fd;
  if (usbOpen_.load(std::memory_order_acquire) || openDev()) {
    const int p = pseudoDescriptor(e->station_id, slot);
    e->setSocket(slot, p, this);
    e->touch(slot);
    e->clrConnectFails();
    return p;
  }
  usbOpen_.store(false, std::memory_order_release);
  e->incConnectFails();
  return -1;
}

int VUsbObj::restartDescriptor(int fd) {
  const int r = VSerialObj::restartDescriptor(fd);
  if (VPLCErrInfo::isErrorSet(kCommErrOverflowCode)) usbOpen_.store(false, std::memory_order_release);
  return r;
}

int VUsbObj::handleDev() { return usbOpen_.load(std::memory_order_acquire) ? 1 : openDev(); }

int VUsbObj::openDev() {
  usbOpen_.store(true, std::memory_order_release);
  return 1;
}

void VUsbObj::closeDev() { usbOpen_.store(false, std::memory_order_release); }

ssize_t VUsbObj::recving(int, void*, size_t) { return 0; }
ssize_t VUsbObj::sending(int, const void*, size_t n) { return static_cast<ssize_t>(n); }

// ------------------------------------------------------------ port set-up

int set_Parity(int fd, int databits, int stopbits, int parity) {
  return board::setLineParity(fd, databits, stopbits, parity, kRaw);
}

int set_speed(int fd, int baud) { return board::setLineSpeed(fd, baud, kSpeed); }
