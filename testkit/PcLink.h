// The PC editor's side of the PC link (library of the pclink tool): frames,
// the four channels as the editor reaches them, bounded answer waits.
//
// Channels: UDP to servo's PC-link port; a serial line (the other end of
// the panel's "/dev/ttyS0"); the USB gadget line (the other end of
// "/dev/ttygserial"); the FIFO pair of an application directory, where the
// tool stands for gui (writes "fifo.2", reads "fifo.1").
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testkit::pclink {

using Bytes = std::vector<uint8_t>;

enum class Channel { Udp, Serial, Usb, Fifo };

// Frame: 5A A5, u16 L big-endian, command, data, 8-bit sum of the rest.
Bytes makeFrame(uint8_t command, const Bytes& data = {});
// 5A A5, 6 <= L == size, right sum.
bool frameWellFormed(const Bytes& frame);
// "5A A5 00 07 ..." (upper case, one space apart).
std::string hex(const Bytes& bytes);
// Hex digits with optional blanks ("5AA5 0007"); false on anything else or
// an odd count.
bool parseHex(const std::string& text, Bytes* out);

// The identity of command 0x03: EEPROM bytes 0..11 and 200..207.
struct Identity {
  uint8_t versions[12];  // EEPROM 0..11: LE words, [2] hardware, [4] gui, [6] plcgate, [8] servo, [10] user data
  uint8_t firmware[8];   // EEPROM 200..207: two LE u32
};
// From a 30-byte 0x03 answer; false when it is not one.
bool decodeInfo(const Bytes& answer, Identity* id);

// A non-blocking descriptor for "HOST:PORT" over UDP (connected), or a
// serial or USB line (raw). -1 with *error set when it cannot, and for the
// FIFO channel (two descriptors).
int openDescriptor(Channel channel, const std::string& where, std::string* error);

class Link {
 public:
  // Opens a channel: "HOST:PORT" (IPv4), a terminal path, or an application
  // directory. Null with *error set when it cannot.
  static std::unique_ptr<Link> open(Channel channel, const std::string& where, std::string* error);
  // Over descriptors a test holds (both may be the same); the Link closes them.
  Link(Channel channel, int readFd, int writeFd);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool send(const Bytes& bytes);
  // The next answer frame within timeoutMs: bytes before 5A A5 skipped,
  // pieces (USB slices) joined up to L, the 0 that follows a 64-byte USB
  // answer dropped. Empty on silence or a length that cannot be a frame.
  Bytes receive(int timeoutMs);
  Bytes request(const Bytes& frame, int timeoutMs);

 private:
  bool fill(int timeoutMs);  // one read into pending_ within the wait

  Channel channel_;
  int readFd_, writeFd_;
  Bytes pending_;
};

// The command line of the pclink tool (arguments without the program name):
// 0 done, 1 a failure status or silence, 2 bad arguments (with the usage
// line on err).
int runCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// The same with out and err gathered into strings (either may be null); -1
// when no temporary file opens.
int runCaptured(const std::vector<std::string>& args, std::string* out, std::string* err);

// The tool's options before the command.
struct Options {
  Channel channel = Channel::Udp;
  std::string where;
  int protocol = 1;
  std::string tag;  // the editor's copy of the link tag unless --tag is given
  int timeoutMs = 2000;
};
// The usage line on err; returns 2.
int usage(std::FILE* err);
// Opens the options' link, sends the request and waits for a well-formed
// answer, printing "answer: HEX" on out. Empty, with the reason on err, when
// the link does not open, nothing comes or the sum is bad.
Bytes exchange(const Options& options, const Bytes& request, std::FILE* out, std::FILE* err);
// A standard answer (7 bytes) printed as "command 0xCC status S": 0 for a
// status other than 0, else 1. Anything else: "command 0xCC, N bytes", 0.
int reportStatus(const Bytes& answer, std::FILE* out);

// Command groups of the tool, each in its own file: -1 when the command is
// not one of the group's, else the exit code. `rest` holds the arguments
// after the command.
int runStateCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                    std::FILE* out, std::FILE* err);  // PcLinkState.cpp
int runDataCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                   std::FILE* out, std::FILE* err);  // PcLinkData.cpp
int runNetCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                  std::FILE* out, std::FILE* err);  // PcLinkNet.cpp
// download FILE [--as NAME], upload NAME [--password DIGITS] -o FILE:
// progress lines on err every 10 % and for each chunk answer.
int runFileCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                   std::FILE* out, std::FILE* err);  // PcLinkFile.cpp

}  // namespace testkit::pclink
