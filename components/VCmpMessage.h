// The base of every component that shows or changes register values: 16
// register slots with optional index registers, the visibility and enable
// conditions, the extended operation control, the sound record and the
// operation detail of the log. It implements the conditions and press
// parameters, the default refresh rule (redraw when the major value
// changes), the register offsets and buffer binding the window drives, and
// the services an operation component uses after an operation.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"
#include "components/VCmpCtrlBlocks.h"
#include "components/VCmpRecord.h"
#include "core/regs/VRegAddr.h"
#include "core/services/VModeSetReg.h"
#include "screen/VWinCommBuf.h"

struct VListHead;
class VMutex;
class VRegWrCtrl;

// One register slot: the register and its index register (each null when
// unused), owned by the component.
struct VRegSlot {
  VCommParts* reg = nullptr;
  VCommParts* index = nullptr;
};

class VCmpMessage : public VCmpBase {
 public:
  using DigitTrait = VDigitTrait;
  static constexpr int kSlots = vcmp::kRegSlots;
  static constexpr int kSlotPoint = 14;
  static constexpr int kDetailBytes = 40;
  static constexpr int kLineUnits = 4096;  // one operation-log line

  // Empty slots except slot 0, the all-zero major register (not polled).
  VCmpMessage();
  // VCmpBase(offset), then slot 0 := the polled major register at R+8; the
  // record cursor stands at R+24.
  explicit VCmpMessage(int offset);
  ~VCmpMessage() override;

  // --- Record readers (cursor at the part; it ends behind the part, behind
  // the offset word for a block) ------------------------------------------------
  // Visibility, enable, extended control, index registers: 1 when all four
  // blocks were present. Nothing (0) at format 24 and below.
  int initCtrlCmpInf(VHmiFile::Cursor& c);
  // Visibility, index registers: 1 when both were present.
  int initDispCmpInf(VHmiFile::Cursor& c);
  int initVisCtrInf(VHmiFile::Cursor& c);
  int initEnbCtrInf(VHmiFile::Cursor& c);
  int initExCtrInf(VHmiFile::Cursor& c);
  int initRegOffsInf(VHmiFile::Cursor& c);
  // Format 24 and above: the 16-byte sound record, 1; else 0, nothing read.
  int initAudioInf(VHmiFile::Cursor& c);

  // --- Slots overridden -------------------------------------------------------------
  int offsetPlcAddr(int n) override;
  int canOffsetReg() const override { return 1; }
  int doOffsetReg() override;
  int getCommServerID(unsigned int* ids) override;
  void setWinComBufIndex(VWinCommBuf* groups, int n) override;
  int isEnable(int scanOnly) const override;
  int isShow() const override;
  int hasForbidSign() const override;
  int minPressTime() const override;
  int maxConfirmTime() const override;
  int minOpTmVal() const override;
  int isRefreshCmp() override;
  int checkRegOffset() override;
  // Slot 51: the project's index-register slot mask as this class's slots.
  virtual unsigned tuneIdxRegMask(unsigned mask) { return mask; }
  // Slot 52: back to the initial undrawn state.
  virtual void go2Init();

  // --- Conditions and parameters ------------------------------------------------------
  int isAutoPopPswd() const;
  int isUnchgGrd() const;
  // Arms the password request with the enable condition's values.
  void autoPopPswd() const;
  // The component rectangle when shown, not hidden and enabled (scan form);
  // 1, else 0.
  int loadHotRects(VRect* out) const;
  int hotRects(VRect* out) const override { return loadHotRects(out); }

  // --- Value formatting (components/VCmpFormat.cpp) ------------------------------------
  // The major register's bytes as two 32-bit words: word 0 the integer or
  // float value, words 0 (low half) and 1 a double. Bytes beyond the
  // register's size are 0.
  struct RecvDigitDat {
    uint32_t w[2] = {0, 0};
  };
  // The text of raw by t into buf (len characters, no terminator): 1, or 0
  // with buf all zero when the value does not fit. maxDec and minDec are the
  // implied decimal places of P3 and P4 (0..9). A 2-byte major register
  // widens word 0's low half.
  int transformDataToStr(unsigned char* buf, const DigitTrait& t, const RecvDigitDat& raw, int len, int maxDec,
                         int minDec) const;
  // The same for a register of regBytes bytes.
  static int formatDigits(unsigned char* buf, const DigitTrait& t, const RecvDigitDat& raw, int len, int maxDec,
                          int minDec, int regBytes);
  // Blanks and NULs become '0'; a '-' becomes '0' and goes to buf[0]. 1.
  static int HeadZerosAlign(unsigned char* buf, int len);

