// What an operation component does after an operation (notification data,
// macro, log line, sound, point register) and the static register access.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/VCmpMessage.h"
#include "components/VRecOper.h"
#include "core/regs/VComObj.h"
#include "core/services/VAuthUserInf.h"
#include "graphics/VAudio.h"
#include "graphics/VEncoding.h"
#include "graphics/VText.h"
#include "screen/VMacroCodeNum.h"

namespace {

// A true result also proves x is not null, which recOper relies on when it reads the label.
bool operLogOn(const VCmpExCtrl* x) {
  return x != nullptr && x->has(vcmp::kExOperLog) && VRecOper::Instance()->hasLog();
}

}  // namespace

// The word flag takes precedence: with both flags set and notifyValue 7 the result is 7, not 1.
int32_t VCmpMessage::getNotifyVal() const {
  if (exCtrl == nullptr) return 0;
  if (exCtrl->has(vcmp::kExNotifyWord)) return exCtrl->notifyValue;
  return exCtrl->has(vcmp::kExNotifyBitValue) ? 1 : 0;
}

// The flags are returned even when no notification register exists, so out can be the null address
// beside non-zero flags.
uint32_t VCmpMessage::loadNotifyAddr(VRegAddr& out) const {
  const VCommParts* r = slots[vcmp::kSlotNotify].reg;
  out = r != nullptr ? r->addr : VRegAddr::NullObj();
  return exCtrl != nullptr ? exCtrl->flags : 0;
}

int VCmpMessage::exeMacro() const {
  if (exCtrl == nullptr || !exCtrl->has(vcmp::kExMacro)) return 0;
  VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(exCtrl->macro));
  return 1;
}

int VCmpMessage::recDetail(const char* text) {
  if (!operLogOn(exCtrl)) return 0;
  if (text == nullptr) text = "";
  // Leaves room for the terminator: a text of 45 characters is cut to 39.
  const size_t n = strnlen(text, kDetailBytes - 1);
  std::memcpy(detail, text, n);
  detail[n] = '\0';
  return 1;
}

int VCmpMessage::recOper() {
  if (!operLogOn(exCtrl)) return 0;
  std::vector<uint16_t> line(kLineUnits);
  int n = 0;
  if (exCtrl->label != nullptr) {
    // The first call, with null, only asks for the length; the second fills a buffer of that size.
    const int len = exCtrl->label->loadText(nullptr);
    if (len > 0) {
      std::vector<uint16_t> label(static_cast<size_t>(len));
      exCtrl->label->loadText(label.data());
      n = std::min(len, kLineUnits);
      std::copy_n(label.begin(), n, line.begin());
    }
  }
  // Label and detail together are cut to the line.
  const int d = std::min(static_cast<int>(strnlen(detail, kDetailBytes)), kLineUnits - n);
  if (d > 0) n += CvtCsvAsc2Unic(reinterpret_cast<const uint8_t*>(detail), line.data() + n, d);
  VAuthUserInf::Instance()->recOper(line.data(), n);
  // Cleared so that the next log line does not repeat this detail.
  clrOperDetail();
  return 1;
}

void VCmpMessage::playAudio() const { VAudio::GotoPlay(audio.clip); }

// Gives the register's point minus p: items 120 and 80 with p (100, 90) give (20, -10). A missing
// slot or a failed read gives (0, 0), which looks the same as no difference.
VPoint VCmpMessage::calDifPos(const VPoint& p) const {
  const VCommParts* r = slots[kSlotPoint].reg;
  if (r == nullptr) return VPoint(0, 0);
  const int bytes = r->addr.getBytes();
  if (bytes < 2) return VPoint(0, 0);
  std::vector<unsigned char> v(static_cast<size_t>(bytes));
  if (r->readFromComBuf(v.data()) != vcmp::kAccDone) return VPoint(0, 0);
  // Two equal items: x, then y.
  const VRegBuf items(&r->addr, v.data(), bytes / 2);
  return VPoint(items[0] - p.x, items[1] - p.y);
}

void VCmpMessage::writePosReg(const VPoint& p) const {
  const VCommParts* r = slots[kSlotPoint].reg;
  if (r == nullptr) return;
  // Works on a copy, because the width change and the increment below must not alter the slot's
  // own address.
  VRegAddr a = r->addr;
  a.reg_data_width = 1;
  int32_t x = p.x;
  int32_t y = p.y;
  // Status not checked.
  sendCommDat(a, &x, vcmp::kCmdWrite, vcmp::kSlotMain);
  // Moves on to the address for y, which is written even if the write of x failed.
  ++a;
  sendCommDat(a, &y, vcmp::kCmdWrite, vcmp::kSlotMain);
}

// --- static access ------------------------------------------------------------------------

int VCmpMessage::sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) {
  return VComObj::TheComObj(addr)->sendCommDat(addr, data, cmd, slot);
}

int VCmpMessage::recvCommDat(const VRegAddr& addr, void* data, int cmd, int slot) {
  return VComObj::TheComObj(addr)->recvCommDat(addr, data, cmd, slot);
}

int VCmpMessage::recvBlockCommDat(const VRegAddr* addrs, unsigned n, unsigned char* buf, int tag) {
  // The first address must exist, because it selects the access object for the whole block; the
  // other addresses go through that same object.
  if (addrs == nullptr || n == 0 || buf == nullptr) return vcmp::kAccError;
  return VComObj::TheComObj(addrs[0])->recvBlockCommDat(addrs, static_cast<int>(n), buf, tag);
}

int VCmpMessage::readChangeWriteCommDat(const VModeSetReg* reg, int cmd, int slot) {
  // Checked first because the access object is chosen from the target inside reg.
  if (reg == nullptr) return vcmp::kAccError;
  return VComObj::TheComObj(reg->target)->readChangeWriteCommDat(*reg, cmd, slot);
}
