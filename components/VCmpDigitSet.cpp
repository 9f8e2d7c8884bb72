/*
 * Lets the operator type a number into a field and writes it to a register. Outside an entry,
 * isRefreshCmp turns raw into the characters of buf_; during an entry the key methods edit buf_,
 * with cur_ and oldInputMsg.firstKey deciding where the next key lands. isDataLegal is the way
 * back: it checks buf_ against the limits in trait.p, which getLimits may refresh from a register,
 * and converts it to register form. dealEnter stores that in raw, queues the write and ends the
 * entry, after which the next refresh rebuilds buf_ from raw.
 */
#include "components/VCmpDigitSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "components/VCmpDigitDisp.h"
#include "components/VRefValue.h"
#include "components/VRegWrCtrl.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VUtils.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"

namespace {

constexpr int kLbLimitDecimals = 9900;  // with LB9901: limits keep their own decimals
constexpr int kFormatDigitOpts = 19;
constexpr int kFormatLimitColours = 24;
// Saturation bound of the 64-bit parsers: beyond every 32-bit limit.
constexpr int64_t kSat = int64_t{1} << 50;

bool lbSet(int n) { return (VLwObj::Instance()->readLBDat(n, 1) & 1) != 0; }

// The test divides before multiplying, so the product itself can't overflow. k must be positive;
// the callers pass number bases and powers of ten.
int64_t satMul(int64_t v, int64_t k) {
  if (v > kSat / k) return kSat;
  if (v < -kSat / k) return -kSat;
  return v * k;
}

// Both inputs stay far below the 64-bit range, so the plain sum is formed first and clamped
// afterwards.
int64_t satAdd(int64_t v, int64_t d) { return std::clamp(v + d, -kSat, kSat); }

// 10^d for 0 <= d <= 18; larger d saturates.
int64_t pow10i(int d) {
  int64_t r = 1;
  for (int i = 0; i < d && i < 18; ++i) r *= 10;
  return d > 18 ? kSat : r;
}

int32_t toI32(double x) {
  // NaN is the one value not equal to itself; it becomes 0. The clamp comes before the cast
  // because converting an out-of-range double to an integer is undefined.
  if (!(x == x)) return 0;
  return static_cast<int32_t>(std::clamp(x, -2147483648.0, 2147483647.0));
}

uint32_t toU32(double x) {
  if (!(x == x)) return 0;
  return static_cast<uint32_t>(std::clamp(x, 0.0, 4294967295.0));
}

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float bitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Index into the three range tables below: 1 byte, 2 bytes, and 4 bytes for other sizes.
int sizeIndex(int bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : 2; }
constexpr int64_t kSignedMax[3] = {127, 32767, 2147483647};
constexpr int64_t kSignedMin[3] = {-128, -32768, -2147483648LL};
constexpr uint64_t kUnsignedMax[3] = {255, 65535, 4294967295u};

// A decimal integer from s (an optional sign, then digits) in 64 bits,
// saturating.
int64_t parseDec(const char* s) {
  // Parsing stops at the first character that isn't a digit. A long row of digits ends at kSat,
  // which still lies beyond the 32-bit limits, so the later range test refuses it.
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = satAdd(satMul(v, 10), *s - '0');
  return neg ? -v : v;
}

}  // namespace

// --- construction -------------------------------------------------------------------------------

VCmpDigitSet::VCmpDigitSet(int offset) : VCmpInput(offset) {
  // The fields are read in record order through one cursor, so each read or skip must stay in
  // place or the later ones start at the wrong byte.
  VHmiFile::Cursor& c = recCursor();
  const int32_t version = hmiVersion();
  trait.read(c, version);
  upColor = downColor = trait.font.color.value;
  if (version >= kFormatDigitOpts) {
    digitOpts = c.u32();
    // The position of the limit register's address is kept and the address skipped, whether or not
    // it is used; the register object is built from that position just for dynamic limits. If the
    // allocation fails, getLimits finds no register and the fixed limits stay in force.
    const uint64_t limAt = c.pos();
    c.skip(sizeof(VRegAddr));
    if (c.ok() && isDynamicBound() && limAt <= INT32_MAX)
      setSlotReg(kSlotLimit, new (std::nothrow) VCommParts(static_cast<int>(limAt), VCommParts::kUseComBuf));
  }
  if (version >= kFormatLimitColours) {
    upColor = c.u32();
    downColor = c.u32();
  }
  initAudioInf(c);
  initCtrlCmpInf(c);
  readEntryTail(c);
  if (VCommParts* r = slotReg(vcmp::kSlotMajor)) r->addr.setDataTypeBytes(r->addr.getBytes());
  if (VCommParts* w = slotReg(kSlotWrite)) w->addr.setDataTypeBytes(w->addr.getBytes());
  // Seeds the cached pair from the record, so getLimits reports a change only when the limit
  // register differs from the limits already in trait.p.
  limHigh = trait.intParam(0);
  limLow = trait.intParam(1);
  // The length must be known before fillInitial, which places its characters by n_.
  n_ = computeFieldLen();
  fillInitial();
  printMask = kPrintText;
  setDrawState(vcmp::kDrawInitial);
}

VCmpDigitSet::~VCmpDigitSet() = default;

int VCmpDigitSet::computeFieldLen() const {
  int n = 0;
  if (trait.font.isTtf()) {
    // One extra cell is for the decimal point: 5 integer and 2 fraction digits need 8 cells. Fonts
    // of the other kind get as many cells as '0' fits across the edit area.
    n = trait.fracDigits > 0 ? trait.intDigits + trait.fracDigits + 1 : trait.intDigits;
  } else {
    const int w = trait.font.charSize('0', kEncProject).width;
    n = w > 0 ? editRect.width() / w : 0;
  }
  // The field never passes the edit buffer.
  return std::clamp(n, 0, kEditChars);
}

void VCmpDigitSet::clearBuf() { std::memset(buf_, 0, sizeof buf_); }

