// Background objects: the parts of a project that work whatever window is
// open (PLC control items, bit alarms, events, sampling objects). They read
// their registers through one shared set of communication groups that no
// window owns; the main loop refreshes it once per pass and the sampling
// thread reads from it too, so each group has a lock of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/heap/VUxGui.h"
#include "screen/VWinCommBuf.h"

class VBackCmpBase : public VUxGui {
 public:
  // Room for one object's ids in one getCommServerID call.
  static constexpr int kMaxIds = 16;

  // The four object tables, in the order the buffer set counts them.
  enum TableKind : int { kTablePlcCtrl = 0, kTableAlarms = 1, kTableEvents = 2, kTableDiagrams = 3, kTables = 4 };
  // One table as the buffer set sees it: count objects, stride bytes apart.
  struct TableView {
    VBackCmpBase* items = nullptr;
    int count = 0;
    int stride = 0;
  };

  VBackCmpBase() = default;
  // Frees both references.
  virtual ~VBackCmpBase();
  VBackCmpBase(const VBackCmpBase&) = delete;
  VBackCmpBase& operator=(const VBackCmpBase&) = delete;

  // Binds each present reference to the group of its comm-server id.
  virtual void setWinComBufIndex(VWinCommBuf* groups, int n);
  // Marks the main, then the second reference for binding and writes their
  // ids to ids[0..]; the number written (0..2).
  virtual int getCommServerID(unsigned int* ids);

  // The main register from the 16-byte address record at a file offset
  // (unit 2 for the local word areas); a record outside the file leaves the
  // object without one. Returns 1 when the register was made.
  int initBackCmpBase(int offset);
  VCommParts* theReg() const { return mainReg; }

  // Copies at most size bytes of the main register's value to dst (bytes
  // beyond the value stay untouched) and returns 1 when its status byte is 1;
  // 0 otherwise (pending, error, no register, not bound).
  int readAddressData(void* dst, size_t size) const;
  // The same for any reference bound into the shared set, under its group's
  // lock; also safe from the sampling thread.
  static int readRegData(const VCommParts* ref, void* dst, size_t size);
  // The status byte of a reference (0 when not bound), under the group's lock.
  static int regStatus(const VCommParts* ref);

  // The table owners announce their tables here when they build them
  // (items null / count 0 when freed).
  static void setTable(int kind, VBackCmpBase* items, int count, int stride);
  static TableView table(int kind);

  // Builds the shared buffer set over the four tables; once at start,
  // after the tables exist. A second call frees the previous set first.
  static void initBkCmpComBuf();
  // Logs every group in with the block reader; once at start.
  static void bkCmpBlockEnrol();
  // Refreshes every group's data block; once per main-loop pass.
  static void bkCmpBlockComm();
  // The counterpart of bkCmpBlockEnrol.
  static void bkCmpBlockWithdraw();
  // Frees the groups and their locks (tests, reload); no withdrawal.
  static void freeBkCmpComBuf();

  // Counting and binding of one table of n objects, stride bytes apart.
  static void enrolComInfo(unsigned int* counters, int n, VBackCmpBase* table, int stride);
  static void setComIdx(VWinCommBuf* groups, unsigned groupCount, int n, VBackCmpBase* table, int stride);

  // The index of the group holding ref in the shared set; -1 when none.
  static int groupIndexOf(const VCommParts* ref);

  // Fields, in the order the system keeps them.
  int32_t state = 1;
  VCommParts* mainReg = nullptr;
  VCommParts* secondReg = nullptr;
  uint32_t lastValue = 0;

  // The shared buffer set: one group per comm-server id in use.
  static VWinCommBuf* pBkCmpComBuf;
  static unsigned int bkCmpPlcgates;

 protected:
  // A reference from the address record at offset, unit 2 for the local word
  // areas, buffered; null when the record is outside the file.
  static VCommParts* makeRef(int offset);
};
