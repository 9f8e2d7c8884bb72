/*
 * Performs single register exchanges (read, write and read-change-write, each with a poll command)
 * over a transport that the concrete link objects supply. An operation checks command, slot and
 * address, builds a frame and passes it to exchange, which gets the socket, sends and receives
 * into the same buffer. The parsed reply then ends in goodAnswer, which records the outcome and
 * clears communication errors, or in restartDescriptor, which gives up the socket. Block reads are
 * handed on to linkBlockCommDat.
 */
#include "core/link/VExComObj.h"

#include <unistd.h>

#include <cstring>

#include "core/base/VPLCErrInfo.h"
#include "core/link/VIpMapTable.h"
#include "core/services/VModeSetReg.h"

VPlcMask VExComObj::PlcMask;

namespace {
using Reply = VLinkFrame::Reply;
constexpr size_t kBuf = VLinkFrame::kBufBytes;
// Data of a read answer: head, command, status, u16 length, data, check byte.
constexpr int kMaxReadBytes = static_cast<int>(kBuf) - 15;

bool isSlot(int slot) { return VIpMapTable::validSlot(slot); }
}  // namespace

// Asked before anything is built or sent, so a disabled or masked address causes no traffic.
bool VExComObj::mayRequest(const VRegAddr& a) { return !VPLCErrInfo::detectDisableReg(&a) && !PlcMask.isMasked(a); }

// Without a transport there is no socket; exchange then stops before dataCom.
int VExComObj::getDescriptor(const VRegAddr&, int) { return -1; }

// The error is counted only if the table still knows fd and releases it; otherwise the result is 0
// and the count stays.
int VExComObj::restartDescriptor(int fd) {
  int slot = -1;
  VIpMapTable* e = VIpMapTable::FindBySocket(fd, &slot);
  if (!e || !e->releaseSocket(slot, fd)) return 0;
  e->incCommErrors();
  return 1;
}

int VExComObj::dataCom(int, const unsigned char*, int, unsigned char*, int) { return kComSendFailed; }

void VExComObj::clrCommErrs(int fd) {
  if (VIpMapTable* e = VIpMapTable::FindBySocket(fd)) e->clrCommErrs();
}

void VExComObj::closeSocket(int fd) {
  if (fd >= 0) close(fd);
}

// frame is both request and answer, so it must hold kBuf bytes and the request is lost afterwards.
// A builder's length of 0 leaves *fd at -1 and nothing is sent. *transport becomes true for
// failures other than kComBadStream; either way the socket is given up.
int VExComObj::exchange(const VRegAddr& a, int slot, unsigned char* frame, int len, int* fd, bool* transport) {
  *transport = false;
  *fd = len > 0 ? getDescriptor(a, slot) : -1;
  if (*fd < 0) return 0;
  const int n = dataCom(*fd, frame, len, frame, a.station);
  if (n > 0 && static_cast<size_t>(n) <= kBuf) {
    // An answer is activity: only a slot that stays silent gets idle probes.
    VIpMapTable* e = VIpMapTable::FindObj(a.station);
    if (e && e->socketOf(slot) == *fd) e->touch(slot);
    return n;
  }
  *transport = n != kComBadStream;
  restartDescriptor(*fd);
  return 0;
}

// Also runs for refused and pending replies: a well-formed reply proves that the connection works,
// whatever it says about the register.
void VExComObj::goodAnswer(const VRegAddr& a, int fd, uint8_t cmd, const Reply& r) {
  if (VPLCErrInfo* rec = VPLCErrInfo::statPLCError(&a, VLinkFrame::statusKind(cmd, r))) rec->loadRequestTime();
  clrCommErrs(fd);
}

int VExComObj::recvCommDat(const VRegAddr& a, void* buf, int cmd, int slot) {
  if ((cmd != kCmdRead && cmd != kCmdPollRead) || !isSlot(slot) || !buf) return kError;
  const int bytes = a.getBytes();
  // The upper bound keeps the whole answer, with its 15 bytes around the data, within frame.
  if (bytes <= 0 || bytes > kMaxReadBytes || !mayRequest(a)) return kError;
  unsigned char frame[kBuf];
  const uint8_t c = static_cast<uint8_t>(cmd);
  int fd;
  bool transport;
  const int n = exchange(a, slot, frame, static_cast<int>(VLinkFrame::buildAddrRequest(c, a, frame, kBuf)), &fd,
                         &transport);
  // Only a failure on an open socket counts as a transport failure; having no socket gives kError.
  if (n <= 0) return fd >= 0 && transport ? kTransportFailure : kError;
  const Reply r = VLinkFrame::parseReply(c, frame, static_cast<size_t>(n), bytes);
  if (r.outcome == Reply::kBad) {
    restartDescriptor(fd);
    return kError;
  }
  if (r.outcome == Reply::kOk) {
    // r.data points into frame but is read-only; the offset yields a writable pointer to the same
    // byte, so the conversion happens in place. buf is written only on success.
    unsigned char* d = frame + (r.data - frame);
    a.cvtDataBcds2Bins(d);
    a.cvtDataBins2Lsbs(d);
    std::memcpy(buf, d, static_cast<size_t>(bytes));
  }
  goodAnswer(a, fd, c, r);
  return r.outcome == Reply::kOk ? kDone : r.outcome == Reply::kPending ? kReadPending : kError;
}