void VCmpDigitSet::fillInitial() {
  clearBuf();
  if (n_ <= 0) return;
  if (trait.type == DigitTrait::kPassword) {
    std::memset(buf_, '*', static_cast<size_t>(n_));
    return;
  }
  // Padding 0 fills from the left, 1 from the right and 2 from the right with leading zeros. With
  // n_ = 5, 0 puts a zero in the first cell, 1 in the last, and 2 gives 00000.
  switch (trait.padding()) {
    case 0: buf_[0] = '0'; break;
    case 1: buf_[n_ - 1] = '0'; break;
    case 2: std::memset(buf_, '0', static_cast<size_t>(n_)); break;
    default: break;
  }
}

void VCmpDigitSet::setEditText(const char* s) {
  clearBuf();
  if (s == nullptr) return;
  // Text longer than the field loses its tail; shorter text leaves the remaining cells zero.
  const size_t k = std::min(std::strlen(s), static_cast<size_t>(n_));
  std::memcpy(buf_, s, k);
}

int VCmpDigitSet::regSize() const {
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  // A size of 0 stands for no usable number register; isDataLegal refuses signed and unsigned
  // entries on it.
  if (r == nullptr || r->addr.reg_type == 0) return 0;
  const int b = r->addr.getBytes();
  return b == 1 || b == 2 ? b : 4;
}

// --- buffer helpers --------------------------------------------------------------------------

int VCmpDigitSet::findStartBuf() const {
  for (int i = 0; i < n_; ++i)
    if (!isBlank(i)) return i;
  // An empty field yields n_, so the loops that start from this index simply don't run.
  return n_;
}

int VCmpDigitSet::checkInvalidBlankChar() const {
  // Finds a single empty cell with a filled one on both sides, as in 12 4. The end cells lack a
  // neighbour, so the loop leaves them out.
  for (int i = 1; i + 1 < n_; ++i)
    if (isBlank(i) && !isBlank(i - 1) && !isBlank(i + 1)) return 1;
  return 0;
}

// Gives -1 for a minus after the first filled cell or for a second point, 2 for one point and 0
// for none. 1-2 and 1.2.3 fail, -1.2 passes.
int VCmpDigitSet::checkFmtValid() const {
  const int s = findStartBuf();
  bool dot = false;
  for (int i = s; i < n_; ++i) {
    if (buf_[i] == '-' && i != s) return -1;
    if (buf_[i] == '.') {
      if (dot) return -1;
      dot = true;
    }
  }
  return dot ? 2 : 0;
}

int VCmpDigitSet::checkInputOverflow() const {
  int integer = 0;
  int fraction = 0;
  bool dot = false;
  for (int i = findStartBuf(); i < n_; ++i) {
    const unsigned char ch = buf_[i];
    // Signs and blanks use up no digits. With 3 integer and 2 fraction digits, -123.45 fits, while
    // 1234 and 1.234 overflow.
    if (isBlank(i) || ch == '-' || ch == '+') continue;
    if (ch == '.') {
      dot = true;
      continue;
    }
    ++(dot ? fraction : integer);
  }
  return integer > trait.intDigits || fraction > trait.fracDigits ? 1 : 0;
}

// Measures from the first filled cell to the last one. The field is full when that span covers all
// n_ cells, which is when shifting left would push a character out.
int VCmpDigitSet::checkInputFull() const {
  int len = 0;
  for (int i = findStartBuf(); i < n_; ++i)
    if (!isBlank(i)) len = i - findStartBuf() + 1;
  return len >= n_ ? 1 : 0;
}

void VCmpDigitSet::dispInvalidDigit() {
  clearBuf();
  if (n_ <= 0) return;
  std::memset(buf_, '*', static_cast<size_t>(n_));
  if (trait.fracDigits > 0 && trait.intDigits < n_) buf_[trait.intDigits] = '.';
}

// Filters single keys by number type. A point needs fraction digits for the integer types but is
// accepted for floats regardless; whether the resulting text makes sense is left to isDataLegal.
bool VCmpDigitSet::isTypeChar(int ch) const {
  const bool digit = ch >= '0' && ch <= '9';
  switch (trait.type) {
    case DigitTrait::kSigned: return digit || ch == '-' || (ch == '.' && trait.fracDigits > 0);
    case DigitTrait::kUnsigned: return digit || (ch == '.' && trait.fracDigits > 0);
    case DigitTrait::kHex: return digit || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    case DigitTrait::kBinary: return ch == '0' || ch == '1';
    case DigitTrait::kPassword: return digit;
    case DigitTrait::kFloat32:
    case DigitTrait::kFloat64: return digit || ch == '.' || ch == '-';
    default: return false;
  }
}

// --- limits -----------------------------------------------------------------------------------

int VCmpDigitSet::getLimits() {
  // Returns 1 when there is no limit register or nothing changed, 0 when it couldn't be read, and
  // 2 when new limits were taken over.
  const VCommParts* r = isDynamicBound() ? slotReg(kSlotLimit) : nullptr;
  if (r == nullptr) return 1;
  // The register's whole value: a damaged record can give it any size.
  vcmp::RefValue value(r->addr);
  unsigned char* v = value.data();
  const int bytes = std::clamp(r->addr.getBytes(), 0, kRawBytes);
  if (r->readFromComBuf(v) != vcmp::kAccDone) return 0;
  int32_t lo = 0;
  int32_t hi = 0;
  // The low limit comes first in the register and the high one second. Float limits and full-size
  // registers hold two 4-byte values; otherwise the register is split in half, so 4 bytes give two
  // 2-byte items.
  if (trait.isFloatParams() || bytes == kRawBytes) {
    std::memcpy(&lo, v, 4);
    std::memcpy(&hi, v + 4, 4);
  } else {
    const int half = std::max(bytes / 2, 1);
    VRegBuf items(&r->addr, v, half);
    lo = items[0];
    hi = items[1];
  }
  if (lo == limLow && hi == limHigh) return 1;
  limLow = lo;
  limHigh = hi;
  // The new limits overwrite the record's own, high in p[0] and low in p[1], so the legality test
  // and the published limits follow the register without further work. Float limits are kept as
  // raw bits.
  trait.p[1] = static_cast<uint32_t>(lo);
  trait.p[0] = static_cast<uint32_t>(hi);
  return 2;
}

