// Status codes shown to the operator, kept as bits (code n is bit n % 32 of word
// n / 32), and the supervision of the PLC links: one record per PLC counts the
// communication server's answers; PLCs that stop answering go on a dead list,
// are marked in LW9432..LW9463 and can be left out of further requests.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VErrInfoTable.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VUxGui.h"
#include "core/link/VNakPlcs.h"

struct VRegAddr;

// The window that shows the newest active status code.
class VErrInfoSink {
 public:
  virtual ~VErrInfoSink() = default;
  virtual void setInfoText(const char16_t* text, int len, uint16_t colour, const VBrushVal& brush) = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
};

// Services of higher layers, registered at start-up by their owners. Null:
// the service is absent (a query answers false, no text, no macro number).
struct VErrInfoHooks {
  // Code 4: some station entry has more than 40 failed connection attempts.
  bool (*stationConnectFailed)() = nullptr;
  // Code 5: some station entry's errors overflow.
  bool (*stationCommErrOverflow)() = nullptr;
  // The project's own text for a code: writes at most cap units to buf and
  // returns their number, or -1 when the project has none.
  int (*getInfTxt)(int code, char16_t* buf, int cap) = nullptr;
  // Number of the macro whose run failed last (shown after codes 6 and 11).
  int (*macroCodeNum)() = nullptr;
};

// Node of the display list: active codes, newest first.
struct VSysInfoNode : VListHead {
  int code = 0;
};

class VPLCErrInfo : public VUxGui {
 public:
  static constexpr int kWords = 4;
  static constexpr int kMaxCode = kWords * 32 - 1;
  // Answer kinds of disposePlcSign.
  enum Kind : int { kPending = 0, kDone = 1, kNoResponse = 2, kError = 3, kMasked = 4 };
  static constexpr int kMaxDisableKeys = 64;

  static std::atomic<uint32_t> errorInfoCode[kWords];
  static std::atomic<uint32_t> maskCtrl[kWords];

  // Raises a status code unless its mask bit is set or the board model never
  // raises it; codes outside the words are ignored.
  static void trigErrorInfo(int code);
  static void clearErrorInfo(int code);
  // Raises the code when on, else clears it.
  static void setErrorInfo(int code, bool on);
  static bool isErrorSet(int code);
  // Clears every code, mask, timer and list, and zeroes the PLC records
  // (start-up and tests).
  static void resetAll();
  static void dispCrashError(int sig);  // crash screen; core/base/VCrashScreen.cpp

  static void setHooks(const VErrInfoHooks& hooks);
  // The hooks as set, so one owner can change its entries and keep the rest.
  static VErrInfoHooks hooks();
  static void setInfoSink(VErrInfoSink* sink);
  // Text colours for a display of colourBits bits.
  static void initTxtColors(int colourBits);

  // --- PLC records (mutex_plcinfo) ---
  // Counts one answer for the address's PLC; null for area codes 232 and up.
  static VPLCErrInfo* statPLCError(const VRegAddr* address, int kind);
  // The address's record, created when missing; null when out of memory.
  static VPLCErrInfo* seekPlcInfo(const VRegAddr* address);
  static void appendAddrItems(const VRegAddr* address, int n);
  static void reduceAddrItems(const VRegAddr* address, int n);
  // 1 when the address's PLC counts as dead; 0 when it has no record.
  static int CheckComNak(const VRegAddr* address);
  // Copies the dead PLCs' keys (at most kMaxDisableKeys) when code 37 is set.
  static int checkDisableItems(uint32_t* keys);
  static int detectDisableReg(const VRegAddr* address);
  static int isPlcComOk();

  // Once a main-loop pass, main thread only.
  static void examSystemInfo();
  static void setErrorInfoText(int code);

  void disposePlcSign(int kind);
  void updateComStatus(int on);
  // Renews the tick of the last request.
  void loadRequestTime();
  int isGuiNoRequest() const;
  int isServerNotReady() const;
  int isPlcNoResponse() const;
  int isPlcComErrors() const;

  uint32_t plcKey() const { return plcInfo_; }
  int32_t noResponseCount() const { return noResp_; }
  int32_t errorCount() const { return errCount_; }
  int32_t pendingCount() const { return pending_.load(std::memory_order_relaxed); }
  int32_t addrNum() const { return addrNum_; }

  static VNakPlcs execptPlcInfo;
  static uint16_t txtColors[errinfo::kShownCodes];
  static VSysInfoNode sysInfoList[errinfo::kShownCodes];
  static int errorInfoIdx;  // code shown last, -1 none

 private:
  explicit VPLCErrInfo(uint32_t key);
  static VPLCErrInfo* findPlcInfo(uint32_t key);
  void resetCounts();
  bool deadLocked() const;
  void setComBit(bool on);
  static void checkPlcComOvertime();
  static void checkPlcComError();
  static void checkServerNotReady();
  static void runClearTimers();
  static void updateDisplayList();

  uint32_t plcInfo_;
  int32_t noResp_ = 0;
  int32_t errCount_ = 0;
  uint32_t firstNoRespTick_ = 0;
  uint32_t requestTick_ = 0;
  std::atomic<int32_t> pending_{0};
  std::atomic<uint32_t> firstPendingTick_{0};
  int32_t addrNum_ = 1;
  bool comBitSet_ = false;
  VPLCErrInfo* chain_ = nullptr;  // every record, for the per-pass checks
};
