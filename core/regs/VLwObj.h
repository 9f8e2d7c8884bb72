// The panel's local registers: LW0..9999 and LB0..9999 in the shared segment
// (LW.B addresses the bits of the LW area), LW10000..10255 in SRAM. Every
// segment access is made under the segment semaphore.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/regs/VComObj.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSignal.h"
#include "core/regs/VSysRegs.h"

class VLwObj : public VInComObj {
 public:
  static VLwObj* Instance();

  // Start mode (first argument of gui): 16 offline, 50 serial, 51 USB links.
  static int mode;
  // Bit 0: LW9040 or LW9041 was written.
  static std::atomic<uint32_t> GlobLwStatus;

  static constexpr uint32_t kLbLimit = 10000;
  static constexpr uint32_t kLwLimit = 10256;
  static constexpr uint32_t kLwSegWords = 10000;  // LW0..9999 lie in the segment
  static constexpr uint32_t kLwBitLimit = 160000;

  // "mode shmid semid": takes the semaphore, attaches and maps the segment,
  // gives the semaphore back, patches the boot script. 1 done; -1 when an
  // argument is missing or not a decimal number (nothing touched); 0 when the
  // semaphore, the attach or the segment header failed (a message is printed).
  int parseCmdInfo(char** argv);
  // Takes the areas from the header (refusing one that does not fit in size
  // bytes; status 0), writes this process's id and binds the heap's LW
  // mirrors. The caller holds the semaphore. 1 done, 0 refused.
  int mapShareMem(void* segment, uint32_t size);
  void useSemaphore(int semid);
  // Forgets the segment and the semaphore (tests).
  void unmapForTest();
  const shm::View& view() const { return view_; }

  // The segment semaphore, for the SRAM bit writes that must not interleave
  // with plcgate's. True when held (or when there is no semaphore yet).
  // Within a Section of this thread both take nothing.
  bool lockShare();
  void unlockShare();

  // Holds the segment semaphore for the calling thread while it lives, so
  // that the segment accesses the thread makes meanwhile are one section.
  // Nested sections take nothing. Nothing done under one may wait for
  // another thread or process that takes the semaphore.
  class Section {
   public:
    explicit Section(VLwObj* lw);
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

   private:
    VLwObj* lw_;
    bool took_ = false;
  };

  // The system registers LB9000..9999 and LW9000..9999 copied in one
  // section; while it lives the calling thread's reads that lie inside
  // them are served from the copy, and its writes go to the segment and
  // to the copy; a write of what the copy holds is left out (as if made
  // when the copy was taken). Other threads see the segment. Nested copies
  // take nothing.
  class SysRegCopy {
   public:
    explicit SysRegCopy(VLwObj* lw);
    ~SysRegCopy();
    SysRegCopy(const SysRegCopy&) = delete;
    SysRegCopy& operator=(const SysRegCopy&) = delete;

    static constexpr uint32_t kFirst = 9000;
    static constexpr uint32_t kEnd = 10000;
    unsigned char lb[(kEnd - kFirst) / 8] = {};
    unsigned char lw[2 * (kEnd - kFirst)] = {};

   private:
    VLwObj* lw_;
    bool active_ = false;
  };

