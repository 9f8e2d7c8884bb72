/*
 * Gives each status code its text, colour and brush, and adapts a colour to the display depth. The
 * code is itself the index into the table, so inserting or removing a row in the middle shifts the
 * meaning of the codes after it.
 */
#include "core/base/VErrInfoTable.h"

namespace errinfo {
namespace {
// RGB565 values: red in the top five bits, green in the middle six, blue in the low five.
constexpr uint16_t kBlue = 0x001F, kGreen = 0x07E0, kRed = 0xF800;
constexpr VErrInfoBrush E = VErrInfoBrush::Error, W = VErrInfoBrush::Warning, P = VErrInfoBrush::Prompt;
}  // namespace

// kShownCodes fixes the size: surplus rows do not compile, but missing ones would silently leave
// zeroed entries at the end.
const VErrInfoDesc table[kShownCodes] = {
    {u"System Error", 200, kBlue, E},  // 0
    {u"PLC Response Error", kNoClear, kBlue, E},
    {u"PLC No Response:", kNoClear, kBlue, E},
    {u"Buffer Full", kNoClear, kBlue, E},
    {u"Socket Connect Error", kNoClear, kBlue, E},
    {u"Socket COMM Error", kNoClear, kBlue, E},  // 5
    {u"MacroCode Error:", 50, kBlue, E},
    {u"Print Error", 50, kBlue, E},
    {u"Send Package Error", kNoClear, kBlue, E},
    {u"Memory Shortage", kNoClear, kBlue, E},
    {u"BCD Transform Overflow", 20, kBlue, E},  // 10
    {u"MacroCode Timeout:", 50, kBlue, E},
    {u"Switch Window Failed", 20, kBlue, E},
    {u"System Crash:INT", kNoClear, kBlue, E},
    {u"SRAM Access Overflow", 50, kBlue, E},
    {u"Waiting to Print", 20, kGreen, P},  // 15
    {u"Server Not Ready", kNoClear, kBlue, E},
    {u"Battery Low", 600, kBlue, E},
    {u"Transmit Data Failed", 10, kBlue, E},
    {u"Data Input Failed", 20, kRed, W},
    {u"Device Error", 100, kBlue, E},  // 20
    {u"Copying File ...", kNoClear, kGreen, P},
    {u"Copy File Failed", 20, kBlue, E},
    {u"Invalid File", 20, kRed, W},
    {u"Password Error", 20, kBlue, W},
    {u"SD Card Full", 20, kBlue, E},  // 25
    {u"USB Disk1 Full", 20, kBlue, E},
    {u"USB Disk2 Full", 20, kBlue, E},
    {u"Profibus Error", kNoClear, kBlue, E},
    {u"", kNoClear, kBlue, E},                  // 29 has no text and no raiser
    {u"System Crash:FPE", kNoClear, kBlue, E},  // 30
    {u"PLC No Response:", kNoClear, kBlue, E},
    {u"RTC Device Error", 600, kBlue, E},
    {u"Fbserver Error:0x", kNoClear, kBlue, E},
    {u"Invalid UserName", 20, kBlue, E},
    {u"Operation Complete", 20, kBlue, E},  // 35
};

const VBrushVal& brushOf(int code) {
  // Tested before the table is indexed, so an unknown or negative code gets the error brush.
  if (code < 0 || code >= kShownCodes) return errorBrh;
  switch (table[code].brush) {
    case VErrInfoBrush::Warning: return warningBrh;
    case VErrInfoBrush::Prompt: return promptBrh;
    case VErrInfoBrush::Error: break;
  }
  return errorBrh;
}

uint16_t shownColour(uint16_t c, int colourBits) {
  if (colourBits >= 16) return c;
  const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
  // Below 16 bits the result is a grey level, not RGB565. The factors bring the channels to a
  // common scale of about 0..255 before averaging: pure red 0xF800 gives 248 / 3 = 82, and white
  // gives 748 / 3 = 249.
  return static_cast<uint16_t>((8 * r + 4 * g + 8 * b) / 3);
}
}  // namespace errinfo