// --- legality ----------------------------------------------------------------------------------

int VCmpDigitSet::isDataLegal(RecvDigitDat* out) {
  // The shape tests come first, so the conversions below work on text with at most one point and a
  // minus at the front.
  if (n_ <= 0) return kMalformed;
  if (checkInvalidBlankChar() != 0) return kMalformed;
  if (checkFmtValid() < 0) return kMalformed;
  const int start = findStartBuf();
  char text[kEditChars + 1] = {};
  int len = 0;
  // Leading blanks are dropped and the first zero byte ends the text, which turns left- and
  // right-aligned fields into the same string.
  for (int i = start; i < n_ && buf_[i] != 0; ++i) text[len++] = static_cast<char>(buf_[i]);
  // Starts from the current value, so a type that sets just w[0] keeps the w[1] already in raw.
  RecvDigitDat res = raw;
  // This call can change trait.p and the cached limits even though the method looks like a pure
  // test. It has to precede the reads of the parameters below.
  if (getLimits() == 0) return kLimitUnread;

  const int F = trait.fracDigits;
  const int mD = maxDec();
  const int nD = minDec();
  // The two scaled limits may carry different numbers of decimals; M is the larger, used to bring
  // both to one scale.
  const int M = std::max(mD, nD);
  // In this mode the limits count in units of the last fraction digit: with F = 2 an entry of
  // 12.34 is multiplied by 100 and compared as 1234.
  const bool multiplied = lbSet(sysreg::kLbSecondLimits) && !lbSet(kLbLimitDecimals) && mD + nD <= 0;
  const double m = multiplied ? std::pow(10.0, F) : 1.0;
  // Tolerance for float limits, a tenth of the last shown decimal: F = 2 gives 0.001.
  const float eps = 1.0f / std::pow(10.0f, static_cast<float>(F + 1));
  const int size = regSize();
  const int si = sizeIndex(size);
  const bool scaled = trait.scaling != 0;
  const int64_t p1 = trait.intParam(0), p2 = trait.intParam(1), p3 = trait.intParam(2), p4 = trait.intParam(3);
  const uint64_t u1 = trait.p[0], u2 = trait.p[1], u3 = trait.p[2], u4 = trait.p[3];

  switch (trait.type) {
    case DigitTrait::kSigned:
    case DigitTrait::kUnsigned: {
      // A bit register holds no number.
      if (size == 0) return kMalformed;
      const bool isSigned = trait.type == DigitTrait::kSigned;
      if (!isSigned && std::strchr(text, '-') != nullptr) return kMalformed;
      // Without scaling the register holds the number with its point removed, so this is done in
      // integers to avoid rounding errors. For F = 2, 12.5 gives the digits 125 with k = 1, and
      // the missing decimal makes 1250.
      if (!scaled) {
        char digits[kEditChars + 1] = {};
        int k = 0;
        int d = 0;
        bool dot = false;
        for (int i = 0; i < len; ++i) {
          if (text[i] == '.') {
            dot = true;
            continue;
          }
          if (dot && text[i] >= '0' && text[i] <= '9') ++k;
          digits[d++] = text[i];
        }
        // Positive when fewer decimals were typed than the format has, negative when more were.
        // Surplus decimals are cut, not rounded: 1.239 with F = 2 becomes 123.
        const int f = F - k;
        int64_t v = parseDec(digits);
        if (f > 0)
          v = satMul(v, pow10i(f));
        else if (f < 0)
          v /= pow10i(-f);
        if (isSigned) {
          // The tighter of the set limit and the register's own range applies: a limit of 100000
          // on a 2-byte register still refuses values above 32767, which the register couldn't
          // hold.
          if (v > std::min(p1, kSignedMax[si])) return kAbove;
          if (v < std::max(p2, kSignedMin[si])) return kBelow;
          res.w[0] = static_cast<uint32_t>(static_cast<int32_t>(v));
        } else {
          if (v < 0 || static_cast<uint64_t>(v) > u1 || static_cast<uint64_t>(v) > kUnsignedMax[si]) return kAbove;
          if (static_cast<uint64_t>(v) < u2) return kBelow;
          res.w[0] = static_cast<uint32_t>(v);
        }
        break;
      }
      // With scaling, parameters 2 and 3 are the high and low limits of what is shown, and 0 and 1
      // the matching register values. The entry is tested in shown units and then mapped onto the
      // register range.
      const double x = std::strtod(text, nullptr);
      const double aHi = isSigned ? static_cast<double>(p3) : static_cast<double>(u3);
      const double aLo = isSigned ? static_cast<double>(p4) : static_cast<double>(u4);
      const double rHi = isSigned ? static_cast<double>(p1) : static_cast<double>(u1);
      const double rLo = isSigned ? static_cast<double>(p2) : static_cast<double>(u2);
      if (x * m * std::pow(10.0, mD) > aHi) return kAbove;
      if (x * m * std::pow(10.0, nD) < aLo) return kBelow;
      const double den = aHi * std::pow(10.0, M - mD) - aLo * std::pow(10.0, M - nD);
      // Equal shown limits leave no range to map from.
      if (den == 0) return kAbove;
      // Linear mapping with entry and limits at M decimals. For register values 0 to 4000 shown as
      // 0 to 100.0 (aHi = 1000, mD = 1, nD = 0), an entry of 25 gives 250 * 4000 / 1000 = 1000.
      const double y = rLo + (x * std::pow(10.0, M) - aLo * std::pow(10.0, M - nD)) * (rHi - rLo) / den;
      // The cast cuts toward zero, so half is added away from zero first: 2.5 becomes 3 and -2.5
      // becomes -3.
      if (isSigned)
        res.w[0] = static_cast<uint32_t>(toI32(y >= 0 ? y + 0.5 : y - 0.5));
      else
        res.w[0] = toU32(y + 0.5);
      break;
    }
    case DigitTrait::kHex:
    case DigitTrait::kBinary: {
      const bool hex = trait.type == DigitTrait::kHex;
      int64_t v = 0;
      const char* s = text;
      // isRefreshCmp may have put a plus in front of the shown value; without this skip the digit
      // loop would stop at once and read 0.
      if (*s == '+') ++s;
      for (int i = 0; s[i] != 0 && i < n_; ++i) {
        const char ch = s[i];
        int d = -1;
        if (ch >= '0' && ch <= '9')
          d = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
          d = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
          d = ch - 'A' + 10;
        if (d < 0 || (!hex && d > 1)) break;
        // Hex 1F gives 1 * 16 + 15 = 31 and binary 101 gives 5. Saturation keeps a long entry
        // positive, so the unsigned compares below remain meaningful.
        v = satAdd(satMul(v, hex ? 16 : 2), d);
      }
      if (!scaled) {
        if (static_cast<uint64_t>(v) > u1) return kAbove;
        if (static_cast<uint64_t>(v) < u2) return kBelow;
        res.w[0] = static_cast<uint32_t>(v);
        break;
      }
      const int64_t mi = static_cast<int64_t>(m);
      if (static_cast<uint64_t>(satMul(satMul(v, mi), pow10i(mD))) > u3) return kAbove;
      if (static_cast<uint64_t>(satMul(satMul(v, mi), pow10i(nD))) < u4) return kBelow;
      const double den = static_cast<double>(u3) * std::pow(10.0, M - mD) -
                         static_cast<double>(u4) * std::pow(10.0, M - nD);
      if (den == 0) return kAbove;
      // The same mapping as for scaled decimals, with the parameters taken as unsigned.
      const double y = static_cast<double>(u2) +
                       (static_cast<double>(v) * std::pow(10.0, M) - static_cast<double>(u4) * std::pow(10.0, M - nD)) *
                           (static_cast<double>(u1) - static_cast<double>(u2)) / den;
      res.w[0] = toU32(y + 0.5);
      break;
    }
    // No limits apply to a password. Characters other than digits, such as the stars of the
    // initial fill, are passed over, and a long number wraps at 32 bits.
    case DigitTrait::kPassword: {
      uint32_t v = 0;
      for (int i = 0; i < len; ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10u + static_cast<uint32_t>(text[i] - '0');
      res.w[0] = v;
      break;
    }
    case DigitTrait::kFloat32: {
      const float x = std::strtof(text, nullptr);
      const bool fp = trait.isFloatParams();
      // The limits may be stored as float bits or as integers; this reads either kind as a float.
      auto param = [&](int i) { return fp ? bitsFloat(trait.p[i]) : static_cast<float>(trait.intParam(i)); };
      if (!scaled) {
        // An entry may pass a limit by up to eps. With a high limit of 10 and one fraction digit
        // eps is 0.01, so 10.005 is accepted and 10.02 is refused.
        if (x - param(0) > eps) return kAbove;
        if (param(1) - x > eps) return kBelow;
        res.w[0] = floatBits(x);
        break;
      }
      if (x - param(2) > eps) return kAbove;
      if (param(3) - x > eps) return kBelow;
      // Equal shown limits would make the divisor below zero.
      if (param(2) == param(3)) return kAbove;
      res.w[0] = floatBits(param(1) + (x - param(3)) * (param(0) - param(1)) / (param(2) - param(3)));
      break;
    }
    case DigitTrait::kFloat64: {
      const double x = std::strtod(text, nullptr);
      const bool fp = trait.isFloatParams();
      auto param = [&](int i) {
        return fp ? static_cast<double>(bitsFloat(trait.p[i])) : static_cast<double>(trait.intParam(i));
      };
      // The tolerance is the same as for the 32-bit type, though values are compared as doubles.
      const double e = eps;
      double y = x;
      if (!scaled) {
        if (x - param(0) > e) return kAbove;
        if (param(1) - x > e) return kBelow;
      } else {
        if (x - param(2) > e) return kAbove;
        if (param(3) - x > e) return kBelow;
        if (param(2) == param(3)) return kAbove;
        y = param(1) + (x - param(3)) * (param(0) - param(1)) / (param(2) - param(3));
      }
      // A double fills both words of the result, unlike the other types.
      std::memcpy(res.w, &y, sizeof y);
      break;
    }
    default: break;
  }
  // The result is handed out for legal entries alone; callers that need just the verdict pass
  // null.
  if (out != nullptr) *out = res;
  return kLegal;
}

// --- limit publishing -----------------------------------------------------------------------------

namespace {

// The limit text of a decimal type with d implied decimals.
void decText(char* out, int64_t lim, int d, bool isSigned) {
  if (d <= 0) {
    if (isSigned)
      std::snprintf(out, 32, "%d", static_cast<int>(lim));
    else
      std::snprintf(out, 32, "%u", static_cast<unsigned>(lim));
    return;
  }
  const int64_t p = pow10i(d);
  const int64_t ip = lim / p;
  // The remainder comes from the magnitude, so no second minus lands behind the point. -1234 with
  // d = 2 gives -12.34.
  const int64_t rem = (lim < 0 ? -lim : lim) % p;
  // Division cuts -5 / 100 to 0 and loses the sign, so it is put back by hand: -0.05.
  const char* sign = lim < 0 && ip == 0 ? "-" : "";
  std::snprintf(out, 32, "%s%lld.%0*lld", sign, static_cast<long long>(ip), std::min(d, 18),
                static_cast<long long>(rem));
}

void copyCut(char* out, const char* s) {
  const size_t k = std::min<size_t>(std::strlen(s), 31);
  std::memcpy(out, s, k);
  out[k] = '\0';
}

}  // namespace

void VCmpDigitSet::limitTexts(char* maxTxt, char* minTxt) const {
  maxTxt[0] = minTxt[0] = '\0';
  const bool scaled = trait.scaling != 0;
  int dHi = trait.fracDigits;
  int dLo = trait.fracDigits;
  int iHi = 0;
  int iLo = 1;
  // With scaling the operator types in shown units, so the shown limits in parameters 2 and 3 are
  // published in place of the register limits.
  if (scaled) {
    iHi = 2;
    iLo = 3;
    // Scaled limits have their own decimals unless the second-limits bit is set and both counts
    // add up to 0 or less; then the field's fraction digits apply.
    if (!(lbSet(sysreg::kLbSecondLimits) && maxDec() + minDec() <= 0)) {
      dHi = maxDec();
      dLo = minDec();
    }
  }
  switch (trait.type) {
    case DigitTrait::kSigned:
      decText(maxTxt, trait.intParam(iHi), dHi, true);
      decText(minTxt, trait.intParam(iLo), dLo, true);
      break;
    case DigitTrait::kUnsigned:
      decText(maxTxt, trait.p[iHi], dHi, false);
      decText(minTxt, trait.p[iLo], dLo, false);
      break;
    case DigitTrait::kHex:
    case DigitTrait::kBinary: {
      const uint64_t p = static_cast<uint64_t>(pow10i(dLo));
      // Adding p / 2 before dividing rounds to the nearest whole: 250 with p = 100 gives 3.
      std::snprintf(maxTxt, 32, "%x", static_cast<unsigned>((trait.p[iHi] + p / 2) / p));
      std::snprintf(minTxt, 32, "%x", static_cast<unsigned>((trait.p[iLo] + p / 2) / p));
      break;
    }
    case DigitTrait::kFloat32:
    case DigitTrait::kFloat64: {
      char fmt[24];
      // Builds a format such as %5.2f from the digit counts. The caps bound the output: the
      // largest float has 39 integer digits, which with sign, point and 20 decimals makes 61
      // characters, within tmp.
      std::snprintf(fmt, sizeof fmt, "%%%d.%df", std::min<int>(trait.intDigits, 40),
                    std::min<int>(trait.fracDigits, 20));
      const bool fp = trait.isFloatParams();
      const double hi = fp ? static_cast<double>(trait.floatParam(iHi)) : static_cast<double>(trait.intParam(iHi));
      const double lo = fp ? static_cast<double>(trait.floatParam(iLo)) : static_cast<double>(trait.intParam(iLo));
      char tmp[96];
      // The published texts hold 31 characters.
      std::snprintf(tmp, sizeof tmp, fmt, hi);
      copyCut(maxTxt, tmp);
      std::snprintf(tmp, sizeof tmp, fmt, lo);
      copyCut(minTxt, tmp);
      break;
    }
    default: break;
  }
}

void VCmpDigitSet::limitValues(int32_t* maxVal, int32_t* minVal) const {
  const bool scaled = trait.scaling != 0;
  const int iHi = scaled ? 2 : 0;
  const int iLo = scaled ? 3 : 1;
  // Drops the implied decimals with rounding. Working on the magnitude treats both signs alike:
  // with 2 fraction digits 1250 gives 13 and -1250 gives -13.
  auto whole = [this](int64_t lim, bool isSigned) {
    const int64_t p = pow10i(trait.fracDigits);
    const int64_t a = lim < 0 ? -lim : lim;
    const int64_t w = (a + p / 2) / p;
    return static_cast<int32_t>(isSigned && lim < 0 ? -w : w);
  };
  switch (trait.type) {
    case DigitTrait::kSigned:
      *maxVal = whole(trait.intParam(iHi), true);
      *minVal = whole(trait.intParam(iLo), true);
      break;
    case DigitTrait::kUnsigned:
      *maxVal = whole(trait.p[iHi], false);
      *minVal = whole(trait.p[iLo], false);
      break;
    case DigitTrait::kFloat32:
    case DigitTrait::kFloat64:
      if (trait.isFloatParams()) {
        *maxVal = toI32(std::trunc(static_cast<double>(trait.floatParam(iHi)) + 0.5));
        *minVal = toI32(std::trunc(static_cast<double>(trait.floatParam(iLo)) + 0.5));
      } else {
        *maxVal = trait.intParam(iHi);
        *minVal = trait.intParam(iLo);
      }
      break;
    // The remaining types are published without dropping decimals.
    default:
      *maxVal = trait.intParam(iHi);
      *minVal = trait.intParam(iLo);
      break;
  }
}

// Puts the current limits into the system registers as numbers and as texts. isRefreshCmp repeats
// this during an entry, so limits that change meanwhile show up. For a password the texts are
// null.
void VCmpDigitSet::storeLimits() {
  char hi[32];
  char lo[32];
  limitTexts(hi, lo);
  int32_t vHi = 0;
  int32_t vLo = 0;
  limitValues(&vHi, &vLo);
  VLwObj* lw = VLwObj::Instance();
  lw->setNumInputMaxVal(vHi);
  lw->setNumInputMinVal(vLo);
  const bool texts = trait.type != DigitTrait::kPassword && trait.type <= DigitTrait::kFloat64;
  lw->setNumInputMaxTxt(texts ? hi : nullptr);
  lw->setNumInputMinTxt(texts ? lo : nullptr);
}

// --- register reading and the scan ------------------------------------------------------------------

int VCmpDigitSet::readDigitCommDat() {
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr) return 0;
  unsigned char v[64] = {};
  const int bytes = std::clamp(r->addr.getBytes(), 0, kRawBytes);
  // A register that doesn't fit v is refused before the read, which would otherwise write past the
  // buffer.
  if (r->addr.getBytes() > static_cast<int>(sizeof v)) return 0;
  const int status = r->readFromComBuf(v);
  if (status == 0) return 0;
  const bool initial = drawState() == vcmp::kDrawInitial;
  // The first value has to come from a completed read; after that, other nonzero statuses are
  // accepted too.
  if (initial && status != vcmp::kAccDone) return 0;
  RecvDigitDat now;
  std::memcpy(now.w, v, static_cast<size_t>(bytes));
  if (std::memcmp(now.w, raw.w, sizeof now.w) != 0) {
    raw = now;
    return 1;
  }
  // A first value equal to raw still counts as new, or the field would keep its initial fill.
  return initial ? 1 : 0;
}

