/*
 * Builds a line of text from the panel clock and draws it over the component's picture. The
 * refresh reads the clock words, formats them and compares the result with the text kept in last;
 * only a difference stores the new text and requests an update. The update then draws from last,
 * so drawing itself never reads the clock.
 */
#include "components/VCmpDateTimeDisp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/regs/VComObj.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"

namespace {

// printf onto the end of the text (at its first NUL), cut at kTextBytes.
void append(char* out, const char* fmt, ...) {
  const size_t used = std::strlen(out);
  // Stops when no character fits before the terminator, which also keeps the size passed below
  // greater than one.
  if (used + 1 >= VCmpDateTimeDisp::kTextBytes) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out + used, VCmpDateTimeDisp::kTextBytes - used, fmt, ap);
  va_end(ap);
}

const char* const kWeekdays[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

}  // namespace

VCmpDateTimeDisp::VCmpDateTimeDisp(int offset) : VCmpMultimode(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[32];
  // With a record cut short the fields keep their defaults, and no date, time or weekday is shown.
  if (c.read(b, sizeof b)) {
    textRect = VRect::corners(vbytes::loadI16Le(b), vbytes::loadI16Le(b + 2), vbytes::loadI16Le(b + 4),
                              vbytes::loadI16Le(b + 6));
    font = VFont::load(b + 8);
    dateMode = vbytes::loadU32Le(b + 16);
    separator = vbytes::loadI16Le(b + 20);
    timeMode = vbytes::loadU32Le(b + 24);
    options = vbytes::loadU32Le(b + 28);
    initDispCmpInf(c);
  }
  // The clock is read straight from SRAM in isRefreshCmp, so the major slot, if there is one, is
  // taken out of buffered use.
  if (VCommParts* r = slotReg(vcmp::kSlotMajor)) r->comBufFlag &= ~VCommParts::kUseComBuf;
  flags |= vcmp::kFlagShown;
  printMask = kPrintText;
  setDrawState(vcmp::kDrawInitial);
}

VCmpDateTimeDisp::~VCmpDateTimeDisp() = default;

void VCmpDateTimeDisp::clockText(const uint16_t w[kClockWords], uint32_t dateMode, int16_t separator, uint32_t timeMode,
                                 uint32_t options, char out[kTextBytes]) {
  out[0] = '\0';
  const int sec = w[0], min = w[1], hour = w[2], day = w[3], month = w[4], year = w[5], wday = w[6];
  // Other date modes add no date. Each part appended from here on ends in a space, which separates
  // it from the next one.
  if (dateMode >= kDateDmy && dateMode <= kDateMd) {
    char y[12], m[12], d[12];
    // The short year is the remainder by 100, so 2024 becomes 24 and 2005 becomes 05.
    std::snprintf(y, sizeof y, (options & kOptLongYear) != 0 ? "%04d" : "%02d",
                  (options & kOptLongYear) != 0 ? year : year % 100);
    std::snprintf(m, sizeof m, (options & kOptNoZeros) != 0 ? "%d" : "%02d", month);
    std::snprintf(d, sizeof d, (options & kOptNoZeros) != 0 ? "%d" : "%02d", day);
    const int sep = separator;
    switch (dateMode) {
      case kDateDmy: append(out, "%s%c%s%c%s ", d, sep, m, sep, y); break;
      case kDateMdy: append(out, "%s%c%s%c%s ", m, sep, d, sep, y); break;
      case kDateYmd: append(out, "%s%c%s%c%s ", y, sep, m, sep, d); break;
      default: append(out, "%s%c%s ", m, sep, d); break;
    }
  }
  // The remainder keeps the index inside the table whatever the clock word holds; 7 gives SUN like
  // 0.
  if ((options & kOptWeekday) != 0) append(out, "(%s) ", kWeekdays[wday % 7]);
  if (timeMode == kTimeHms || timeMode == kTimeHm) {
    if ((options & kOpt12Hour) != 0) {
      // Hour 0 stays 0 ("00:05 AM"), 12 stays 12.
      const char* half = hour <= 11 ? "AM" : "PM";
      // Hour 13 becomes 01 and hour 23 becomes 11, both marked PM.
      const int h = hour > 12 ? hour - 12 : hour;
      if (timeMode == kTimeHms)
        append(out, "%02d:%02d:%02d %s ", h, min, sec, half);
      else
        append(out, "%02d:%02d %s ", h, min, half);
    } else if (timeMode == kTimeHms) {
      append(out, "%02d:%02d:%02d ", hour, min, sec);
    } else {
      append(out, "%02d:%02d ", hour, min);
    }
  }
  // Drops the space behind the last part. The longest usual text, a long-year date with weekday
  // and 12-hour time, takes 11 + 6 + 12 = 29 characters and so fits uncut.
  const size_t n = std::strlen(out);
  if (n > 0) out[n - 1] = '\0';
}

int VCmpDateTimeDisp::isRefreshCmp() {
  if (updateLocaltime(kRefreshTicks) == 0) return 1;
  unsigned char b[2 * kClockWords];
  // A short read keeps the previous text on screen, and the next due pass tries again.
  if (VInComObj::readSRAM(b, kClockSramByte, sizeof b) != static_cast<int>(sizeof b)) return 1;
  uint16_t w[kClockWords];
  for (int i = 0; i < kClockWords; ++i) w[i] = vbytes::loadU16Le(b + 2 * i);
  char now[kTextBytes];
  clockText(w, dateMode, separator, timeMode, options, now);
  // The comparison ends at the terminator, so unset bytes behind it in the local buffer do not
  // count as a change.
  if (std::strncmp(now, last, kTextBytes) != 0) {
    std::memcpy(last, now, kTextBytes);
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

// The base draws the state first, because the text has to lie on top of it. The alpha target is
// cleared at the end so that it does not stay set on drawObj after this call.
int VCmpDateTimeDisp::dispState(int n) {
  const int r = VCmpMultimode::dispState(n);
  txtAlpha.colour = 0;
  doTtfAlpha(font, VRect(0, 0, frame.width(), frame.height()));
  dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(last), font, textRect, -1, 0);
  drawObj.alphaTarget = nullptr;
  return r;
}
