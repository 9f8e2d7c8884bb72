// The request server's golden answers, byte for byte: one table run in-process
// (request_server_test) and against the running program (golden_tcp_host_test).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace golden {

using Bytes = std::vector<uint8_t>;

// Holds request and answer pairs as hex text, with helpers that turn such text into bytes and
// bytes back into text. hex parses a row's text into Bytes, and dump prints Bytes in the same
// spaced form, so a mismatch can be read against the table. The rows share one connection and one
// set of values, so what one row writes is there for the rows after it.
inline Bytes hex(const char* s) {
  Bytes out;
  unsigned v;
  // Receives from %n the characters used by one conversion, leading blanks included, and s moves
  // on by that much. %n does not count in sscanf's result, so 1 still means that one byte was
  // read.
  int n;
  while (std::sscanf(s, " %2x%n", &v, &n) == 1) out.push_back(static_cast<uint8_t>(v)), s += n;
  // Parsing ends without an error at the end of the text or at the first thing that is not hex. An
  // empty answer gives an empty vector, and a slip in a row cuts it short.
  return out;
}

inline std::string dump(const Bytes& b) {
  std::string s;
  // Two digits, a space and the terminator fill the four bytes exactly.
  char t[4];
  for (uint8_t x : b) std::snprintf(t, sizeof t, "%02x ", x), s += t;
  return s;
}

// Both texts are in the form hex reads. Moving rows can change answers: LW200 starts at 0, and the
// LW read-modify-write row counts on the 0x5678 left by the LW write row before it.
struct Row {
  const char* name;
  const char* request;
  const char* answer;  // "" for no answer
};

// Rows run in order on one connection: a fresh PLC range [10, 12) of port 0
// (station 1, area 3) holds 11 22 33 44, LW100 is 0x1234, LW200 is 0; the PLC
// block at 50 is not cached.
inline const Row kRows[] = {
    {"register", "01 00 00 00 00 00 00 00 13 00 01 01 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 3e",
     "01 00 00 00 00 00 00 00 03 00 01 01 02"},
    {"unregister", "01 00 00 00 00 00 00 00 13 00 02 01 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 3f",
     "01 00 00 00 00 00 00 00 03 00 02 01 03"},
    {"read cached", "01 00 00 00 00 00 00 00 12 00 03 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 17",
     "01 00 00 00 00 00 00 00 09 00 03 01 04 00 11 22 33 44 b2"},
    {"read new", "01 00 00 00 00 00 00 00 12 00 03 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 3f",
     "01 00 00 00 00 00 00 00 04 00 03 00 01 04"},
    {"one-shot read, PLC", "01 00 00 00 00 00 00 00 12 00 04 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 40",
     "01 00 00 00 00 00 00 00 04 00 04 00 01 05"},
    {"one-shot read, LW", "01 00 00 00 00 00 00 00 12 00 04 00 00 00 02 02 ff 00 00 64 00 00 00 01 00 00 00 6c",
     "01 00 00 00 00 00 00 00 07 00 04 01 02 00 34 12 4d"},
    {"write, LW", "01 00 00 00 00 00 00 00 14 00 05 00 00 00 02 02 ff 00 00 c8 00 00 00 01 00 00 00 78 56 9f",
     "01 00 00 00 00 00 00 00 04 00 05 01 00 06"},
    {"write, PLC", "01 00 00 00 00 00 00 00 16 00 05 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 01 02 03 04 4b",
     "01 00 00 00 00 00 00 00 04 00 05 00 01 06"},
    {"collect read, none", "01 00 00 00 00 00 00 00 12 00 06 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 1a",
     "01 00 00 00 00 00 00 00 04 00 06 00 03 09"},
    {"collect write, none", "01 00 00 00 00 00 00 00 12 00 07 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 1b",
     "01 00 00 00 00 00 00 00 04 00 07 00 03 0a"},
    {"read or queue, cached", "01 00 00 00 00 00 00 00 12 00 08 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 1c",
     "01 00 00 00 00 00 00 00 09 00 08 01 04 00 11 22 33 44 b7"},
    {"read-modify-write, LW",  // function 2, step 5, limit 1000 on 0x5678: 0, state 2
     "01 00 00 00 00 00 00 00 26 00 09 00 00 00 02 02 ff 00 00 c8 00 00 00 01 00 00 00 02 00 00 00 05 00 00 "
     "00 e8 03 00 00 00 00 00 00 00 00 00 00 c7",
     "01 00 00 00 00 00 00 00 04 00 09 01 02 0c"},
    {"read-modify-write, PLC",
     "01 00 00 00 00 00 00 00 26 00 09 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 02 00 00 00 05 00 00 "
     "00 e8 03 00 00 00 00 00 00 00 00 00 00 37",
     "01 00 00 00 00 00 00 00 04 00 09 00 01 0a"},
    {"collect read-modify-write, none",
     "01 00 00 00 00 00 00 00 26 00 0a 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 02 00 00 00 05 00 00 "
     "00 e8 03 00 00 00 00 00 00 00 00 00 00 10",
     "01 00 00 00 00 00 00 00 04 00 0a 00 03 0d"},
    {"block read",
     "01 00 00 00 00 00 00 00 23 00 13 02 00 00 01 02 02 03 00 00 0a 00 00 00 02 00 00 00 00 00 00 02 02 ff "
     "00 00 64 00 00 00 01 00 00 00 91",
     "01 00 00 00 00 00 00 00 13 00 13 02 06 00 0d 00 01 04 00 11 22 33 44 01 02 00 34 12 20"},
};

}  // namespace golden