int VCmpDigitSet::isRefreshCmp() {
  // Taken before the branches, so a limit change rebuilds the text and colour even when the value
  // itself stayed the same.
  const int lim = getLimits();
  if (isInputNow()) {
    // The condition that permits input has gone while the entry was open: the entry is dropped
    // unwritten, and the initial state makes the next pass load the register value again.
    if (isTrigInputActive() == 0) {
      finishInput();
      closeKeyWin();
      setDrawState(vcmp::kDrawInitial);
    }
    storeLimits();
  } else if (readDigitCommDat() != 0 || drawState() == vcmp::kDrawUpdate || lim >= 2) {
    clearBuf();
    if (n_ > 0 && transformDataToStr(buf_, trait, raw, n_, maxDec(), minDec()) == 0) {
      dispInvalidDigit();
    } else if (n_ > 0 && isDispSign()) {
      // A plus needs a free cell. With leading zeros the first 0 is given up for it, so 00123
      // becomes +0123; a field otherwise full stays without a sign.
      bool full = std::memchr(buf_, 0, static_cast<size_t>(n_)) == nullptr;
      if (full && trait.padding() == 2 && buf_[0] == '0') {
        buf_[0] = ' ';
        full = false;
      }
      const int s = findStartBuf();
      if (!full && s < n_ && buf_[s] != '-') {
        // Right-aligned text has a blank in front for the sign. Left-aligned text moves one cell
        // to the right, from 123 to +123; the free cell found above means no digit is lost.
        if (s > 0) {
          buf_[s - 1] = '+';
        } else {
          std::memmove(buf_ + 1, buf_, static_cast<size_t>(n_ - 1));
          buf_[0] = '+';
        }
      }
    }
    // The test reads buf_, so it has to follow the conversion and the sign.
    const int legal = isDataLegal(nullptr);
    if ((legal == kAbove && isUpflowBlink()) || (legal == kBelow && isDownflowBlink()))
      flags |= kFlagBlinking;
    else
      flags &= ~(kFlagBlinking | kFlagBlinkPhase);
    setDrawState(vcmp::kDrawUpdate);
  }
  // Blinking pauses during an entry. The phase flips when the timer call reports, and a repaint is
  // requested just when no other drawing is pending, so a full update isn't downgraded.
  if (!isInputNow() && (flags & kFlagBlinking) != 0 && updateLocaltime(8) != 0) {
    flags ^= kFlagBlinkPhase;
    if (drawState() == vcmp::kDrawNone) setDrawState(vcmp::kDrawRepaint);
  }
  return 1;
}

