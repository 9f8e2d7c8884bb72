// Codes shared by every component class: the format-version gates of the
// record parts, drawing states and flag bits of the flags word, the bits of
// the condition and extended-control blocks, press results, access statuses
// and register commands. Component code names these, never the bare numbers.
#pragma once
#include <cstdint>

#include "core/regs/VComObj.h"

namespace vcmp {

// --- Project format gates -----------------------------------------------------

// Control-block offset records and their blocks exist (above 24).
constexpr bool hasCtrlBlocks(int32_t version) { return version > 24; }
// The 16-byte sound record exists (24 and above).
constexpr bool hasSoundRecord(int32_t version) { return version >= 24; }
// DigitTrait P1..P4 of the float types are floats (above 23).
constexpr bool hasFloatDigitParams(int32_t version) { return version > 23; }
// The operation log exists (above 25).
constexpr bool hasOperLog(int32_t version) { return version > 25; }
// The factory builds the legacy numeric and text displays (up to 7).
constexpr bool buildsLegacyDisplays(int32_t version) { return version <= 7; }

// --- Flags word (VUxWidget::flags) of a component -------------------------------

constexpr uint32_t kFlagShown = 0x1;
constexpr uint32_t kFlagLocked = 0x2;
constexpr uint32_t kFlagAddrChanged = 0x20;   // index register or dynamic PLC station changed
constexpr uint32_t kFlagChangedInBuf = 0x40;  // ...for a polled register: rebuild the groups
constexpr uint32_t kFlagHidden = 0x80;        // hidden by the visibility condition
constexpr uint32_t kFlagCanFocus = 0x800;
constexpr uint32_t kFlagHasFocus = 0x1000;
constexpr uint32_t kFlagDisabled = 0x4000;  // tracked only with a forbid sign

// Drawing state: bits 8..9 of the flags word.
constexpr uint32_t kDrawMask = 0x300;
constexpr uint32_t kDrawNone = 0;
constexpr uint32_t kDrawInitial = 0x100;  // not drawn yet, waiting for valid data
constexpr uint32_t kDrawUpdate = 0x200;   // content changed: call update
constexpr uint32_t kDrawRepaint = 0x300;  // repaint only

constexpr uint32_t drawState(uint32_t flags) { return flags & kDrawMask; }
constexpr uint32_t withDrawState(uint32_t flags, uint32_t state) { return (flags & ~kDrawMask) | (state & kDrawMask); }

// --- Condition block (VRegGradeCtrl) ----------------------------------------------

constexpr uint8_t kCondTestReg = 0x01;    // test the register at C+16
constexpr uint8_t kCondWordTest = 0x02;   // word test by the compare operation; clear: bit test
constexpr uint8_t kCondBitValue = 0x04;   // bit test: the bit value that makes it true
constexpr uint8_t kCondGrade = 0x08;      // also require the security grade
constexpr uint8_t kCondNever = 0x10;      // never true
constexpr uint8_t kCondUserRight = 0x20;  // also require the user right

// Compare operations of a word test (v the register value).
constexpr uint8_t kCmpLess = 0;       // v < A
constexpr uint8_t kCmpGreater = 1;    // v > A
constexpr uint8_t kCmpInRange = 2;    // L <= v <= H
constexpr uint8_t kCmpOutRange = 3;   // v < L or v > H
constexpr uint8_t kCmpLessEq = 4;     // v <= A
constexpr uint8_t kCmpGreaterEq = 5;  // v >= A

// User right bit numbers run 0..31.
constexpr uint32_t kMaxUserRight = 31;

// --- Extended operation control (VCmpExCtrl) ----------------------------------------

constexpr uint32_t kExNotify = 0x1;          // write the notification register
constexpr uint32_t kExNotifyBitValue = 0x2;  // value of a bit notification
constexpr uint32_t kExNotifyAfter = 0x4;     // notify after the own write; clear: before
constexpr uint32_t kExNotifyWord = 0x8;      // word notification of the value at X+40
constexpr uint32_t kExMacro = 0x100;         // run the macro after the operation
constexpr uint32_t kExConfirm = 0x1000;      // ask for confirmation first
constexpr uint32_t kExOperLog = 0x2000;      // append to the operation log
constexpr uint32_t kExForbidSign = 0x4000;   // draw the forbid sign while disabled
constexpr uint32_t kExIntervalShift = 16;    // bits 16..21: minimum interval, 10-tick units
constexpr uint32_t kExIntervalMask = 0x3Fu << kExIntervalShift;
constexpr uint32_t kExPasswordWin = 0x400000;  // grade / right failure opens the password window
constexpr uint32_t kExKeepGrade = 0x800000;    // keep the grade after a password entry

// Time parameters in 10-tick units become ticks by this factor.
constexpr int kTicksPerUnit = 10;

// --- Press results (ORed into the screen's press result) -------------------------------

constexpr int kPressNoFunction = 0;  // the function key's no-function code
constexpr int kPressDone = 1;        // performed, or stored for a later pass
constexpr int kPressRefused = 2;     // nothing done or refused
constexpr int kPressCondOff = 4;     // the function key's condition bit is off
constexpr int kPressKeyBinding = 8;  // a key-binding function key

// --- Register access ---------------------------------------------------------------------

// Statuses of a single read, a write and a buffer entry.
constexpr int kAccError = VComObj::kError;                        // 0
constexpr int kAccDone = VComObj::kDone;                          // 1: read valid / write done
constexpr int kAccReadPending = VComObj::kReadPending;            // 2
constexpr int kAccWritePending = VComObj::kWritePending;          // 3
constexpr int kAccTransportFailure = VComObj::kTransportFailure;  // 4

// Commands and their polls.
constexpr int kCmdRead = VComObj::kCmdRead;            // 4
constexpr int kCmdPollRead = VComObj::kCmdPollRead;    // 6
constexpr int kCmdWrite = VComObj::kCmdWrite;          // 5
constexpr int kCmdPollWrite = VComObj::kCmdPollWrite;  // 7
constexpr int kCmdRmw = VComObj::kCmdRmw;              // 9
constexpr int kCmdPollRmw = VComObj::kCmdPollRmw;      // 10
static_assert(kCmdRead == 4 && kCmdPollRead == 6 && kCmdWrite == 5 && kCmdPollWrite == 7 && kCmdRmw == 9 &&
              kCmdPollRmw == 10);
static_assert(kAccError == 0 && kAccDone == 1 && kAccReadPending == 2 && kAccWritePending == 3 &&
              kAccTransportFailure == 4);

// Thread slots of register access: the main loop and the write thread.
constexpr int kSlotMain = 0;
constexpr int kSlotWriter = 7;

// --- Texts --------------------------------------------------------------------------------

constexpr int kTextLabel = 1;
constexpr int kTextLibrary = 2;
constexpr int kTextPicture = 3;

// --- Register slots of a register component --------------------------------------------------

constexpr int kSlotMajor = 0;
constexpr int kSlotNotify = 4;
constexpr int kSlotEnable = 5;
constexpr int kSlotVisible = 6;
constexpr int kRegSlots = 16;

}  // namespace vcmp
