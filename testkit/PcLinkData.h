// The editor's recipe transfers over a PC link (pclink's "recipe read" and
// "recipe write"): pieces of commands 0x25 and 0x26 with a progress callback.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "testkit/PcLink.h"

namespace testkit::pclink {

// Piece sizes: a read answer of 4096 bytes fits every receive buffer; a write
// request must fit the panel's serial buffer of 4096 bytes (its head and sum
// take 10).
inline constexpr size_t kRecipeReadPiece = 4096;
inline constexpr size_t kRecipeWritePiece = 4096;
inline constexpr size_t kRecipeSerialWritePiece = 4086;

// Called after each piece with the bytes moved so far and the total.
using Progress = std::function<void(size_t done, size_t total)>;

// Reads length recipe bytes from recipe address address (SRAM byte 1024 +
// address) into *data. False with *why on silence, a bad answer or a status
// other than the data (0xF0 out of range, 0 refused).
bool readRecipe(Link& link, uint32_t address, size_t length, Bytes* data, int timeoutMs, const Progress& progress,
                std::string* why, size_t piece = kRecipeReadPiece);
// Writes data at recipe address address; false with *why as above.
bool writeRecipe(Link& link, uint32_t address, const Bytes& data, int timeoutMs, const Progress& progress,
                 std::string* why, size_t piece = kRecipeWritePiece);

// A Progress printing "<what>: D/T bytes (P%)" on err each time the transfer
// passes another 10 % (and at the end).
Progress tenPercentLines(const std::string& what, std::FILE* err);

}  // namespace testkit::pclink