void VCmpDigitSet::copyShownText(unsigned char* out) const {
  std::memcpy(out, buf_, kEditChars);
  // Blank cells stay blank, so the row of stars has the length of the password.
  if (trait.type == DigitTrait::kPassword)
    for (int i = 0; i < n_; ++i)
      if (!isBlank(i)) out[i] = '*';
}

void VCmpDigitSet::update() {
  if (editMem.data() == nullptr || n_ <= 0) return;
  const VRect local(0, 0, editRect.width(), editRect.height());
  // Works on a copy, so the alignment and limit colours set below last for this drawing and don't
  // alter the stored format.
  VFont font = trait.font;
  unsigned char shown[kEditChars];
  if (isInputNow()) {
    if (trait.type == DigitTrait::kPassword) {
      copyShownText(shown);
      // Key-operated panels show the character under the cursor.
      if (TouchThreadFuncs[hwModel()] == nullptr && cur_ >= 0 && cur_ < n_) shown[cur_] = buf_[cur_];
    } else {
      std::memcpy(shown, buf_, kEditChars);
    }
    if (font.align == 3) font.align = 1;
  } else {
    std::memcpy(shown, buf_, kEditChars);
    // The colour of a failed limit test.
    const int legal = isDataLegal(nullptr);
    // The top byte of the font's colour is kept; the limit colours supply just the lower 24 bits.
    const uint32_t top = font.color.value & 0xFF000000u;
    if (legal == kAbove) font.color.value = top | (upColor & 0xFFFFFFu);
    if (legal == kBelow) font.color.value = top | (downColor & 0xFFFFFFu);
  }
  txtAlpha.colour = 0;
  getInnerMem(font, local);
  // The text is drawn into the field's own memory. The pointer must be put back, or later drawing
  // through drawObj would land there too.
  VMemory* const saved = drawObj.pMem;
  drawObj.pMem = &editMem;
  dispOneLineString(drawObj, shown, font, local, n_, 0);
  drawObj.pMem = saved;
  drawObj.alphaTarget = nullptr;
}