  // --- Register values ------------------------------------------------------------------
  const VRegAddr& theReg() const;
  // Slot 0's buffered value into dst (at least its getBytes()); 1 when valid.
  // Invalid with LB9144 set, not in state 0x100 and its PLC dead: go2Init
  // and the owner redraws it.
  int readMajorAddressData(void* dst);

  // --- Services after an operation ------------------------------------------------------
  int32_t getNotifyVal() const;
  uint32_t loadNotifyAddr(VRegAddr& out) const;
  int exeMacro() const;
  int recDetail(const char* text);
  void clrOperDetail() { detail[0] = '\0'; }
  int recOper();
  void playAudio() const;
  VPoint calDifPos(const VPoint& p) const;
  void writePosReg(const VPoint& p) const;

  // --- Static access (through the address's access object) --------------------------
  // cmd 5 write, 7 poll a queued write (data null): 1 done, 3 queued, 0/4 failed.
  static int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot);
  // cmd 4 read, 6 poll.
  static int recvCommDat(const VRegAddr& addr, void* data, int cmd, int slot);
  static int recvBlockCommDat(const VRegAddr* addrs, unsigned n, unsigned char* buf, int tag);
  // cmd 9 request, 10 poll.
  static int readChangeWriteCommDat(const VModeSetReg* reg, int cmd, int slot);

  // --- Write requests (components/VRegWrCtrl.h) -------------------------------------------
  // A request of this component: target, the first n data words (n at most
  // 8), command, the extended control flags, notification address and value.
  // The caller owns it until it submits it; null when the heap is exhausted.
  VRegWrCtrl* getWrRegInf(const VRegAddr& target, const int* data, int n, int cmd);
  // n items (at most 16) written in order; flags := extraFlags | the extended
  // control flags; bit 31 of extraFlags: stop at the first failed item.
  VRegWrCtrl* getWrRegInf(const VRegAddr* targets, const int (*data)[8], int n, int* cmds, int extraFlags);
  // Submits req (ownership passes): queued for the write thread when it needs
  // the network, else stepped at once (at most 8 steps) and deleted. A single
  // null target writes nothing. 1; 0 for a null req.
  static int AddWrRegItem(VRegWrCtrl* req);
  // 1 while a queued request of owner is in the queue, else 0.
  static int IncludeWrRegItem(const void* owner);
  // The write thread's body; never returns.
  static void* LoopWriteRegs(void*);
  // The queue (circular, newest first) and its mutex; never destroyed.
  static VListHead& RegWrHead;
  static VMutex& MutexWrList;

  // --- Slot access ------------------------------------------------------------------------
  VCommParts* slotReg(int j) const { return j >= 0 && j < kSlots ? slots[j].reg : nullptr; }
  VCommParts* slotIndex(int j) const { return j >= 0 && j < kSlots ? slots[j].index : nullptr; }
  // Replaces slot j's register (the old one deleted); the classes' own slots.
  void setSlotReg(int j, VCommParts* reg);

  // Fields.
  int32_t lastMajor = 0;
  int32_t lastWriteStatus = vcmp::kAccDone;
  VRegSlot slots[kSlots];
  int32_t indexValues[kSlots] = {};
  VAudioInf audio;
  VRegGradeCtrl* visCtrl = nullptr;
  VRegGradeCtrl* enbCtrl = nullptr;
  VCmpExCtrl* exCtrl = nullptr;
  char detail[kDetailBytes] = {};

 private:
  // The number of the owner window (-1 without one).
  int ownerNumber() const;
  // Every reference of every slot, register first.
  template <class F>
  void forEachRef(F&& f) const;
};