int VExComObj::sendCommDat(const VRegAddr& a, const void* data, int cmd, int slot) {
  if ((cmd != kCmdWrite && cmd != kCmdPollWrite) || !isSlot(slot)) return kError;
  unsigned char frame[kBuf];
  size_t len = 0;
  if (cmd == kCmdWrite) {
    const int bytes = a.getBytes();
    if (bytes <= 0 || bytes > VLinkFrame::kMaxWriteBytes || !data || !mayRequest(a)) return kError;
    len = VLinkFrame::buildWrite(a, data, static_cast<size_t>(bytes), frame, kBuf);
    if (len == 0) return kError;
    // Coded for the device in the frame itself; the caller's data stays.
    unsigned char* d = frame + VLinkFrame::kHeadBytes + 1 + VLinkFrame::kAddrBody;
    // The two conversions undo those of recvCommDat in reverse order. They change bytes of a
    // finished frame, so reseal has to follow.
    a.cvtDataLsbs2Bins(d);
    a.cvtDataBins2Bcds(d);
    VLinkFrame::reseal(frame, len);
  } else {
    if (!mayRequest(a)) return kError;
    // A poll carries the address alone; data is ignored and may be null.
    len = VLinkFrame::buildAddrRequest(VLinkFrame::kPollWrite, a, frame, kBuf);
  }
  int fd;
  bool transport;
  const int n = exchange(a, slot, frame, static_cast<int>(len), &fd, &transport);
  if (n <= 0) return kError;
  const uint8_t c = static_cast<uint8_t>(cmd);
  const Reply r = VLinkFrame::parseReply(c, frame, static_cast<size_t>(n), -1);
  if (r.outcome == Reply::kBad) {
    restartDescriptor(fd);
    return kError;
  }
  goodAnswer(a, fd, c, r);
  return r.outcome == Reply::kOk ? kDone : r.outcome == Reply::kPending ? kWritePending : kError;
}

int VExComObj::readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) {
  if ((cmd != kCmdRmw && cmd != kCmdPollRmw) || !isSlot(slot) || !mayRequest(reg.target)) return kError;
  unsigned char frame[kBuf];
  const uint8_t c = static_cast<uint8_t>(cmd);
  int fd;
  bool transport;
  const int n = exchange(reg.target, slot, frame, static_cast<int>(VLinkFrame::buildRmw(c, reg, frame, kBuf)), &fd,
                         &transport);
  if (n <= 0) return kError;
  const Reply r = VLinkFrame::parseReply(c, frame, static_cast<size_t>(n), -1);
  if (r.outcome == Reply::kBad) {
    restartDescriptor(fd);
    return kError;
  }
  // A pending or refused reply leaves the loop direction as it was.
  if (r.outcome == Reply::kOk) reg.updateLoopDirection(r.direction);
  goodAnswer(reg.target, fd, c, r);
  return r.outcome == Reply::kOk ? kDone : r.outcome == Reply::kPending ? kWritePending : kError;
}

int VExComObj::recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int owner) {
  return linkBlockCommDat(this, addrs, n, out, owner);
}

// Uses an existing socket only and never connects. The request carries an address but no value,
// and any answer of positive length counts as a sign of life without being parsed; silence gives
// up the socket.
int VExComObj::sendIdleProbe(VIpMapTable& e, int slot) {
  const int fd = e.socketOf(slot);
  if (fd < 0) return 0;
  VRegAddr lw0{};
  lw0.station = e.station_id;
  lw0.addr_unit = 2;
  lw0.reg_type = 2;
  lw0.reg_id = VRegAddr::kLW;
  lw0.reg_data_width = 1;
  unsigned char frame[kBuf];
  const size_t len = VLinkFrame::buildAddrRequest(VLinkFrame::kPollWrite, lw0, frame, kBuf);
  if (dataCom(fd, frame, static_cast<int>(len), frame, e.station_id) > 0) return 1;
  restartDescriptor(fd);
  return 0;
}
