// Formatting a register value into the text of a numeric component.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/VCmpMessage.h"

namespace {

// Holds the longest text: "%f" of the largest double (309 digits) with its
// sign, the point and 255 fraction digits; a width is at most 255.
constexpr int kTextBytes = 640;
// Scaled results are compared with this bound before the cast to uint32_t, because converting a
// double outside the range is undefined.
constexpr double kUintTop = 4294967295.0;

bool blankOrNul(unsigned char c) { return c == ' ' || c == 0; }

// 10^n: exact up to 22, the correctly rounded value beyond.
double pow10(int n) {
  // 5^22 is below 2^53, so each product up to 10^22 is exact in a double. Beyond that, repeated
  // multiplication would gather rounding errors, so strtod rounds once.
  if (n <= 22) {
    double p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
  }
  char s[16];
  std::snprintf(s, sizeof s, "1e%d", n);
  return std::strtod(s, nullptr);
}

// Decimal digits of x: 1 for 0, at most 10.
int digits(uint32_t x) {
  int n = 1;
  while (x >= 10) {
    x /= 10;
    ++n;
  }
  return n;
}

// Subtracting in unsigned arithmetic gives INT32_MIN the magnitude 2147483648, where a signed
// negation would overflow.
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// The fixed-point text of x, width w, f fraction digits; its length, or -1.
int fixedText(char* out, double x, int w, int f) {
  // The width counts sign, point and fraction too, and shorter text gets leading blanks: 3.5 with
  // w 4 and f 1 becomes " 3.5". The returned length includes those blanks.
  const int n = std::snprintf(out, kTextBytes, "%*.*f", w, f, x);
  return n < 0 || n >= kTextBytes ? -1 : n;
}

// The scaled value of the integer types; false when it does not exist.
bool scaleInteger(double v, const double p[4], int maxDec, int minDec, double* s) {
  // Equal input ends would divide by zero.
  if (p[0] == p[1]) return false;
  maxDec = std::clamp(maxDec, 0, 9);
  minDec = std::clamp(minDec, 0, 9);
  // Both output ends are brought to the larger number of decimals before interpolating. With
  // maxDec 1 and minDec 2, an upper end of 1000 is multiplied by 10 and a lower end of 500 by 1;
  // dividing by 100 yields 100.0 and 5.00.
  const int m = std::max(maxDec, minDec);
  const double kHigh = pow10(m - maxDec);
  const double kLow = pow10(m - minDec);
  const double kAll = pow10(m);
  *s = (p[3] * kLow + (v - p[1]) * (p[2] * kHigh - p[3] * kLow) / (p[0] - p[1])) / kAll;
  return std::isfinite(*s);
}

// The scaled value of the float types.
bool scaleReal(double v, const double p[4], double* s) {
  if (p[0] == p[1]) return false;
  *s = p[3] + (v - p[1]) * (p[2] - p[3]) / (p[0] - p[1]);
  return std::isfinite(*s);
}

// The unsigned reading turns a stored -1 into 4294967295, matching how the unsigned, hex and
// binary types read the register.
void params(const VCmpMessage::DigitTrait& t, bool asUnsigned, double p[4]) {
  for (int i = 0; i < 4; ++i) {
    if (t.isFloatParams())
      p[i] = t.floatParam(i);
    else if (asUnsigned)
      p[i] = static_cast<uint32_t>(t.intParam(i));
    else
      p[i] = t.intParam(i);
  }
}

// A failed conversion leaves the whole field NUL, so no partial number remains.
int fail(unsigned char* buf, int len) {
  std::memset(buf, 0, static_cast<size_t>(len));
  return 0;
}

// Left, right or leading zeros by the font's alignment byte.
void align(unsigned char* buf, int len, uint8_t mode) {
  int i = 0;
  while (i < len && blankOrNul(buf[i])) ++i;
  if (i == len) return;
  // Leading blanks are shifted out and the freed tail becomes NUL.
  if (mode == 0 || mode == 3) {
    if (i == 0) return;
    std::memmove(buf, buf + i, static_cast<size_t>(len - i));
    std::memset(buf + len - i, 0, static_cast<size_t>(i));
    return;
  }
  if (mode != 1 && mode != 2) return;
  // The text ends at the first NUL and moves to the right end; memmove is needed because the
  // ranges can overlap. "12" in a field of 5 ends up behind three NULs, which mode 2 then turns
  // into "00012".
  int end = i;
  while (end < len && buf[end] != 0) ++end;
  const int n = end - i;
  if (n < len) {
    std::memmove(buf + len - n, buf + i, static_cast<size_t>(n));
    std::memset(buf, 0, static_cast<size_t>(len - n));
  }
  if (mode == 2) VCmpMessage::HeadZerosAlign(buf, len);
}

}  // namespace

// Fills blanks and NULs with zeros and moves a minus to the front, so a right-aligned "-12" in 5
// places becomes "-0012" instead of "00-12".
int VCmpMessage::HeadZerosAlign(unsigned char* buf, int len) {
  bool minus = false;
  for (int i = 0; i < len; ++i) {
    if (blankOrNul(buf[i])) {
      buf[i] = '0';
    } else if (buf[i] == '-') {
      buf[i] = '0';
      minus = true;
    }
  }
  if (minus && len > 0) buf[0] = '-';
  return 1;
}

int VCmpMessage::transformDataToStr(unsigned char* buf, const DigitTrait& t, const RecvDigitDat& raw, int len,
                                    int maxDec, int minDec) const {
  return formatDigits(buf, t, raw, len, maxDec, minDec, theReg().getBytes());
}