// --- press and keys ---------------------------------------------------------------------------------

void VCmpDigitSet::setCursorPos(int c) {
  // An empty field leaves the cursor at 0. Otherwise it stays inside the field, which the methods
  // that index buf_ by cur_ rely on.
  cur_ = std::clamp(c, 0, std::max(n_ - 1, 0));
  syncCursor();
}

void VCmpDigitSet::syncCursor() {
  // The cursor is shared between fields, so it is moved only while bound to this one.
  if (cursor_info.isBoundTo(this)) {
    cursor_info.setCursorOffset(cur_);
    cursor_info.changeDispRect();
  }
}

void VCmpDigitSet::bindCursor() {
  if (n_ <= 0) return;
  // At least 1, so a font without a width for '0' still gives the cursor a cell.
  const int w0 = std::max<int>(trait.font.charSize('0', kEncProject).width, 1);
  const VRect cell(0, 0, w0, editRect.height());
  cursor_info.setCorsorInfo(parentWin, this, buf_, trait.font, cell, editArea(), 1, static_cast<unsigned>(n_), 1, 0, 0,
                            trait.font.isTtf() ? 1 : 0, kEditChars);
}

int VCmpDigitSet::dealButtonDown() {
  if (isTrigInputActive() == 0) return 2;
  if (tryStartInput() == 1) {
    // Must come before setCursorPos, which moves the shown cursor just when it is bound to this
    // field.
    bindCursor();
    int c = n_ - 1;
    if (trait.padding() == 0 && !trait.font.isTtf()) {
      // Left-aligned text: walks to the last cell of the filled run, so 123 puts the cursor at
      // index 2. In the other cases it starts in the last cell.
      c = 0;
      while (c + 1 < n_ && !isBlank(c + 1) && !isBlank(c)) ++c;
    }
    setCursorPos(c);
    flags &= ~kFlagBlinkPhase;
    outPutEditor();
  }
  dispState(1);
  playAudio();
  exeMacro();
  // Stores the text from before the edit, with passwords masked.
  unsigned char shown[kEditChars];
  copyShownText(shown);
  VLwObj::Instance()->storeOldInputContent(shown);
  return 1;
}

