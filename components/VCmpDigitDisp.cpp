/*
 * Shows a register read-only, either as a formatted number or as plain text. In both widgets
 * isRefreshCmp reads the register, compares the bytes with last and, on a difference, stores them
 * and asks for a redraw; update then draws from last without reading again. The two functions at
 * the end pick the widget by class name and fall back to a placeholder.
 */
#include "components/VCmpDigitDisp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/VUtils.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"
#include "screen/VCmptFactory.h"

namespace {

// The major register's buffered bytes (status ignored) into out, cut to n.
int readMajorBytes(const VCommParts* r, unsigned char* out, int n, bool* valid) {
  *valid = false;
  if (r == nullptr) return 0;
  const int bytes = std::max(r->addr.getBytes(), 0);
  // Sized for the larger of register and n, so a register longer than n can be read whole before
  // the copy below cuts it.
  std::vector<unsigned char> v(static_cast<size_t>(std::max(bytes, n)), 0);
  *valid = r->readFromComBuf(v.data()) == vcmp::kAccDone;
  const int k = std::min(bytes, n);
  std::memcpy(out, v.data(), static_cast<size_t>(k));
  std::memset(out + k, 0, static_cast<size_t>(n - k));
  return k;
}

}  // namespace

// --- numeric display ------------------------------------------------------------------

VCmpDigitDisp::VCmpDigitDisp(int offset) : VCmpMessage(offset) {
  trait.read(recCursor(), hmiVersion());
  if (VCommParts* r = slotReg(vcmp::kSlotMajor)) r->addr.setDataTypeBytes(r->addr.getBytes());
  printMask = kPrintText;
  setDrawState(vcmp::kDrawInitial);
}

VCmpDigitDisp::~VCmpDigitDisp() = default;

int VCmpDigitDisp::isRefreshCmp() {
  VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr) return 1;
  const int bytes = std::max(r->addr.getBytes(), 0);
  std::vector<unsigned char> v(static_cast<size_t>(std::max(bytes, kRawBytes)), 0);
  // A read that yields nothing leaves last as it is, so the previous number stays on the screen.
  if (readMajorAddressData(v.data()) == 0) return 1;
  RecvDigitDat now;
  std::memcpy(now.w, v.data(), kRawBytes);
  if (bytes < kRawBytes) std::memset(reinterpret_cast<unsigned char*>(now.w) + bytes, 0, kRawBytes - bytes);
  // The initial state forces the first draw even when the register holds the same bytes as the
  // untouched last.
  if (drawState() == vcmp::kDrawInitial || std::memcmp(now.w, last.w, kRawBytes) != 0) {
    last = now;
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

int VCmpDigitDisp::charCount() const {
  // A frame 100 wide with a '0' 12 wide gives 8 characters; the cap keeps the count within the
  // kMaxChars buffer of update.
  const int w = trait.font.charSize('0', kEncProject).width;
  if (w <= 0) return 0;
  return std::min(frame.width() / w, kMaxChars);
}

void VCmpDigitDisp::dispInvalidDigit(unsigned char* buf, int n) const {
  std::memset(buf, '*', static_cast<size_t>(n));
  // With 3 integer digits, 2 fraction digits and n = 6 the row becomes ***.**; when the point
  // would fall outside n it is left out.
  if (trait.fracDigits > 0 && trait.intDigits < n) buf[trait.intDigits] = '.';
}

int VCmpDigitDisp::shownText(unsigned char* buf) const {
  const int n = charCount();
  // A return of 0 from the conversion is taken as a number that can't be shown, and the stars
  // replace whatever it wrote.
  if (n > 0 && transformDataToStr(buf, trait, last, n, 0, 0) == 0) dispInvalidDigit(buf, n);
  return n;
}

void VCmpDigitDisp::update() {
  readyToRedraw();
  unsigned char buf[kMaxChars];
  const int n = shownText(buf);
  if (n <= 0) return;
  const VRect local(0, 0, frame.width(), frame.height());
  txtAlpha.colour = 0;
  doTtfAlpha(trait.font, local);
  dispOneLineString(drawObj, buf, trait.font, local, n, 0);
  drawObj.alphaTarget = nullptr;
}

// --- text display ---------------------------------------------------------------------

VCmpTextDisp::VCmpTextDisp(int offset) : VCmpMessage(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[VFont::kSize];
  if (c.read(b, sizeof b)) font = VFont::load(b);
  printMask = kPrintText;
  setDrawState(vcmp::kDrawInitial);
}

VCmpTextDisp::~VCmpTextDisp() = default;

int VCmpTextDisp::textBytes() const {
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  return r == nullptr ? 0 : std::clamp(r->addr.getBytes(), 0, kTextBytes);
}

int VCmpTextDisp::isRefreshCmp() {
  unsigned char now[kTextBytes];
  bool valid = false;
  // The valid flag is not looked at here: bytes from an unfinished read are compared and shown
  // like others.
  const int n = readMajorBytes(slotReg(vcmp::kSlotMajor), now, kTextBytes, &valid);
  VLwObj* lw = VLwObj::Instance();
  if ((lw->readLBDat(sysreg::kLbTextByteSwap, 1) & 1) != 0) ReverseBytes(now, n);
  if ((lw->readLBDat(sysreg::kLbTextAsciiOnly, 1) & 1) != 0) FilterAscii(now, n);
  // The compare runs after swapping and filtering, so flipping one of the two system bits also
  // triggers a redraw while the register stays the same.
  if (std::memcmp(now, last, kTextBytes) != 0) {
    std::memcpy(last, now, kTextBytes);
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

void VCmpTextDisp::update() {
  readyToRedraw();
  const VRect local(0, 0, frame.width(), frame.height());
  txtAlpha.colour = 0;
  doTtfAlpha(font, local);
  dispOneLineString(drawObj, last, font, local, textBytes(), kTextGrid);
  drawObj.alphaTarget = nullptr;
}

// --- factory constructors ----------------------------------------------------------------

VUxWidget* makeDigitDisplay(int offset, const char* className) {
  // A null or different name yields VCmpDummy, so the caller gets a widget object in either case.
  if (className != nullptr && std::strcmp(className, "VCmpDigitDisp") == 0) return new VCmpDigitDisp(offset);
  return new VCmpDummy();
}

VUxWidget* makeTextDisplay(int offset, const char* className) {
  if (className != nullptr && std::strcmp(className, "VCmpTextDisp") == 0) return new VCmpTextDisp(offset);
  return new VCmpDummy();
}
