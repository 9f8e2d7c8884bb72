// Condition evaluation of the visibility and enable blocks.
#include "components/VCmpCtrlBlocks.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VWinCommBuf.h"

int VRegGradeCtrl::evaluate(const VRegAddr* reg, int status, const unsigned char* value) const {
  if (flags & vcmp::kCondNever) return 0;
  bool result = true;
  if (testsRegister() && reg != nullptr) {
    if (status != vcmp::kAccDone || value == nullptr) {
      result = false;
    } else if (flags & vcmp::kCondWordTest) {
      const int v = VRegBuf(reg, const_cast<unsigned char*>(value))[0];
      result = compare(op, v, this->value, low, high);
    } else {
      // The flag is a mask bit: compare with the bit it stands for, not with 4.
      result = (value[0] & 1) == ((flags & vcmp::kCondBitValue) != 0 ? 1 : 0);
    }
  }
  if (flags & vcmp::kCondGrade) result = result && globSafeGrade >= grade;
  if (flags & vcmp::kCondUserRight) result = result && VAuthUserInf::Instance()->isValid(right) != 0;
  return result ? 1 : 0;
}

int VRegGradeCtrl::isValid(const VCommParts* reg, int tag) const {
  if (flags & vcmp::kCondNever) return 0;
  if (!testsRegister() || reg == nullptr) return evaluate(nullptr, 0, nullptr);
  int status = 0;
  const unsigned char* value = nullptr;
  if (reg->isBound()) {
    // The value is read in place: a condition register may be wider than
    // any buffer of ours, and only its first item counts.
    reg->group->syncComBuf(tag);
    if (const unsigned char* p = reg->group->getObjBuf(reg->dataOffset)) {
      status = p[0];
      value = p + 1;
    }
  }
  return evaluate(&reg->addr, status, value);
}
