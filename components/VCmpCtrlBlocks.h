// The blocks that the control-block offset records point at: the visibility
// and enable conditions (VRegGradeCtrl), the extended operation control
// (VCmpExCtrl) and the index registers (VRegOffset). Each is read from the
// project file (pfile) at its absolute offset; a block whose offset is below
// 1, or whose bytes do not lie wholly in the file, is absent and the object
// keeps its defaults (always true, no extended control, no index registers).
//
// The createAt readers stand at an offset word, follow it and leave the
// cursor just behind the word whatever they find there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "components/VCmpCodes.h"
#include "core/heap/VUxGui.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"

class VCommParts;
class VLabeltext;

// Visibility or enable condition, 40 bytes.
class VRegGradeCtrl : public VUxGui {
 public:
  static constexpr size_t kSize = 40;

  // Flags 0: always true.
  VRegGradeCtrl() = default;
  // Loads the block at offset; loaded() tells whether it was there.
  explicit VRegGradeCtrl(int offset);

  // At the offset word of c: a heap copy of the block it names, c behind
  // the word. Null when the block is absent or the heap refuses.
  static VRegGradeCtrl* createAt(VHmiFile::Cursor& c);

  // Evaluates the condition. reg is the slot holding the condition register
  // (null: none), tag the owning window's number for the group refresh.
  // 1 met, 0 not.
  int isValid(const VCommParts* reg, int tag) const;
  // The same from a read already made: reg the slot's address (null: no
  // register slot), status and value (its data bytes, reg->getBytes() of
  // them when status is 1) as the read gave them.
  int evaluate(const VRegAddr* reg, int status, const unsigned char* value) const;
  // A word test's comparison of v by op; false for an unknown op.
  static bool compare(uint8_t op, int32_t v, int32_t a, int32_t low, int32_t high);

  bool loaded() const { return loaded_; }
  bool testsRegister() const { return (flags & vcmp::kCondTestReg) != 0; }

  // Fields, as stored.
  uint8_t flags = 0;
  uint8_t op = 0;
  uint16_t unused = 0;
  int32_t value = 0;  // A
  int32_t low = 0;    // L
  int32_t high = 0;   // H
  VRegAddr addr{};
  uint32_t grade = 0;
  uint32_t right = 0;

 private:
  bool load(uint32_t offset);
  bool loaded_ = false;
};

// Extended operation control, 44 bytes; in memory the label offset is
// replaced by the label text object (or null), owned.
class VCmpExCtrl : public VUxGui {
 public:
  static constexpr size_t kSize = 44;
  static constexpr size_t kLabelAt = 36;

  VCmpExCtrl() = default;
  // Loads the block at offset, with its label under flag 0x2000.
  explicit VCmpExCtrl(int offset);
  ~VCmpExCtrl();
  VCmpExCtrl(const VCmpExCtrl&) = delete;
  VCmpExCtrl& operator=(const VCmpExCtrl&) = delete;

  static VCmpExCtrl* createAt(VHmiFile::Cursor& c);

  // (bits 16..21 of the flags) x 10, in ticks.
  int minOpTmVal() const {
    return static_cast<int>((flags & vcmp::kExIntervalMask) >> vcmp::kExIntervalShift) * vcmp::kTicksPerUnit;
  }
  void clrOpTmVal() { flags &= ~vcmp::kExIntervalMask; }
  bool has(uint32_t bits) const { return (flags & bits) != 0; }

  bool loaded() const { return loaded_; }

  // Fields, as stored.
  uint32_t flags = 0;
  int32_t minPressTime = 0;  // ticks
  int32_t confirmTime = 0;   // 10-tick units
  VRegAddr notifyAddr{};
  uint16_t macro = 0;
  unsigned char unused[6] = {};
  uint32_t labelOffset = 0;     // as stored
  VLabeltext* label = nullptr;  // with flag 0x2000 and a label in the file
  int32_t notifyValue = 0;

 private:
  bool load(uint32_t offset);
  bool loaded_ = false;
};

// Index-register block: u32 count (at most 16 taken), u32 slot mask, then
// count register addresses.
class VRegOffset : public VUxGui {
 public:
  static constexpr int kMaxRegs = 16;
  static constexpr size_t kHeadSize = 8;

  VRegOffset() = default;
  // 1 when the block was loaded; 0 (count 0) when absent or when its
  // addresses (after the cut to 16) do not lie in the file.
  int init(int offset);

  static VRegOffset* createAt(VHmiFile::Cursor& c);

  // The address index that slot j (0..15) takes under mask: set bits from
  // bit 0 up take the addresses in file order. -1 when bit j is clear or no
  // address is left for it.
  int addrIndexOfSlot(uint32_t mask, int j) const;

  uint32_t storedCount = 0;  // as stored
  uint32_t count = 0;        // cut to 16
  uint32_t mask = 0;
  VRegAddr addrs[kMaxRegs] = {};
};