  // True for an address whose data lies wholly in the segment (LB, LW.B,
  // LW below 10000 of this object's areas).
  bool inSegment(const VRegAddr& addr) const;

  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;
  // LW and LB (at most 4 bytes) read, changed and written under one hold of
  // the semaphore; LW10000 and up as VInComObj does.
  int readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) override;

  // 1 done (widths other than 0 and 2: accepted, nothing moved), 0 refused.
  int readShareMem(const VRegAddr& addr, void* buf);
  int writeShareMem(const VRegAddr& addr, const void* data);
  // Word-order swap of LW8000..8999 (LW9148 = 1) on data already read;
  // 1 when it swapped.
  int doExCvt(const VRegAddr& addr, void* data);

  int readLwDat(int n);
  int writeLwDat(int n, int data);
  // LW9050: the number of the base window on screen.
  int setBaseWinNum(int n) { return writeLwDat(sysreg::kLwBaseWinNum, n); }
  int read2LwDat(int n);
  int write2LwDat(int n, int data);
  // count bits (1..32) of LB n.., bit 0 = LB n.
  int readLBDat(int n, int count);
  int writeLBDat(int n, int data, int count);
  // Sets or clears count (1..128) bits from LB n.
  int setLBDat(int n, int count);
  int clrLBDat(int n, int count);

  // LW9130 when it names one of the project's languages, else 0.
  int getLibTxtLang();
  // The panel clock into LW10000..10006 (second, minute, hour, day, month
  // 1..12, year, weekday 0 = Sunday) as one SRAM write.
  void setLWRtcTime();

  // Start values of the system registers, after every project load (after
  // AppendGlobInfo::init).
  void init();
  // One pass over the system registers' commands and settings; first in
  // every main-loop pass, main thread only.
  void disposeLocalData();
  // LW9140 / LW9141 (degree, limited to 0..32) to the backlight / contrast
  // register and the stored value; nothing on a model without the register.
  void setBkLightVal();
  void setContrastVal();

  // Named LW regions; buffers hold 2 bytes per word.
  int readExRtcTm(void* b) { return readLwRegion(sysreg::kLwExRtcTm, 8, b); }
  int writePrjTime(const void* d) { return writeLwRegion(sysreg::kLwPrjTime, 3, d); }
  int getPlcAddrChgInf(void* b) { return readLwRegion(sysreg::kLwPlcAddrChgWin, 2, b); }
  int readPlcMaskOper(void* b) { return readLwRegion(sysreg::kLwPlcMaskOper, 32, b); }
  int writePlcMaskOper(const void* d) { return writeLwRegion(sysreg::kLwPlcMaskOper, 32, d); }
  int readErrInfMask(void* b) { return readLwRegion(sysreg::kLwErrInfMask, 4, b); }
  int readCurUsbDir(void* b) { return readLwRegion(sysreg::kLwCurUsbDir, 32, b); }
  int writeCurUsbDir(const void* d) { return writeLwRegion(sysreg::kLwCurUsbDir, 32, d); }
  int readCurUsbFile(void* b) { return readLwRegion(sysreg::kLwCurUsbFile, 32, b); }
  int writeCurUsbFile(const void* d) { return writeLwRegion(sysreg::kLwCurUsbFile, 32, d); }
  int writeMemWordInf(const void* d) { return writeLwRegion(sysreg::kLwMemWordInf, 3, d); }
  int readHmiMaskOper(void* b) { return readLwRegion(sysreg::kLwHmiMaskOper, 16, b); }
  int writeHmiMaskOper(const void* d) { return writeLwRegion(sysreg::kLwHmiMaskOper, 16, d); }
  int readPlcIdOper(void* b) { return readLwRegion(sysreg::kLwPlcIdOper, 16, b); }
  int writePlcIdOper(const void* d) { return writeLwRegion(sysreg::kLwPlcIdOper, 16, d); }
  int readScrFileTitle(void* b) { return readLwRegion(sysreg::kLwScrFileTitle, 16, b); }
  int readUserName(void* b) { return readLwRegion(sysreg::kLwUserName, 16, b); }
  int writeErrInfDisp(const void* d) { return writeLwRegion(sysreg::kLwErrInfDisp, 4, d); }
  int readPlcMaskStore(void* b) { return readLwRegion(sysreg::kLwPlcMaskStore, 32, b); }
  int writePlcMaskStore(const void* d) { return writeLwRegion(sysreg::kLwPlcMaskStore, 32, d); }
  int readHmiMaskStore(void* b) { return readLwRegion(sysreg::kLwHmiMaskStore, 16, b); }
  int writeHmiMaskStore(const void* d) { return writeLwRegion(sysreg::kLwHmiMaskStore, 16, d); }
  int readPlcIdStore(void* b) { return readLwRegion(sysreg::kLwPlcIdStore, 16, b); }
  int writePlcIdStore(const void* d) { return writeLwRegion(sysreg::kLwPlcIdStore, 16, d); }

  int readLwRegion(uint32_t first, int words, void* buf);
  int writeLwRegion(uint32_t first, int words, const void* data);

  // Change ring of writes to LW8000..8999, emptied by the system-register pass.
  struct MemWdInf {
    uint16_t word;
    uint16_t count;
    uint32_t bit;  // first bit of an LW.B write, 16 for a word write
  };
  static constexpr uint32_t kMemWdInfSlots = 64;
  // Oldest notice; false when none is waiting. One reader only.
  bool popMemWdInf(MemWdInf* out);

  // An address of this panel's LW (width 2) or LB (bits).
  static VRegAddr ownLwAddr(uint32_t n, int count);
  static VRegAddr ownLbAddr(uint32_t n, int count);

  // --- Register-backed services (core/services/VLwServices.cpp), main thread only.
  // Security grade now (the one variable ::globSafeGrade of the rights
  // tests, seen as int) and the highest unlocked one, 0 at start.
  static int& globSafeGrade;
  static int maxSafeGrade;

  // Dates (YYYYMMDD, local time) of "servo", "gui" and "plcgate" of the
  // working directory into LW9094..9099, the size of "gui" into LW9088..9089;
  // 0 for a missing file.
  void setHmiVersionInf();

  // Support words of numeric and text entry. Texts: the bytes up to the
  // first NUL, zero-filled; a null pointer writes zeros.
  void setNumInputMaxVal(int v);
  void setNumInputMinVal(int v);
  void setNumInputMaxTxt(const char* s);
  void setNumInputMinTxt(const char* s);
  void resetNumInputVal();
  // 32 bytes each: the input being edited, its value before editing, the
  // pinyin spelling.
  void storeInputContent(const void* b32);
  void storeOldInputContent(const void* b32);
  void storeSpellContent(const void* b32);
  // LB9060..9069, LB9080..9081: on which side and half of the screen the
  // input at (x, y) lies; the centre counts as right and lower.
  void setInputLocalBit(int x, int y);
  void resetInputLocalBit();

  // 1 when n is a grade password (the highest matching grade becomes current
  // and highest, into LW9042..9044) or the upload password (LB9151 := 0).
  int verifyPassWord(unsigned n);
  // With a password waiting in LW9040..9041: checks it, raises status 24 when
  // nothing matched, clears the words. 1 when there was one.
  int checkSafeGrade();
  // LW9042, LW9044 := the current grade; setSafeGrade also LW9043.
  void setCurGrade();
  void setSafeGrade();

  // Message board and other words.
  void setMsgMode(int m);
  void setMsgPenWidth(int w);
  void setMsgPenColor(int c);
  void setSpellPages(int p);
  void notifyUserOper(int failed);
  void setRpOperMarks(const void* bits);
  void initPlcChgReg();
  void setCurBkLightDegree();
  void setCurContrastDegree();

  // The file browser's copy and move command LW9366 (core/services/VCpMvFiles.cpp).
  // 1 when it took a command.
  int CpMvFiles();

 private:
  struct Plan;
  bool plan(const VRegAddr& addr, Plan* p) const;
  // The request served from this thread's SysRegCopy; false when none
  // covers it.
  bool readCopy(const Plan& p, unsigned char* out) const;
  // True when this thread's copy covers the request and holds its data.
  bool copyHolds(const Plan& p, const unsigned char* in) const;
  // Bits or segment words just written, into this thread's copy.
  void writeCopy(const Plan& p, const unsigned char* in) const;
  void noteChange(const MemWdInf& e);
  void noteSegWrite(const VRegAddr& addr, const Plan& p);
  void applyClockWords();

  shm::View view_{};
  std::optional<VSignal> sig_;

  std::mutex ringWriters_;
  MemWdInf ring_[kMemWdInfSlots] = {};
  std::atomic<uint32_t> ringWrite_{0};
  std::atomic<uint32_t> ringRead_{0};
};
