/*
 * Builds and checks link frames in buffers the caller owns, keeping no state between calls.
 * Builders go through openFrame, which tests the space and writes head, length and command, then
 * fill the body and call seal, which relies on that length to place the check byte. Parsers run
 * the other way: frameSize judges the head, checkFrame the whole frame, and only then are body
 * fields read. The pointers they hand out lead into the caller's buffer and last as long as it
 * does. Block answers have a writer and a reader class, because their offset table must agree with
 * the records behind it.
 */
#include "core/link/VLinkFrame.h"

#include <algorithm>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VUtils.h"
#include "core/services/VModeSetReg.h"

namespace {
constexpr size_t kHead = VLinkFrame::kHeadBytes;

// Frame head and command; the caller fills the body and seals.
bool openFrame(uint8_t cmd, size_t bodyLen, unsigned char* out, size_t cap) {
  // Head, command, body and check byte: a 16-byte address body gives 10 + 1 + 16 + 1 = 28, and L
  // is 18. The limit of 8192 also keeps L within its 16-bit field.
  const size_t total = kHead + 1 + bodyLen + 1;
  if (!out || total > cap || total > VLinkFrame::kBufBytes) return false;
  std::memset(out, 0, kHead);
  out[0] = 1;
  vbytes::storeU16Le(out + 8, static_cast<uint16_t>(bodyLen + 2));
  out[kHead] = cmd;
  return true;
}

size_t seal(unsigned char* out) {
  // L must already be in the head. For L = 18 the sum runs over offsets 10 to 26 and lands at 27.
  const int len = vbytes::loadU16Le(out + 8);
  out[kHead + len - 1] = getCheckSum(out + kHead, len - 1);
  return kHead + static_cast<size_t>(len);
}

bool isListCmd(uint8_t c) {
  return c == VLinkFrame::kRegister || c == VLinkFrame::kUnregister || c == VLinkFrame::kBlockRead;
}
bool isAddrCmd(uint8_t c) {
  return c == VLinkFrame::kRead || c == VLinkFrame::kPollRead || c == VLinkFrame::kPollWrite;
}
bool isRmwCmd(uint8_t c) { return c == VLinkFrame::kRmw || c == VLinkFrame::kPollRmw; }
// Commands 3 and 8 count as address requests in viewRequest alone; parseRequest refuses them.
bool isServerAddrCmd(uint8_t c) { return isAddrCmd(c) || c == VLinkFrame::kCacheRead || c == VLinkFrame::kCacheOrRead; }
bool isReadCmd(uint8_t c) {
  return c == VLinkFrame::kRead || c == VLinkFrame::kPollRead || c == VLinkFrame::kBlockRead;
}
}  // namespace

int VLinkFrame::frameSize(const unsigned char* buf, size_t held) {
  // Zero means that more bytes are needed, while -1 means that more bytes cannot help. A positive
  // size may still exceed held, so callers compare the two.
  if (!buf || held < kHead) return 0;
  if (buf[0] != 1) return -1;
  for (size_t i = 1; i < 8; ++i)
    if (buf[i] != 0) return -1;
  const int len = vbytes::loadU16Le(buf + 8);
  if (len < kMinLen || len > kMaxLen) return -1;
  return static_cast<int>(kHead) + len;
}

int VLinkFrame::checkFrame(const unsigned char* buf, size_t held, uint8_t cmd) {
  const int size = frameSize(buf, held);
  // Bytes behind the frame make it fail just as missing ones do. The size is settled before the
  // sum is taken, so the sum stays inside the buffer.
  if (size <= 0 || static_cast<size_t>(size) != held) return 0;
  if (cmd != 0 && buf[kHead] != cmd) return 0;
  return CheckPackSum(buf, size);
}

size_t VLinkFrame::build(uint8_t cmd, const void* body, size_t bodyLen, unsigned char* out, size_t cap) {
  if ((bodyLen && !body) || !openFrame(cmd, bodyLen, out, cap)) return 0;
  if (bodyLen) std::memcpy(out + kHead + 1, body, bodyLen);
  return seal(out);
}

int VLinkFrame::reseal(unsigned char* buf, size_t held) {
  const int size = frameSize(buf, held);
  // Unlike checkFrame this accepts a buffer longer than the frame, and the old check byte is not
  // looked at.
  if (size <= 0 || static_cast<size_t>(size) > held) return 0;
  seal(buf);
  return 1;
}

// ------------------------------------------------------------------ requests

