/*
 * Turns a history record into the text in front of an event's line: sequence number, date and up
 * to three times. dispFormatInfo finds the event for its font, has prefixParts build the columns
 * and draws them from left to right. prefixParts takes its time columns from formatTime, so they
 * share one format.
 */
#include "history/VEventRecord.h"

#include <cstdio>
#include <ctime>

#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "graphics/VTextDraw.h"
#include "history/VEventObj.h"

namespace {

std::tm brokenDown(int32_t sec) {
  // The panel keeps no zone.
  const time_t t = sec;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

// The s16 cast turns indexes from 32768 up negative, which eventAt answers with null.
VEventObj* VEventRecord::event() const { return VEventObj::eventAt(static_cast<int16_t>(eventIdx)); }

int VEventRecord::formatTime(const VEvtTime& t, VEvtDispFormat f, char out[16]) {
  const std::tm tm = brokenDown(t.sec);
  int n;
  // If several format bits are set, the first in this order wins; with none it is hour and minute.
  if ((f & evtfmt::kDayHourMin) != 0)
    n = std::snprintf(out, 16, "%02d/%02d:%02d", tm.tm_mday, tm.tm_hour, tm.tm_min);
  else if ((f & evtfmt::kHms) != 0)
    n = std::snprintf(out, 16, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  else if ((f & evtfmt::kHmsMs) != 0)
    n = std::snprintf(out, 16, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>((t.usec / 1000) % 1000 + 1000) % 1000);
  else
    n = std::snprintf(out, 16, "%02d:%02d", tm.tm_hour, tm.tm_min);
  // snprintf returns the length it wanted, so the result is cut to the 15 characters that fit.
  return n < 0 ? 0 : (n > 15 ? 15 : n);
}

int VEventRecord::dispTimeInfo(const VEvtTime& t, const VFont& font, const VRect& rect, VEvtDispFormat f) const {
  char s[16];
  const int n = formatTime(t, f, s);
  if (t.isSet()) dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(s), font, rect, -1, 0);
  return n;
}

int VEventRecord::prefixParts(VEvtDispFormat f, PrefixPart out[5]) const {
  int k = 0;
  if ((f & evtfmt::kSeq) != 0) {
    PrefixPart& p = out[k++];
    p.len = std::snprintf(p.text, sizeof p.text, "%u", static_cast<unsigned>(seqNum));
    // Pads on the right to five characters, so 42 takes as much room as 65535 and the next column
    // lines up.
    if ((f & evtfmt::kSeqPad) != 0)
      while (p.len < 5) p.text[p.len++] = ' ', p.text[p.len] = '\0';
    p.drawn = true;
  }
  if ((f & evtfmt::kDate) != 0) {
    const std::tm tm = brokenDown(start.sec);
    PrefixPart& p = out[k++];
    p.len = (f & evtfmt::kLongDate) != 0
                ? std::snprintf(p.text, sizeof p.text, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)
                : std::snprintf(p.text, sizeof p.text, "%02d/%02d", tm.tm_mon + 1, tm.tm_mday);
    p.drawn = true;
  }
  const VEvtTime* times[3] = {&start, &ack, &end};
  const VEvtDispFormat bits[3] = {evtfmt::kStartTime, evtfmt::kAckTime, evtfmt::kEndTime};
  for (int t = 0; t < 3; ++t) {
    if ((f & bits[t]) == 0) continue;
    PrefixPart& p = out[k++];
    p.len = formatTime(*times[t], f, p.text);
    // An unset time is still formatted, because its length keeps the column's width.
    p.drawn = times[t]->isSet();
  }
  return k;
}

void VEventRecord::dispFormatInfo(VRect& rect, VEvtDispFormat f) const {
  const VEventObj* e = event();
  if (e == nullptr || e->text() == nullptr) return;
  const VFont* fp = e->text()->getTextFont();
  if (fp == nullptr) return;
  const int w0 = fp->charSize('0', kEncProject).width;
  PrefixPart parts[5];
  const int n = prefixParts(f, parts);
  for (int k = 0; k < n; ++k) {
    if (parts[k].drawn) dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(parts[k].text), *fp, rect, -1, 0);
    // Moves on for undrawn parts too, with one character as a gap: 08:15 in a font 8 wide shifts
    // x1 by 8 * 6 = 48.
    rect.x1 = static_cast<int16_t>(rect.x1 + w0 * (parts[k].len + 1));
  }
}
