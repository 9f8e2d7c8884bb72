// Mode, session and port commands of the pclink tool.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "testkit/PcLink.h"

namespace testkit::pclink {

namespace {

// A number of at most max (decimal, or hex with 0x); false otherwise.
bool number(const std::string& text, unsigned long max, unsigned long* out) {
  // strtoul accepts a sign and turns "-1" into a huge value instead of failing, so signs are
  // refused beforehand.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // Base 0 also reads a leading 0 as octal, so "010" is 8.
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (!end || *end || v > max) return false;
  *out = v;
  return true;
}

// One side of a pass-through request, "PORT:MODE:BAUD:BITS:STOP:PARITY"
// (parity N, E, O, S or 0), as the request's nine bytes.
bool directSide(const std::string& text, Bytes* out) {
  std::vector<std::string> f;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ':');) f.push_back(part);
  // Exactly six parts, with the parity a single character, so f[5][0] below exists.
  if (f.size() != 6 || f[5].size() != 1) return false;
  unsigned long port, mode, baud, bits, stop;
  // All the checks come before the first push_back, so a text that fails leaves *out as it was.
  if (!number(f[0], 255, &port) || !number(f[1], 255, &mode) || !number(f[2], 0xFFFFFFFFul, &baud) ||
      !number(f[3], 255, &bits) || !number(f[4], 255, &stop))
    return false;
  const char parity = f[5][0];
  if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'S' && parity != '0') return false;
  out->push_back(static_cast<uint8_t>(port));
  out->push_back(static_cast<uint8_t>(mode));
  // High byte first: 115200 is 0x0001C200 and goes out as 00 01 C2 00.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(baud >> shift));
  out->push_back(static_cast<uint8_t>(bits));
  out->push_back(static_cast<uint8_t>(stop));
  // The letters travel as their ASCII codes, N as 0x4E, while '0' becomes the byte 0 and not the
  // character.
  out->push_back(static_cast<uint8_t>(parity == '0' ? 0 : parity));
  return true;
}

// [5] the protocol version, [6..10] the tag.
Bytes versionAndTag(const Options& options) {
  // Built in place: g++ 12 -O2 warns falsely on a range insert after a
  // braced one-byte head.
  Bytes data(1 + options.tag.size());
  // The protocol number is cut to its low byte.
  data[0] = static_cast<uint8_t>(options.protocol);
  std::copy(options.tag.begin(), options.tag.end(), data.begin() + 1);
  return data;
}

}  // namespace

// The branches just check arguments and build the request; the single exchange at the end sends
// it. An unknown command returns -1 and bad arguments return usage, both before anything is sent.
int runStateCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                    std::FILE* out, std::FILE* err) {
  Bytes request;
  if (command == "enter") {
    if (rest.size() != 1) return usage(err);
    // 0 marks an unknown word and is caught on the next line, so no mode may use 0 as its code.
    const uint8_t code = rest[0] == "download" ? 0x01 : rest[0] == "simulation" ? 0x02 : rest[0] == "setup" ? 0x0A : 0;
    if (code == 0) return usage(err);
    request = makeFrame(code, versionAndTag(options));
  } else if (command == "reboot") {
    if (!rest.empty()) return usage(err);
    request = makeFrame(0x07, versionAndTag(options));
  } else if (command == "end" || command == "serial" || command == "allow-write" || command == "fast-poll" ||
             command == "end-upload" || command == "direct-exit") {
    if (!rest.empty()) return usage(err);
    // The last arm serves direct-exit without naming it. A command added to the condition above
    // needs its own arm here, or it would be sent as 0x43.
    const uint8_t code = command == "end"           ? 0x0F
                         : command == "serial"      ? 0x0B
                         : command == "allow-write" ? 0x41
                         : command == "fast-poll"   ? 0x44
                         : command == "end-upload"  ? 0x45
                                                    : 0x43;
    request = makeFrame(code);
  } else if (command == "direct") {
    Bytes data;
    // Both sides append to the same buffer, and || runs them left to right, so the first side
    // fills bytes 0 to 8 and the second 9 to 17.
    if (rest.size() != 2 || !directSide(rest[0], &data) || !directSide(rest[1], &data)) return usage(err);
    request = makeFrame(0x42, data);
  } else if (command == "com-test") {
    unsigned long selector;
    if (rest.size() != 1 || !number(rest[0], 255, &selector)) return usage(err);
    request = makeFrame(0xA5, {static_cast<uint8_t>(selector)});
  } else if (command == "screen-test") {
    unsigned long selector, top, bottom;
    if (rest.size() != 3 || !number(rest[0], 255, &selector) || !number(rest[1], 0xFFFF, &top) ||
        !number(rest[2], 0xFFFF, &bottom))
      return usage(err);
    // top and bottom go low byte first, unlike the baud rate of a pass-through request: 300 is
    // sent as 2C 01.
    request = makeFrame(0xA6,
                        {static_cast<uint8_t>(selector), static_cast<uint8_t>(top), static_cast<uint8_t>(top >> 8),
                         static_cast<uint8_t>(bottom), static_cast<uint8_t>(bottom >> 8)});
  } else {
    return -1;
  }
  const Bytes answer = exchange(options, request, out, err);
  // An empty answer has no status to report and counts as failure.
  if (answer.empty()) return 1;
  return reportStatus(answer, out);
}

}  // namespace testkit::pclink
