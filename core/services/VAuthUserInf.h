// Operator accounts as far as components use them: the current security
// grade, the account table with its rights test, the operation-log queue
// (a ring with one producer, the main loop, and one consumer, the log thread)
// and the pending password check that a refused touch arms.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class VCmpBase;
class VManageWindow;

// The current security grade; 0 at start.
extern unsigned int globSafeGrade;

// One account, 48 bytes in the project file and in the user file.
struct VUserItem {
  static constexpr int kSize = 48;
  static constexpr int kNameSize = 32;
  static constexpr uint32_t kInUse = 0x1;

  uint32_t flags = 0;
  char name[kNameSize] = {};  // NUL-padded; a 32-character name has no terminator
  uint32_t password = 0;
  uint32_t rights = 0;     // bit n = right n
  uint32_t logoutMin = 0;  // 0 = never

  bool inUse() const { return (flags & kInUse) != 0; }
  // The 48 record bytes, little-endian.
  static VUserItem load(const void* bytes);
};

// One queued log line: the time of the operation and a UTF-16 text of len
// units on the runtime heap (VMallocSysHeap2), owned by whoever holds the entry.
struct VOperLogEntry {
  uint32_t sec = 0;
  uint32_t usec = 0;
  uint32_t len = 0;
  uint16_t* text = nullptr;
};

// The 64-entry log ring. One producer writes the entries and the write
// index, one consumer the read index; empty when the two are equal, so at
// most 63 entries are held.
class VOperCsvList {
 public:
  static constexpr uint32_t kEntries = 64;

  // Producer. False when the ring is full (the entry is not taken).
  bool push(const VOperLogEntry& e);
  // Consumer. False when empty; otherwise the oldest entry moves to out.
  bool pop(VOperLogEntry* out);
  bool empty() const;

  // Test hooks, with neither side running: frees every queued text and
  // empties the ring.
  void clearForTest();

 private:
  VOperLogEntry items_[kEntries];
  std::atomic<uint32_t> write_{0};
  std::atomic<uint32_t> read_{0};
};

extern VOperCsvList operCsvList;

class VAuthUserInf {
 public:
  static constexpr int kItems = 64;
  static constexpr int kProjectItems = 32;
  static constexpr int kMaxRight = 31;
  static constexpr uint32_t kLineUnits = 4096;  // longest queued line, name included

  static VAuthUserInf* Instance();

  // Fills the table: for project format 26 on and n <= 64, the first
  // min(n, 32) project items at offsets[i] (an item not wholly inside the
  // project file stays empty), then slots 32..63 from the user file.
  // Otherwise the table stays empty. Nobody is logged in afterwards.
  void init(const uint32_t* offsets, unsigned int n);
  // Registers init and the user file's clearing with the settings start,
  // and checkLogTm as the per-tick step.
  static void installHooks();

  // The commands of LB9165..9169 on the words LW9486..9511, main thread
  // only. Results: 0 done; 1 unknown user (login, delUser: also a project
  // account), name exists (addUser), no run-time account logged in
  // (chgPswd); 2 wrong password or password and repeat differ; 255 no free
  // slot (addUser). The password words are cleared in every case.
  int login();
  int logout();
  int addUser();
  int delUser();
  int chgPswd();

  // Once per tick: the automatic log-out.
  void checkLogTm();
  // On every touch and key: restarts the countdown of the logged-in user.
  void loadLogTm();
  // Head {32, 48} and slots 32..63 to the user file; 1 done, 0 failed.
  int storeInf() const;

  static constexpr int kTicksPerMinute = 600;

  // 1 when a user is logged in and holds right n (0..31), else 0.
  int isValid(unsigned int right) const;
  // The current or slot i's item when it holds an account, else null.
  const VUserItem* curUser() const;
  const VUserItem* theItem(int i) const;
  // The slot of the n-th account in use counting from 0; -1 when fewer.
  int getItemNo(int n) const;

  // Queues a log line: the current user's name (commas as TAB), TAB, then n
  // units of text, with the time of now. The first call starts the log
  // thread (setLogThread). A line that finds the ring full is dropped and its
  // text freed. 1 queued, 0 dropped.
  int recOper(const uint16_t* text, int n);

  // The log thread's body, registered by its owner before the first line.
  using LogThreadFn = void* (*)(void*);
  static void setLogThread(LogThreadFn fn);
  // Host test hook: asks the log thread to end once the ring is empty, waits
  // for it and allows the next recOper to start it again. gui never calls it.
  static void stopLogThreadForTest();
  // Polled by the log thread's body.
  static bool logStopRequested();

  // Test hooks: the table as the loader would leave it.
  void setItemForTest(int i, const VUserItem& item);
  void setCurrentForTest(int i);  // -1 = nobody
  void resetForTest();

  int current = -1;   // index, -1 = nobody
  int tableSize = 0;  // 64 once loaded
  VUserItem items[kItems];
  int logoutTicks = -1;
  int inUse = 0;

 private:
  void clear();
};

// The pending password check: a touch refused for a missing grade or right
// opens the project's password window (settings +516) and waits for it.
class PswdOper {
 public:
  static constexpr uint32_t kPending = 0x1;
  static constexpr uint32_t kKeepGrade = 0x2;
  static constexpr uint32_t kGradeCheck = 0x4;
  static constexpr uint32_t kRightCheck = 0x8;
  // Condition flags of the enable condition that name the failed test.
  static constexpr uint32_t kCondGrade = 0x08;
  static constexpr uint32_t kCondRight = 0x20;

  static PswdOper* Instance();

  // Every pass: when pending and the grade and right now pass, the check
  // ends and the finisher (registered by the component framework: closes
  // the password window, replays the touch) runs once. 1 then, else 0.
  int exe();
  using Finisher = void (*)(const PswdOper& done);
  static void setFinisher(Finisher fn);

  // Opens window n as a sub-window of win; 1 when it opened. Registered by
  // the component framework (VManageWindow::creatSubWin).
  using SubWinOpener = int (*)(VManageWindow* win, int n);
  static void setSubWinOpener(SubWinOpener fn);

  // Arms the check for cmp on window win, touched at (x, y) in window
  // coordinates; conditionFlags names the failed tests (0x08 grade, 0x20
  // right). Opens the password window; pending when it opened.
  void init(const VCmpBase* cmp, VManageWindow* win, int x, int y, unsigned int conditionFlags, unsigned int grade,
            unsigned int right, int keepGrade);

  void on() { flags |= kPending; }
  void off() { flags &= ~kPending; }
  bool isOn() const { return (flags & kPending) != 0; }
  bool isUnchgGrd() const { return (flags & kKeepGrade) != 0; }
  int ret2OldGrd() { return 0; }

  void resetForTest();

  uint32_t flags = 0;
  uint32_t grade = 0;
  uint32_t right = 0;
  int x = 0;
  int y = 0;
  VManageWindow* window = nullptr;
  const VCmpBase* cmpt = nullptr;
};
