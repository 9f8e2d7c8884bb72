// Frames of the communication-server link: building and checking every
// request and answer over byte spans, without any transport. The panel's link
// objects, the communication server and the test peers share this code, so
// both ends agree on every byte.
//
// Frame: 01, seven 00, u16 L (bytes from offset 10 to the end, check byte
// included), the command, L - 2 body bytes, the 8-bit sum of the L - 1 bytes
// from offset 10. All multi-byte fields are little-endian.
//
// Builders write into out[0..cap) and return the frame length, or 0 when the
// frame does not fit (nothing useful is left in out then). Parsers never read
// outside [frame, frame + held).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/regs/VRegAddr.h"

struct VModeSetReg;

class VLinkFrame {
 public:
  static constexpr size_t kHeadBytes = 10;
  // One frame buffer of either end.
  static constexpr size_t kBufBytes = 8192;
  static constexpr int kMinLen = 2;                                         // command and check byte
  static constexpr int kMaxLen = static_cast<int>(kBufBytes - kHeadBytes);  // 8182
  // Body of a single-address request: the address.
  static constexpr size_t kAddrBody = sizeof(VRegAddr);
  // Largest data part of a write (command 5) that fits one frame.
  static constexpr int kMaxWriteBytes = kMaxLen - 2 - static_cast<int>(kAddrBody);  // 8164
  // Largest count byte of an address list (commands 1, 2, 19).
  static constexpr int kMaxListAddrs = 255;
  // Command 19 packets: addresses per request by start mode.
  static constexpr int kBlockAddrs = 240, kBlockAddrsSerial = 64, kBlockAddrsUsb = 192;
  // Largest answer a communication server assembles; a block packet is cut
  // where its answer could pass it.
  static constexpr size_t kServerAnswerBytes = 4096;

  enum Command : uint8_t {
    kRegister = 1,
    kUnregister = 2,
    kCacheRead = 3,
    kRead = 4,
    kWrite = 5,
    kPollRead = 6,
    kPollWrite = 7,
    kCacheOrRead = 8,
    kRmw = 9,
    kPollRmw = 10,
    kBlockRead = 19,
  };
  // Codes of a refusal (byte 12) and of a block record {0, code}.
  enum Code : uint8_t { kCodePending = 1, kCodeError = 2, kCodeFailed = 3, kCodeStale = 4, kCodeMasked = 6 };

  // --- framing ---------------------------------------------------------------

  // Size of the whole frame that starts at buf: 0 while fewer than 10 bytes
  // are held, -1 when the head is not 01 and seven zeros or L lies outside
  // 2..8182, else 10 + L.
  static int frameSize(const unsigned char* buf, size_t held);
  // 1 when buf holds exactly one whole frame with a right check byte (and,
  // when cmd is not 0, that command), else 0.
  static int checkFrame(const unsigned char* buf, size_t held, uint8_t cmd = 0);
  // Generic frame around a body; also the form of every answer.
  static size_t build(uint8_t cmd, const void* body, size_t bodyLen, unsigned char* out, size_t cap);
  // Recomputes the check byte of a whole frame held at buf (after a command
  // byte or count was changed in place). 0 when the head is bad.
  static int reseal(unsigned char* buf, size_t held);
  static uint8_t command(const unsigned char* frame) { return frame[kHeadBytes]; }

  // --- requests (panel side builds, server side parses) ----------------------

  // Commands 1, 2, 19: n (0..255) addresses.
  static size_t buildAddrList(uint8_t cmd, const VRegAddr* addrs, int n, unsigned char* out, size_t cap);
  // Commands 4, 6, 7: the address alone.
  static size_t buildAddrRequest(uint8_t cmd, const VRegAddr& a, unsigned char* out, size_t cap);
  // Command 5: the address and its data as coded for the device (one-hot,
  // BCD already applied); 0 above kMaxWriteBytes.
  static size_t buildWrite(const VRegAddr& a, const void* data, size_t bytes, unsigned char* out, size_t cap);
  // Commands 9, 10: the 36-byte mode-set record.
  static size_t buildRmw(uint8_t cmd, const VModeSetReg& reg, unsigned char* out, size_t cap);

  // A checked request as the server sees it. Pointers point into the frame.
  struct Request {
    uint8_t cmd = 0;
    int count = 0;                        // 1, 2, 19: addresses in the list
    const unsigned char* list = nullptr;  // 1, 2, 19: count × 16 bytes
    VRegAddr addr{};                      // 4, 5, 6, 7: the address; 9, 10: the target
    const unsigned char* data = nullptr;  // 5: the data
    size_t dataLen = 0;
    const unsigned char* modeSet = nullptr;  // 9, 10: the 36 bytes (VModeSetReg::fromWire)
    size_t bodyLen = 0;                      // bytes between the command and the check byte
    VRegAddr listAddr(int i) const { return VRegAddr::load(list + 16 * i); }
  };
  // 1 when buf holds exactly one whole, checked request of a known command
  // with the body its command needs, else 0 (out then undefined).
  static int parseRequest(const unsigned char* buf, size_t held, Request* out);
  // Server side, on a request it framed itself: held is 10 + L, L at least
  // 2; the head bytes 0..7 and the check byte are left to the caller. Knows
  // commands 1..10 and 19 (3 and 8 as 4). A body longer than its command
  // needs is accepted (5 takes the rest as data, others ignore it). Returns
  // 1 with the fields set; -1 for a known command whose body is too short
  // for them (only cmd and bodyLen set); 0 for an unknown command or a size
  // that is not 10 + L.
  static int viewRequest(const unsigned char* buf, size_t held, Request* out);