int VCmpDigitSet::inputASC(int ch) {
  if (n_ <= 0 || !isTypeChar(ch)) return 2;
  // The key is placed first and judged afterwards, so text, cursor and first-key mark are saved
  // for undoing it. Returns 1 for an accepted key and 2 for a refused one.
  unsigned char saved[kEditChars];
  std::memcpy(saved, buf_, sizeof saved);
  const int savedCur = cur_;
  const uint32_t savedFirst = oldInputMsg.firstKey;
  const auto c = static_cast<unsigned char>(ch);
  const bool left = trait.padding() == 0;
  bool placed = false;
  // The first key of an entry replaces the shown value instead of adding to it.
  if (oldInputMsg.firstKey == 0) {
    clearBuf();
    if (left) {
      buf_[0] = c;
      cur_ = 0;
    } else {
      buf_[n_ - 1] = c;
      cur_ = n_ - 1;
    }
    oldInputMsg.firstKey = 1;
    placed = true;
  } else if (left && cur_ < n_ - 1) {
    if (checkInputOverflow() == 0) {
      ++cur_;
      buf_[cur_] = c;
      placed = true;
    }
  } else if (checkInputFull() == 0) {
    // Right-aligned fields shift left and take the key in the last cell: 12 and then 3 gives 123.
    // Left-aligned text ending in the last cell also comes here while its front is free.
    std::memmove(buf_, buf_ + 1, static_cast<size_t>(n_ - 1));
    buf_[n_ - 1] = c;
    placed = true;
  }
  setDrawState(vcmp::kDrawUpdate);
  // Values outside the limits are let through while typing: with a low limit of 10, the 5 of 50
  // would otherwise be refused. dealEnter applies the limits.
  if (placed && isDataLegal(nullptr) != kMalformed && checkInputOverflow() == 0) {
    syncCursor();
    return 1;
  }
  std::memcpy(buf_, saved, sizeof saved);
  cur_ = savedCur;
  oldInputMsg.firstKey = savedFirst;
  return 2;
}

void VCmpDigitSet::queueWrite() {
  // Both words go out whatever the type, taken from raw, so raw must be set before the call.
  const int data[2] = {static_cast<int>(raw.w[0]), static_cast<int>(raw.w[1])};
  VRegWrCtrl* req = getWrRegInf(getWriteReg(), data, 2, VComObj::kCmdWrite);
  if (req != nullptr) AddWrRegItem(req);
}

int VCmpDigitSet::dealEnter() {
  RecvDigitDat next;
  // A refused entry keeps its text and stays open, so the operator can correct it.
  if (isDataLegal(&next) != kLegal) {
    ModeSetCmpWinRecord::dealMsgFromWin(parentWin, ModeSetCmpWinRecord::kMsgEntryRefused);
    VPLCErrInfo::trigErrorInfo(kStatusInputFailed);
    return 2;
  }
  raw = next;
  char text[kEditChars + 1] = {};
  if (trait.type == DigitTrait::kPassword) {
    // As many stars as the field has cells, so the record shows neither the password nor its
    // length.
    std::memset(text, '*', static_cast<size_t>(n_));
  } else {
    int k = 0;
    for (int i = findStartBuf(); i < n_ && buf_[i] != 0; ++i) text[k++] = static_cast<char>(buf_[i]);
  }
  // Room for the text, two brackets and the closing zero.
  char detailText[kEditChars + 3];
  std::snprintf(detailText, sizeof detailText, "(%s)", text);
  recDetail(detailText);
  recOper();
  queueWrite();
  finishInput();
  closeKeyWin();
  clearBuf();
  VLwObj::Instance()->resetNumInputVal();
  // Requests a rebuild of the cleared text. raw already holds the new value, so reading the same
  // value back would not count as a change.
  setDrawState(vcmp::kDrawUpdate);
  ModeSetCmpWinRecord::dealMsgFromWin(parentWin, ModeSetCmpWinRecord::kMsgEntryOk);
  return 1;
}

void VCmpDigitSet::dealBackSpace() {
  if (n_ <= 0) return;
  // The next key then extends what is left instead of replacing it.
  oldInputMsg.firstKey = 1;
  if (trait.padding() == 0) {
    buf_[cur_] = 0;
    cur_ = std::max(cur_ - 1, 0);
    // Once the last character is gone a 0 stands in, and the first-key mark is reset so the next
    // digit replaces it and doesn't give 05.
    if (isBlank(0)) {
      buf_[0] = '0';
      oldInputMsg.firstKey = 0;
    }
  } else {
    // Right-aligned text moves one cell to the right and loses its last character: 123 becomes 12.
    std::memmove(buf_ + 1, buf_, static_cast<size_t>(n_ - 1));
    buf_[0] = 0;
    if (isBlank(n_ - 1)) {
      buf_[n_ - 1] = '0';
      oldInputMsg.firstKey = 0;
    }
  }
  syncCursor();
  setDrawState(vcmp::kDrawUpdate);
}

void VCmpDigitSet::dealClear() {
  clearBuf();
  if (n_ > 0) {
    if (trait.padding() == 0) {
      buf_[0] = '0';
      cur_ = 0;
    } else {
      buf_[n_ - 1] = '0';
    }
  }
  // The 0 just placed counts as untouched, so the next key overwrites it.
  oldInputMsg.firstKey = 0;
  syncCursor();
  setDrawState(vcmp::kDrawUpdate);
}

void VCmpDigitSet::dealEsc() {
  finishInput();
  closeKeyWin();
  // raw was not changed by the entry, so the refresh requested here brings the old value back.
  clearBuf();
  setDrawState(vcmp::kDrawUpdate);
  VLwObj::Instance()->resetNumInputVal();
}

