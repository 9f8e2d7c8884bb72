// The station table of the communication-server link: for each station of the
// project its server's address and port, and one connection per calling
// thread (slot), with the reconnection countdown, the activity tick and the
// error counts of the entry.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/base/VBuildConst.h"
#include "core/base/VMutex.h"

class VExComObj;

class VIpMapTable {
 public:
  static constexpr int kSlots = build_const::kLinkSlots;
  // Slots with a fixed user.
  enum Slot : int { kSlotMain = 0, kSlotTransfer = 2, kSlotModeSet = 3, kSlotMacro = 4, kSlotBlock = 5 };
  static constexpr int kCountdown = 10;         // a closed slot tries every tenth call
  static constexpr uint32_t kIdleTicks = 4800;  // + station id: idle probe
  static constexpr int kErrBurst = 10, kErrWindow = 100, kErrMax = 40;
  static constexpr int kConnectFailMax = 40;

  // The 8-byte station record: station id, unused, u16 port, u32 IPv4
  // address (first octet in the most significant byte).
  uint8_t station_id = 0;
  uint8_t unused = 0;
  uint16_t port = 0;
  uint32_t ip = 0;

  static bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }

  // All slots closed, countdowns 0, activity ticks now, counts 0.
  void initial();
  void initConnects(int slot);

  int socketOf(int slot) const { return validSlot(slot) ? sockets_[slot].load(std::memory_order_acquire) : -1; }
  // Stores the slot's open descriptor and the link object that made it (it
  // sends the slot's idle probes).
  void setSocket(int slot, int fd, VExComObj* link);
  // Marks slot closed when it still holds fd; true when it did (the caller
  // then owns closing fd).
  bool releaseSocket(int slot, int fd);
  // The slot that holds fd, or -1.
  int slotOf(int fd) const;

  // Countdown step of a closed slot: true when a connection is to be tried
  // now (the countdown starts over), false when the call is to give up.
  bool connectTurn(int slot);
  uint32_t activeTick(int slot) const { return validSlot(slot) ? active_[slot].load(std::memory_order_relaxed) : 0; }
  void touch(int slot);

  // 1 (and the activity tick renewed) when slot has been idle longer than
  // 4800 + station id ticks.
  int checkConnect(int slot);
  // Sends the idle probe on slot when it is open and idle (see checkConnect).
  void pollConnect(int slot);
  // pollConnect(slot) on every entry.
  static void DetectConnect(int slot);

  void incCommErrors();
  void clrCommErrs();
  // 1 when the error count is above 40, or above 10 with the first counted
  // error more than 100 ticks old.
  int isSocketCommErrOverflow() const;
  void incConnectFails() { failures_.fetch_add(1, std::memory_order_relaxed); }
  void clrConnectFails() { failures_.store(0, std::memory_order_relaxed); }
  int32_t connectFails() const { return failures_.load(std::memory_order_relaxed); }
  int32_t commErrors() const { return errors_.load(std::memory_order_relaxed); }
  uint32_t firstErrorTick() const { return firstError_.load(std::memory_order_relaxed); }

  // Held by block reads while they read or store the entry's slot-5 socket.
  VMutex& entryMutex() { return mutex_; }

  // --- the table -------------------------------------------------------------

  // Rebuilds the table from the loader's station records (pIpMapRecords,
  // map_tab_len) and binds the station checks of the status codes 4 and 5.
  // Runs before any link thread (start-up, tests); a previous table is
  // closed and freed. 1 when built (also for no stations), 0 out of memory.
  static int initIpMapTab();
  // Closes every socket and frees the table.
  static void releaseIpMapTab();
  // The panel's own address into the entry of its own station.
  static void updateLocalIpAddr();
  static VIpMapTable* FindObj(int station);
  // The entry that holds fd on some slot (and that slot), or null.
  static VIpMapTable* FindBySocket(int fd, int* slot = nullptr);
  static int count();
  static VIpMapTable* entry(int i);

  // Status code 4: some entry has more than 40 failed connection attempts.
  static bool anyConnectFailed();
  // Status code 5: some entry's errors overflow.
  static bool anyCommErrOverflow();

 private:
  std::atomic<int32_t> countdown_[kSlots] = {};
  std::atomic<uint32_t> active_[kSlots] = {};
  std::atomic<int32_t> sockets_[kSlots] = {};
  std::atomic<VExComObj*> links_[kSlots] = {};
  VMutex mutex_;
  std::atomic<int32_t> failures_{0};
  std::atomic<int32_t> errors_{0};
  std::atomic<uint32_t> firstError_{0};
};
