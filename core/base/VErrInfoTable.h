// The built-in table of status codes 0..35: text (UTF-16, shown as stored),
// self-clear time in ticks, text colour (RGB565) and background brush.
#pragma once
#include <cstdint>

// A brush as plain values until the drawing layer's brush type exists.
struct VBrushVal {
  int32_t style;
  uint16_t colour1;
  uint16_t colour2;
  friend bool operator==(const VBrushVal&, const VBrushVal&) = default;
};

inline constexpr VBrushVal warningBrh{1, 0xFFFF, 0xFFFF};
inline constexpr VBrushVal promptBrh{1, 0xFFFF, 0xFFFF};
inline constexpr VBrushVal errorBrh{2, 0xFFFF, 0x0001};

enum class VErrInfoBrush : uint8_t { Error, Warning, Prompt };

struct VErrInfoDesc {
  const char16_t* text;
  int32_t clearTicks;  // kNoClear: cleared only by its condition
  uint16_t colour;
  VErrInfoBrush brush;
};

namespace errinfo {
inline constexpr int kShownCodes = 36;  // codes 0..35 are shown
inline constexpr int32_t kNoClear = -1;

// Codes with a fixed meaning elsewhere in the runtime.
enum Code : int {
  kSystemError = 0,
  kPlcResponseError = 1,
  kPlcNoResponse = 2,
  kBufferFull = 3,
  kSocketConnectError = 4,
  kSocketCommError = 5,
  kMacroCodeError = 6,
  kPrintError = 7,
  kMemoryShortage = 9,
  kMacroCodeTimeout = 11,
  kServerNotReady = 16,
  kBatteryLow = 17,
  kDeviceError = 20,
  kPlcNoResponseReg = 31,
  kFbserverError = 33,
  kSkipDeadPlcs = 37,  // a flag, never shown
};

extern const VErrInfoDesc table[kShownCodes];

const VBrushVal& brushOf(int code);
// The colour shown for RGB565 colour c on a display of colourBits bits: the
// colour itself from 16 bits up, else its grey level.
uint16_t shownColour(uint16_t c, int colourBits);
}  // namespace errinfo