  // --- answers to single-address requests ------------------------------------

  // Server side. 4, 6: {1, u16 len, data}. 5, 7: {1, 0}. 9, 10: {1, direction}.
  static size_t buildDataAnswer(uint8_t cmd, const void* data, size_t bytes, unsigned char* out, size_t cap);
  static size_t buildDoneAnswer(uint8_t cmd, uint8_t direction, unsigned char* out, size_t cap);
  // {0, code} for 4..10 (1 pending, 2, 3, 4).
  static size_t buildCodeAnswer(uint8_t cmd, uint8_t code, unsigned char* out, size_t cap);
  // 1, 2: {1} accepted, {0} refused.
  static size_t buildLogAnswer(uint8_t cmd, bool accepted, unsigned char* out, size_t cap);

  struct Reply {
    enum Outcome : int {
      kBad = 0,      // not a whole, checked answer to cmd: the connection is reset
      kOk = 1,       // data, written, done, accepted
      kPending = 2,  // code 1
      kRefused = 3,  // any other code (or 1, 2 refused)
    };
    Outcome outcome = kBad;
    uint8_t code = 0;                     // byte 12 of a refusal
    uint8_t direction = 0;                // 9, 10 done: byte 12
    const unsigned char* data = nullptr;  // 4, 6 data, inside the frame
    uint16_t dataLen = 0;
  };
  // Panel side: the answer to a request of command cmd. For 4 and 6 the data
  // length at 12 must be at least expectBytes (a double word addressed in
  // bytes at an unaligned start comes with one element more; the caller
  // takes the first expectBytes) and the data must end before the check
  // byte, else the answer is bad.
  static Reply parseReply(uint8_t cmd, const unsigned char* buf, size_t held, int expectBytes);
  // The answer kind reported to the PLC supervision (VPLCErrInfo::Kind) for a
  // reply that is not bad: ok 1, pending 0, code 2 → 2, 3 → 3, 4 → 2 for
  // reads (4, 6, 19) and 0 otherwise, 6 → 4, anything else 0.
  static int statusKind(uint8_t cmd, const Reply& r);
  // The same for a block record's code (command 19).
  static int blockCodeKind(uint8_t code);

  // --- command 19 ------------------------------------------------------------

  // Bit blocks of the areas that a Modbus link reads as whole words (5
  // coils, 6 inputs): their record holds the bit count in its length field,
  // the bits from bit 0 behind the head, and spans the words read.
  static bool isWordReadBits(const VRegAddr& a);
  // Data bytes of such a record: 2 x the words that hold the bits.
  static int wordReadBitBytes(const VRegAddr& a);
  // Most data bytes a server's record for a can hold: getBytes, one double
  // word more for double words addressed in bytes at an unaligned start,
  // whole words for word-read bit blocks.
  static int serverDataBytes(const VRegAddr& a);

  // Server side: body = n, n u16 offsets (from offset 10), then the records
  // {1, u16 len, data} or {0, code}, in order.
  class BlockAnswerWriter {
   public:
    // n (0..255) records will follow; fails (ok() false) when the table does
    // not fit cap. With keepCodeRoom a data record is added only while every
    // later record can still get a code record.
    BlockAnswerWriter(unsigned char* out, size_t cap, int n, bool keepCodeRoom = false);
    bool addData(const void* data, size_t bytes);
    // A data record of `bytes` data bytes (zeroed) whose length field holds
    // lengthField; the data to fill in, or null when it does not fit.
    unsigned char* addDataRoom(size_t bytes, uint16_t lengthField);
    bool addCode(uint8_t code);
    // No record for this address: its offset stays 0.
    bool skip();
    // Whether a data record of `bytes` data bytes would be added now.
    bool fitsData(size_t bytes) const;
    // The frame length once all n records are added, else 0.
    size_t finish();
    bool ok() const { return ok_; }

   private:
    bool room(size_t n) const { return ok_ && next_ < n_ && pos_ + n + 1 <= cap_; }
    void mark(size_t offset);
    unsigned char* out_;
    size_t cap_;
    int n_;
    bool keepCodeRoom_;
    int next_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
  };

  // Panel side: a command-19 answer, checked once, then walked record by
  // record. Every offset and record length is checked against the frame.
  class BlockAnswer {
   public:
    // Valid when buf holds exactly one whole frame with command 19, a right
    // check byte, count byte n (n < 0: any), the offset table inside the
    // body, and every record starting after the table and ending before the
    // check byte. With addrs (n addresses in request order, kept by the
    // caller) a word-read bit record spans its words, not its length field.
    BlockAnswer(const unsigned char* buf, size_t held, int n = -1, const VRegAddr* addrs = nullptr);
    bool valid() const { return valid_; }
    int count() const { return count_; }
    // Record i (0..count-1): its position in the frame and its length
    // (3 + data length or 2), or false.
    bool record(int i, size_t* pos, size_t* len) const;
    // Record i as data (status 1: data points at its bytes, dataLen their
    // number) or as code (status 0: *code set; an offset of 0, no record, is
    // code 0). -1 when i is out of range.
    int recordStatus(int i, const unsigned char** data, uint16_t* dataLen, uint8_t* code) const;
    const unsigned char* frame() const { return buf_; }
    size_t size() const { return size_; }
    // Offset field i as stored (counted from offset 10).
    uint16_t offset(int i) const;

   private:
    const unsigned char* buf_;
    const VRegAddr* addrs_;
    size_t size_ = 0;
    int count_ = 0;
    bool valid_ = false;
  };
};