// Builds the text in a local buffer, checks it against the format, then copies and aligns it.
// Returns 1 when done, or 0 with the field cleared; a null buffer also gives 0. Text that fills
// len gets no terminator, so callers must go by the length.
int VCmpMessage::formatDigits(unsigned char* buf, const DigitTrait& t, const RecvDigitDat& raw, int len, int maxDec,
                              int minDec, int regBytes) {
  if (buf == nullptr) return 0;
  len = std::max(len, 0);
  std::memset(buf, 0, static_cast<size_t>(len));
  const int digI = t.intDigits;
  const int digF = t.fracDigits;
  const bool scaled = t.scaling != 0;
  char text[kTextBytes];
  int n = -1;
  bool cut = false;  // the float types cut their text to len
  double p[4];
  double s = 0;
  switch (t.type) {
    case DigitTrait::kSigned: {
      // A 2-byte register is sign-extended from its low 16 bits, so 0xFFFF reads as -1.
      const int32_t v = regBytes == 2 ? static_cast<int16_t>(raw.w[0] & 0xFFFFu) : static_cast<int32_t>(raw.w[0]);
      if (!scaled) {
        // Unscaled, the register holds integer and fraction digits together, and a minus takes one
        // place. With 3 integer digits and 1 fraction digit, -123 passes and shows as "-12.3",
        // while -1234 fails.
        if (digits(magnitude(v)) + (v < 0 ? 1 : 0) > digI + digF) return fail(buf, len);
        n = digF == 0 ? std::snprintf(text, kTextBytes, "%d", v) : fixedText(text, v / pow10(digF), digI, digF);
        break;
      }
      params(t, false, p);
      if (!scaleInteger(v, p, maxDec, minDec, &s)) return fail(buf, len);
      const double r = std::trunc(s);
      // The range test must precede the cast to int32_t in the digit count.
      if (r < INT32_MIN || r > INT32_MAX) return fail(buf, len);
      if (digits(magnitude(static_cast<int32_t>(r))) + (s < 0 ? 1 : 0) > digI) return fail(buf, len);
      n = fixedText(text, s, digI, digF);
      break;
    }
    case DigitTrait::kUnsigned: {
      const uint32_t v = regBytes == 2 ? raw.w[0] & 0xFFFFu : raw.w[0];
      if (!scaled) {
        if (digits(v) > digI + digF) return fail(buf, len);
        n = digF == 0 ? std::snprintf(text, kTextBytes, "%u", v) : fixedText(text, v / pow10(digF), digI, digF);
        break;
      }
      params(t, true, p);
      if (!scaleInteger(v, p, maxDec, minDec, &s)) return fail(buf, len);
      const double r = std::fabs(std::trunc(s));
      if (r > kUintTop) return fail(buf, len);
      if (digits(static_cast<uint32_t>(r)) > digI) return fail(buf, len);
      n = fixedText(text, s, digI, digF);
      break;
    }
    case DigitTrait::kHex:
    case DigitTrait::kBinary: {
      uint32_t v = raw.w[0];
      if (scaled) {
        params(t, true, p);
        if (!scaleInteger(v, p, maxDec, minDec, &s)) return fail(buf, len);
        const double r = std::trunc(s);
        if (r < 0 || r > kUintTop) return fail(buf, len);
        v = static_cast<uint32_t>(r);
      }
      if (t.type == DigitTrait::kBinary) {
        // The leftmost character is the highest bit shown: 5 in a field of 4 gives "0101".
        // Positions above bit 31 get '0' without shifting, since a shift by 32 or more is
        // undefined.
        for (int i = 0; i < len; ++i) {
          const int bit = len - 1 - i;
          buf[i] = bit < 32 && ((v >> bit) & 1u) != 0 ? '1' : '0';
        }
        align(buf, len, t.padding());
        return 1;
      }
      n = std::snprintf(text, kTextBytes, "%X", v);
      break;
    }
    // The field is filled whatever the value, so the display reveals neither the number nor its
    // length.
    case DigitTrait::kPassword: std::memset(buf, '*', static_cast<size_t>(len)); return 1;
    case DigitTrait::kFloat32:
    case DigitTrait::kFloat64: {
      double f = 0;
      if (t.type == DigitTrait::kFloat32) {
        float x;
        std::memcpy(&x, &raw.w[0], sizeof x);
        f = x;
      } else {
        // The first word holds the low half of the double, the second the high half.
        const uint64_t bits = raw.w[0] | static_cast<uint64_t>(raw.w[1]) << 32;
        std::memcpy(&f, &bits, sizeof f);
      }
      if (scaled) {
        params(t, false, p);
        if (!scaleReal(f, p, &s)) return fail(buf, len);
        // Narrowing can turn a large finite double into infinity, so the finite test follows it.
        f = t.type == DigitTrait::kFloat32 ? static_cast<float>(s) : s;
      }
      if (!std::isfinite(f)) return fail(buf, len);
      n = fixedText(text, f, digI, digF);
      if (n < 0) return fail(buf, len);
      const char* dot = std::strchr(text, '.');
      // Everything before the point counts, including a minus: with 3 integer digits, "1234.50"
      // fails. Once this passes, cutting to len 6 merely shortens "12.3456" to "12.345".
      if ((dot != nullptr ? static_cast<int>(dot - text) : n) > digI) return fail(buf, len);
      cut = true;
      break;
    }
    default: return 1;
  }
  // Integer and hex text that is too long fails instead of being cut, because losing its last
  // digits would show a different number.
  if (n < 0 || (!cut && n > len)) return fail(buf, len);
  std::memcpy(buf, text, static_cast<size_t>(std::min(n, len)));
  align(buf, len, t.padding());
  return 1;
}