size_t VLinkFrame::buildAddrList(uint8_t cmd, const VRegAddr* addrs, int n, unsigned char* out, size_t cap) {
  if (n < 0 || n > kMaxListAddrs || (n && !addrs)) return 0;
  // The count byte and 16 bytes per address: 240 addresses make a body of 3841 and a frame of 3853
  // bytes.
  const size_t body = 1 + kAddrBody * static_cast<size_t>(n);
  if (!openFrame(cmd, body, out, cap)) return 0;
  out[kHead + 1] = static_cast<unsigned char>(n);
  for (int i = 0; i < n; ++i) addrs[i].store(out + kHead + 2 + kAddrBody * static_cast<size_t>(i));
  return seal(out);
}

size_t VLinkFrame::buildAddrRequest(uint8_t cmd, const VRegAddr& a, unsigned char* out, size_t cap) {
  if (!openFrame(cmd, kAddrBody, out, cap)) return 0;
  a.store(out + kHead + 1);
  return seal(out);
}

size_t VLinkFrame::buildWrite(const VRegAddr& a, const void* data, size_t bytes, unsigned char* out, size_t cap) {
  // At the limit of 8164 data bytes the body is 8180 and the frame fills the 8192-byte buffer
  // exactly. A write without data is allowed.
  if (bytes > static_cast<size_t>(kMaxWriteBytes) || (bytes && !data)) return 0;
  if (!openFrame(kWrite, kAddrBody + bytes, out, cap)) return 0;
  a.store(out + kHead + 1);
  if (bytes) std::memcpy(out + kHead + 1 + kAddrBody, data, bytes);
  return seal(out);
}

size_t VLinkFrame::buildRmw(uint8_t cmd, const VModeSetReg& reg, unsigned char* out, size_t cap) {
  if (!openFrame(cmd, VModeSetReg::kWireBytes, out, cap)) return 0;
  reg.toWire(out + kHead + 1);
  return seal(out);
}

int VLinkFrame::parseRequest(const unsigned char* buf, size_t held, Request* out) {
  if (!out || !checkFrame(buf, held)) return 0;
  *out = Request{};
  const uint8_t cmd = buf[kHead];
  // Cannot wrap, since checkFrame accepts no frame shorter than 12 bytes.
  const size_t body = held - kHead - 2;  // between command and check byte
  const unsigned char* b = buf + kHead + 1;
  out->cmd = cmd;
  out->bodyLen = body;
  if (isListCmd(cmd)) {
    // With an empty body b[0] would be the check byte, so the length is tested first. The count
    // must match exactly: 3 addresses need a body of 49 bytes.
    if (body < 1 || body != 1 + kAddrBody * b[0]) return 0;
    out->count = b[0];
    out->list = b + 1;
    return 1;
  }
  if (isAddrCmd(cmd)) {
    if (body != kAddrBody) return 0;
    out->addr = VRegAddr::load(b);
    return 1;
  }
  if (cmd == kWrite) {
    if (body < kAddrBody) return 0;
    out->addr = VRegAddr::load(b);
    out->data = b + kAddrBody;
    out->dataLen = body - kAddrBody;
    return 1;
  }
  if (isRmwCmd(cmd)) {
    if (body != VModeSetReg::kWireBytes) return 0;
    // The mode-set record begins with its target address, so the address is loaded from the same
    // bytes that modeSet points to.
    out->addr = VRegAddr::load(b);
    out->modeSet = b;
    return 1;
  }
  return 0;
}

int VLinkFrame::viewRequest(const unsigned char* buf, size_t held, Request* out) {
  if (!buf || !out || held < kHead + kMinLen) return 0;
  // This is the one tie between L and the buffer here; the body length and all later bounds rest
  // on it.
  if (kHead + vbytes::loadU16Le(buf + 8) != held) return 0;
  *out = Request{};
  const uint8_t cmd = buf[kHead];
  const size_t body = held - kHead - 2;
  const unsigned char* b = buf + kHead + 1;
  const bool rmw = isRmwCmd(cmd);
  // Tested before any field is set, so that an unknown command gives 0 and a known one with a
  // short body gives -1.
  if (!isListCmd(cmd) && !isServerAddrCmd(cmd) && cmd != kWrite && !rmw) return 0;
  out->cmd = cmd;
  out->bodyLen = body;
  if (isListCmd(cmd)) {
    // A list may be longer than its count needs but not shorter: count 2 needs 33 body bytes, and
    // with 40 the last 7 are ignored.
    if (body < 1 || body < 1 + kAddrBody * b[0]) return -1;
    out->count = b[0];
    out->list = b + 1;
    return 1;
  }
  if (body < (rmw ? VModeSetReg::kWireBytes : kAddrBody)) return -1;
  out->addr = VRegAddr::load(b);
  if (cmd == kWrite) {
    out->data = b + kAddrBody;
    out->dataLen = body - kAddrBody;
  } else if (rmw) {
    out->modeSet = b;
  }
  return 1;
}

