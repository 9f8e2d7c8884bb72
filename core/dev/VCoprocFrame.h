// The board co-processor's frames on the I2C bus, shared by the runtime
// (core/dev/VI2cEeprom.h) and the supervisor (servo/i2c.h). A frame, sent or
// answered: [0] length n (itself and the sum included), [1] command or
// status, [2 .. n-2] arguments, [n-1] 8-bit sum of the bytes before it.
// What the two programs do differently around the frames (reads of the
// length byte, pauses, console lines, the probe's status) comes in as
// parameters that each program sets in its own code. The descriptor is the
// caller's (slave already selected), -1 when closed.
#pragma once
#include <cstdint>

namespace coproc {

inline constexpr int kFrameMax = 256;  // a frame's length fits one byte
// Bytes one EEPROM read may ask for: the answer's length byte holds count + 3.
inline constexpr int kEeReadMax = kFrameMax - 4;

inline constexpr unsigned char kCmdProbe = 0x00;
inline constexpr unsigned char kCmdEeRead = 0x01;
inline constexpr unsigned char kCmdEeWriteByte = 0x02;
inline constexpr unsigned char kCmdBeep = 0x81;
inline constexpr unsigned char kCmdContrast = 0x82;
inline constexpr unsigned char kCmdBrightness = 0x83;

// 1 when byte n-1 is the 8-bit sum of the bytes before it (n >= 1), else 0.
int checksumOk(const unsigned char* frame, int n);

// 1 when all n bytes went out, else 0 with "write error!len=%d,ret=%d\n" on
// the console (a closed descriptor writes nothing: ret -1).
int writeFrame(int fd, const unsigned char* frame, int n);
// Puts the sum into byte n-1 of the n-byte frame and writes it.
int sendFrame(int fd, unsigned char* frame, int n);

// The frames by command (the sum appended), written as sendFrame does.
int sendProbe(int fd);                                                   // 03 00 sum
int sendEeRead(int fd, unsigned char offset, unsigned char count);       // 05 01 offset count sum
int sendEeWriteByte(int fd, unsigned char offset, unsigned char value);  // 06 02 offset 01 value sum
int sendOneByte(int fd, unsigned char command, unsigned char value);     // 04 command value sum

// How a program reads an answer. Null lines print nothing.
struct ReadRules {
  int lengthReads = 1;               // reads of the length byte until one is not 0
  uint32_t retryMs = 0;              // pause after each read that brought none
  bool retryReadErrors = false;      // a failed length read counts as none (else: 3 at once)
  const char* readError = nullptr;   // a length read failed
  const char* retrying = nullptr;    // before each pause
  const char* timedOut = nullptr;    // the reads brought no length
  const char* bodyError = nullptr;   // the frame's read failed
  const char* shortFrame = nullptr;  // fewer bytes came than the length
};

// One answer into buf (kFrameMax bytes): the length byte, then the frame from
// its start (the slave gives every read from the first byte). 1 complete, 2
// none or short, 3 read error; *n = bytes the frame's read brought, left as
// it was when that read was not made or failed.
int readFrame(int fd, unsigned char* buf, int* n, const ReadRules& rules);

// An answer to a frame just sent, by what makes it unusable.
enum class Answer {
  Ok,       // complete, well summed, status not 0
  NotRead,  // readFrame gave no complete frame
  Short,    // fewer bytes than length, status and sum
  BadSum,
  Failed,  // status 0
};
Answer readAnswer(int fd, unsigned char* buf, int* n, const ReadRules& rules);

// Which probe answers count: any status, or all but status 1.
enum class ProbeStatus { Any, NotOne };
// Sends the probe and reads its answer: 1 when the answer's length byte is
// the number of bytes read, its sum is right and its status counts.
int probe(int fd, const ReadRules& rules, ProbeStatus status);

}  // namespace coproc