void VCmpDigitSet::outPutEditor() {
  unsigned char out[kEditChars] = {};
  const int s = findStartBuf();
  int len = 0;
  for (int i = s; i < n_; ++i)
    if (!isBlank(i)) len = i - s + 1;
  for (int i = 0; i < len; ++i) {
    const unsigned char ch = buf_[s + i];
    const bool blank = ch == 0 || ch == ' ';
    // The text sits at the end of the output with zeros before it, so a 12 takes the last two
    // bytes.
    out[kEditChars - len + i] = trait.type == DigitTrait::kPassword && !blank ? '*' : ch;
  }
  if (lbSet(sysreg::kLbTextByteSwap)) ReverseBytes(out, kEditChars);
  // Left-aligned fields have the text moved to the front when the system bit asks for it.
  if (trait.padding() == 0 && lbSet(sysreg::kLbNumLeftAlign) && len > 0 && len < kEditChars)
    LeftMoveBuf(out, kEditChars, len);
  VLwObj::Instance()->storeInputContent(out);
}

int VCmpDigitSet::doExe() { return isInputNow() ? dealEnter() : 0; }

int VCmpDigitSet::doEsc() {
  if (!isInputNow()) return 0;
  dealEsc();
  return 1;
}

namespace {

// On these models a star under the cursor is treated like a blank by doPrev and doNext and becomes
// 0, so the digit can then be stepped.
bool starBlankModel() {
  const int m = hwModel();
  return m == 232 || (m >= 52 && m <= 55);
}

}  // namespace

int VCmpDigitSet::doPrev() {
  if (!isInputNow()) return 0;
  setCursorPos(cur_ - 1);
  if (n_ > 0 && (isBlank(cur_) || (buf_[cur_] == '*' && starBlankModel()))) buf_[cur_] = '0';
  setDrawState(vcmp::kDrawUpdate);
  return 1;
}

int VCmpDigitSet::doNext() {
  if (!isInputNow()) return 0;
  const int m = hwModel();
  // These two models wrap from the last cell to the first; on others the clamp in setCursorPos
  // holds the cursor at the end.
  if ((m == 233 || m == 234) && cur_ >= n_ - 1) {
    setCursorPos(0);
    return 1;
  }
  setCursorPos(cur_ + 1);
  if (n_ > 0 && (isBlank(cur_) || (buf_[cur_] == '*' && starBlankModel()))) buf_[cur_] = '0';
  setDrawState(vcmp::kDrawUpdate);
  return 1;
}

int VCmpDigitSet::stepDigit(bool up) {
  if (n_ <= 0) return 0;
  // A reference into the edit buffer, so the steps below change the text at once. Limits are not
  // tested here; that waits for dealEnter.
  unsigned char& ch = buf_[cur_];
  const unsigned char old = ch;
  if (ch == 0 || ch == ' ') {
    ch = '0';
  } else {
    switch (trait.type) {
      case DigitTrait::kSigned:
      case DigitTrait::kUnsigned:
      case DigitTrait::kFloat32:
      case DigitTrait::kFloat64: {
        static const char cyc[] = "0123456789-.";
        const char* p = std::strchr(cyc, ch);
        if (p != nullptr && ch != 0) {
          const int i = static_cast<int>(p - cyc);
          // Adding 11 modulo 12 is one step back. Up from 9 gives the minus, then the point, then
          // 0; down from 0 gives the point.
          ch = static_cast<unsigned char>(cyc[(i + (up ? 1 : 11)) % 12]);
        }
        break;
      }
      case DigitTrait::kHex: {
        static const char upper[] = "0123456789ABCDEF";
        // Lower-case letters keep their case while stepping: up from f gives 0 and down from a
        // gives 9. From 9 the upper-case row continues with A.
        if (ch >= 'a' && ch <= 'f') {
          if (up)
            ch = ch == 'f' ? '0' : static_cast<unsigned char>(ch + 1);
          else
            ch = ch == 'a' ? '9' : static_cast<unsigned char>(ch - 1);
        } else if (const char* p = std::strchr(upper, ch); p != nullptr) {
          const int i = static_cast<int>(p - upper);
          ch = static_cast<unsigned char>(upper[(i + (up ? 1 : 15)) % 16]);
        }
        break;
      }
      case DigitTrait::kBinary:
        if (ch == '0' || ch == '1') ch = ch == '0' ? '1' : '0';
        break;
      case DigitTrait::kPassword:
        // A star stands for an unset digit: up starts at 0 and down at 9.
        if (ch == '*')
          ch = up ? '0' : '9';
        else if (ch >= '0' && ch <= '9')
          ch = static_cast<unsigned char>(up ? (ch == '9' ? '0' : ch + 1) : (ch == '0' ? '9' : ch - 1));
        break;
      default: break;
    }
  }
  // Without a change there is no redraw, and the key hold is not confirmed.
  if (ch == old) return 0;
  VMsg::keyHoldProg.validateKeyHold(1);
  setDrawState(vcmp::kDrawUpdate);
  return 1;
}

// During an entry the result is at least 1, even when the character had no successor.
int VCmpDigitSet::doUp() { return isInputNow() ? std::max(stepDigit(true), 1) : 0; }
int VCmpDigitSet::doDown() { return isInputNow() ? std::max(stepDigit(false), 1) : 0; }

// --- variants -----------------------------------------------------------------------------------

int VCmpZelDigitSet::dealButtonDown() {
  const int r = VCmpDigitSet::dealButtonDown();
  // The base class has placed the cursor by the text length; this variant moves it to the last
  // cell when padded and to the first when left-aligned.
  if (r == 1) setCursorPos(trait.padding() != 0 ? fieldLen() - 1 : 0);
  return r;
}

VUxWidget* makeDigitSet(int offset, const char* className) {
  // Null or another name gives the plain entry field, not a placeholder.
  if (className != nullptr && std::strcmp(className, "VCmpZelDigitSet") == 0) return new VCmpZelDigitSet(offset);
  return new VCmpDigitSet(offset);
}

VUxWidget* makeDigitDisplayEx(int offset, const char* className) {
  if (className != nullptr && std::strcmp(className, "VCmpDigitDispEx") == 0) return new VCmpDigitDispEx(offset);
  // Other names go to the legacy function, which knows one class name and otherwise returns the
  // placeholder.
  return makeDigitDisplay(offset, className);
}