// ------------------------------------------------------------------ answers

size_t VLinkFrame::buildDataAnswer(uint8_t cmd, const void* data, size_t bytes, unsigned char* out, size_t cap) {
  // The first test keeps the length within its 16-bit field and 3 + bytes from wrapping. The frame
  // limit is tighter and leaves at most 8177 data bytes.
  if (bytes > 0xFFFF || (bytes && !data) || !openFrame(cmd, 3 + bytes, out, cap)) return 0;
  out[kHead + 1] = 1;
  vbytes::storeU16Le(out + kHead + 2, static_cast<uint16_t>(bytes));
  if (bytes) std::memcpy(out + kHead + 4, data, bytes);
  return seal(out);
}

size_t VLinkFrame::buildDoneAnswer(uint8_t cmd, uint8_t direction, unsigned char* out, size_t cap) {
  const unsigned char body[2] = {1, direction};
  return build(cmd, body, sizeof body, out, cap);
}

size_t VLinkFrame::buildCodeAnswer(uint8_t cmd, uint8_t code, unsigned char* out, size_t cap) {
  const unsigned char body[2] = {0, code};
  return build(cmd, body, sizeof body, out, cap);
}

size_t VLinkFrame::buildLogAnswer(uint8_t cmd, bool accepted, unsigned char* out, size_t cap) {
  const unsigned char body[1] = {static_cast<unsigned char>(accepted ? 1 : 0)};
  return build(cmd, body, sizeof body, out, cap);
}

VLinkFrame::Reply VLinkFrame::parseReply(uint8_t cmd, const unsigned char* buf, size_t held, int expectBytes) {
  Reply r;
  if (!checkFrame(buf, held, cmd)) return r;
  // Index of the check byte and so the end of the body; each field below must end at or before it.
  // The reply starts as kBad, so every early return reports a bad answer.
  const size_t end = held - 1;    // the check byte
  if (end < kHead + 2) return r;  // no status byte
  const uint8_t status = buf[kHead + 1];
  // These answers carry a status byte and no code, so they are settled before the refusal branch,
  // which would call a 13-byte frame bad.
  if (cmd == kRegister || cmd == kUnregister) {
    r.outcome = status == 1 ? Reply::kOk : Reply::kRefused;
    return r;
  }
  if (status != 1) {
    if (end < kHead + 3) return r;
    r.code = buf[kHead + 2];
    r.outcome = r.code == kCodePending ? Reply::kPending : Reply::kRefused;
    return r;
  }
  if (cmd == kRead || cmd == kPollRead) {
    if (end < kHead + 4) return r;
    const uint16_t len = vbytes::loadU16Le(buf + kHead + 2);
    // More data than expected is accepted and dataLen reports all of it. With 4 bytes expected and
    // 8 sent, the frame is 23 bytes, end is 22, and 14 + 8 just fits.
    if (expectBytes < 0 || len < expectBytes || kHead + 4 + size_t{len} > end) return r;
    r.data = buf + kHead + 4;
    r.dataLen = len;
  } else if (isRmwCmd(cmd)) {
    if (end < kHead + 3) return r;
    r.direction = buf[kHead + 2];
  } else if (cmd != kWrite && cmd != kPollWrite) {
    // A command without an answer form here stays kBad even when its status is 1.
    return r;
  }
  r.outcome = Reply::kOk;
  return r;
}

int VLinkFrame::statusKind(uint8_t cmd, const Reply& r) {
  switch (r.outcome) {
    case Reply::kOk: return 1;
    case Reply::kPending: return 0;
    case Reply::kRefused:
      // A stale code counts as an error for reads alone, so it is handled before blockCodeKind,
      // which serves block reads and gives 2 for it.
      if (r.code == kCodeStale) return isReadCmd(cmd) ? 2 : 0;
      return blockCodeKind(r.code);
    default: return 0;
  }
}

int VLinkFrame::blockCodeKind(uint8_t code) {
  switch (code) {
    case kCodeError:
    case kCodeStale: return 2;
    case kCodeFailed: return 3;
    case kCodeMasked: return 4;
    default: return 0;
  }
}

// ------------------------------------------------------------------ command 19

bool VLinkFrame::isWordReadBits(const VRegAddr& a) {
  return a.isBit() && (a.reg_id == 5 || a.reg_id == 6) && a.reg_data_width > 0;
}

int VLinkFrame::wordReadBitBytes(const VRegAddr& a) {
  // A width above 0 is assured from here on, so the cast below cannot turn a negative width into a
  // huge one. Start 14 with 5 bits gives (14 + 5 + 15) / 16 = 2 words, that is 4 bytes, because
  // the bits cross a word border.
  if (!isWordReadBits(a)) return 0;
  // As the server forms the word range: the bits from start % 16 on.
  return 2 * static_cast<int>((a.reg_addr_start % 16 + static_cast<uint32_t>(a.reg_data_width) + 15) / 16);
}

int VLinkFrame::serverDataBytes(const VRegAddr& a) {
  const int bytes = a.getBytes() > 0 ? a.getBytes() : 0;
  // A double word at start 6 is unaligned, as 6 % 4 is 2, so 8 bytes become 12. A negative
  // getBytes has already been raised to 0.
  if (a.addr_unit == 1 && a.reg_type == 4 && a.reg_addr_start % 4 != 0 && a.reg_data_width > 0) return bytes + 4;
  return std::max(bytes, wordReadBitBytes(a));
}

VLinkFrame::BlockAnswerWriter::BlockAnswerWriter(unsigned char* out, size_t cap, int n, bool keepCodeRoom)
    : out_(out), cap_(cap < kBufBytes ? cap : kBufBytes), n_(n), keepCodeRoom_(keepCodeRoom) {
  // The first record goes behind the count byte and the table: for n = 3 at 10 + 2 + 6 = 18. A
  // negative n counts as 0 here, so the position cannot wrap before the range test.
  pos_ = kHead + 2 + 2 * static_cast<size_t>(n > 0 ? n : 0);
  ok_ = out && n >= 0 && n <= kMaxListAddrs && pos_ + 1 <= cap_;
  if (!ok_) return;
  std::memset(out, 0, kHead);
  out[0] = 1;
  out[kHead] = kBlockRead;
  out[kHead + 1] = static_cast<unsigned char>(n);
}

void VLinkFrame::BlockAnswerWriter::mark(size_t offset) {
  // Offsets count from the command byte, so a record at position 18 is stored as 8. Each record
  // takes one table entry in order, and next_ moves on with it.
  vbytes::storeU16Le(out_ + kHead + 2 + 2 * static_cast<size_t>(next_), static_cast<uint16_t>(offset));
  ++next_;
}

bool VLinkFrame::BlockAnswerWriter::fitsData(size_t bytes) const {
  if (bytes > 0xFFFF) return false;
  // Every later record needs 2 bytes for a code. With n = 4 and one record added, two follow the
  // present one, so 10 data bytes need 3 + 10 + 4 = 17 and the check byte. The test of next_ keeps
  // the subtraction from going negative.
  const size_t later = keepCodeRoom_ && next_ < n_ ? 2 * static_cast<size_t>(n_ - 1 - next_) : 0;
  return room(3 + bytes + later);
}

unsigned char* VLinkFrame::BlockAnswerWriter::addDataRoom(size_t bytes, uint16_t lengthField) {
  if (!fitsData(bytes)) {
    // The failure is final: later additions fail and finish returns 0. A caller that wants to add
    // a code instead has to ask fitsData first.
    ok_ = false;
    return nullptr;
  }
  const size_t at = pos_;
  mark(at - kHead);
  out_[at] = 1;
  // May differ from the bytes reserved: a word-read bit record can say 5 bits and span 4 bytes.
  vbytes::storeU16Le(out_ + at + 1, lengthField);
  std::memset(out_ + at + 3, 0, bytes);
  pos_ += 3 + bytes;
  return out_ + at + 3;
}

bool VLinkFrame::BlockAnswerWriter::addData(const void* data, size_t bytes) {
  if (bytes && !data) return ok_ = false;
  unsigned char* d = addDataRoom(bytes, static_cast<uint16_t>(bytes));
  if (!d) return false;
  if (bytes) std::memcpy(d, data, bytes);
  return true;
}

bool VLinkFrame::BlockAnswerWriter::addCode(uint8_t code) {
  if (!room(2)) return ok_ = false;
  out_[pos_] = 0;
  out_[pos_ + 1] = code;
  mark(pos_ - kHead);
  pos_ += 2;
  return true;
}

bool VLinkFrame::BlockAnswerWriter::skip() {
  if (!room(0)) return ok_ = false;
  // Takes a table entry but no record bytes. The 0 has to be written, because the constructor
  // clears the head and not the table.
  mark(0);
  return true;
}

size_t VLinkFrame::BlockAnswerWriter::finish() {
  // An entry not yet marked would hold whatever the buffer held before, so an incomplete answer is
  // withheld.
  if (!ok_ || next_ != n_) return 0;
  // L counts from the command to the check byte. Three code records after the table end at 24, so
  // L is 15 and the frame 25 bytes.
  vbytes::storeU16Le(out_ + 8, static_cast<uint16_t>(pos_ + 1 - kHead));
  return seal(out_);
}

// With n negative the count is not compared, so addrs is dropped rather than indexed by a count
// taken from the frame.
VLinkFrame::BlockAnswer::BlockAnswer(const unsigned char* buf, size_t held, int n, const VRegAddr* addrs)
    : buf_(buf), addrs_(n >= 0 ? addrs : nullptr) {
  if (!checkFrame(buf, held, kBlockRead) || held < kHead + 3) return;
  // Size and count are set before the checks are through because record() needs them in the loop
  // below. They can be nonzero in an answer that is not valid.
  size_ = held;
  count_ = buf[kHead + 1];
  if (n >= 0 && count_ != n) return;
  const size_t tableEnd = kHead + 2 + 2 * static_cast<size_t>(count_);
  if (tableEnd > held - 1) return;
  for (int i = 0; i < count_; ++i) {
    size_t pos, len;
    // Offset 0: the server had no record for the address (a file recipe area,
    // an SRAM that would not open). Records may not overlap the table; each
    // must end before the check byte.
    if (offset(i) == 0) continue;
    if (!record(i, &pos, &len) || pos < tableEnd) return;
  }
  valid_ = true;
}

uint16_t VLinkFrame::BlockAnswer::offset(int i) const {
  // No range check here: i must lie within the count of an answer whose table is inside the frame.
  return vbytes::loadU16Le(buf_ + kHead + 2 + 2 * static_cast<size_t>(i));
}

bool VLinkFrame::BlockAnswer::record(int i, size_t* pos, size_t* len) const {
  if (!buf_ || size_ == 0 || i < 0 || i >= count_) return false;
  // Table entry i ends at 14 + 2 * i and must not reach the check byte. This is tested before
  // offset(i) reads it, since the count alone does not prove that the table fits.
  if (kHead + 4 + 2 * static_cast<size_t>(i) > size_ - 1) return false;
  if (offset(i) == 0) return false;
  const size_t p = kHead + size_t{offset(i)};
  const size_t end = size_ - 1;
  if (p >= end) return false;
  int l = CalSubPackLen(buf_ + p, static_cast<int>(end - p));
  if (addrs_ && buf_[p] == 1 && p + 3 <= end && isWordReadBits(addrs_[i])) {
    // The length field holds the bit count, the record spans the words.
    const VRegAddr& a = addrs_[i];
    const int field = vbytes::loadU16Le(buf_ + p + 1);
    // The span is widened only when the field is the bit count and cannot be the byte count;
    // otherwise the length from CalSubPackLen stands. For 5 bits from start 14 the record is 3 + 4
    // = 7 bytes, and one that would pass the end gets length 0 and is refused.
    if (field == a.reg_data_width && field != a.getBytes()) {
      const size_t span = 3 + static_cast<size_t>(wordReadBitBytes(a));
      l = p + span <= end ? static_cast<int>(span) : 0;
    }
  }
  if (l <= 0) return false;
  *pos = p;
  *len = static_cast<size_t>(l);
  return true;
}

int VLinkFrame::BlockAnswer::recordStatus(int i, const unsigned char** data, uint16_t* dataLen, uint8_t* code) const {
  size_t pos, len;
  if (!valid_ || i < 0 || i >= count_) return -1;
  // Has to come before record(), which returns false for offset 0 and would turn one missing
  // record into -1.
  if (offset(i) == 0) {
    if (code) *code = 0;  // no record: an error for this address alone
    return 0;
  }
  if (!record(i, &pos, &len)) return -1;
  const unsigned char* rec = buf_ + pos;
  if (rec[0] == 1) {
    if (data) *data = rec + 3;
    // Taken from the span and not from the length field, so a word-read bit record reports 4 bytes
    // where its field says 5 bits. Each output may be null, and those that do not belong to the
    // status keep their old values.
    if (dataLen) *dataLen = static_cast<uint16_t>(len - 3);
    return 1;
  }
  if (code) *code = rec[1];
  return 0;
}
