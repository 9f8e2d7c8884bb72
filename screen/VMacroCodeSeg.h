// The macro runtime: the macro table loaded from the project (pMacroCode),
// the request ring macroList, the control thread that takes one request at
// a time and the run thread that calls the plug-in "./macro_<n>.so".
//
// A run: the control thread reads the entry's input and output registers
// into the eight buffers (connection slot VIpMapTable::kSlotMacro), starts
// exeMacroThreadFunc, waits for it in 10 ms steps, writes the outputs back
// after a normal return only, and releases the buffers once the run thread
// has ended. The run thread is cancelled asynchronously after a time-out;
// the services it calls (LocalRead/LocalWrite, the drawing functions) hold
// cancellation off.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"
#include "core/services/VDataTran.h"

class VMacroCodeSeg {
 public:
  enum Group : int { kInputs = 0, kOutputs = 1, kGroups = 2 };
  enum Kind : int { kBits = 0, kBytes = 1, kWords = 2, kDwords = 3, kKinds = 4 };
  static constexpr int kBuffers = int{kGroups} * int{kKinds};
  // A group whose rounded counts all stay within kStaticElems uses its static
  // block of kStaticBlockBytes with fixed areas; else one heap block.
  static constexpr int kStaticElems = 1024;
  static constexpr size_t kStaticBlockBytes = 8192;
  static constexpr int kEmptyFile = -1;

  // One block of an entry: the buffer area's size in elements and the
  // register addresses packed into it in record order.
  struct VMacroCodeEntry {
    uint16_t elemCount = 0;
    uint16_t addrCount = 0;
    VRegAddr* addrs = nullptr;  // VRegAddr's array allocator

    // Reads one block of f at the cursor (addresses bounded by the file
    // first). 0 when it does not fit or the heap refused.
    int initEntryItem(const VHmiFile& f, VHmiFile::Cursor& c);
    void release();
    // The area bytes the addresses take in kind's area (bits one byte each).
    int64_t neededBytes(int kind) const;

    // Reading and writing of one kind's area; slot is the link slot.
    int recvMacroBitDat(unsigned char* area, int slot) const;
    int recvMacroDat(unsigned char* area, int slot) const;
    void sendMacroBitDat(unsigned char* area, int slot) const;
    void sendMacroDat(unsigned char* area, int slot) const;
    // Exchanges the two 4-byte halves of every 8-byte address in area.
    void swapDouble2Dwords(unsigned char* area) const;
  };

  VMacroCodeSeg() = default;
  ~VMacroCodeSeg() { release(); }
  VMacroCodeSeg(const VMacroCodeSeg&) = delete;
  VMacroCodeSeg& operator=(const VMacroCodeSeg&) = delete;

  int32_t fileNo = kEmptyFile;  // n of "./macro_<n>.so"; -1 empty entry
  VMacroCodeEntry entry[kGroups][kKinds];

  // Loads this entry from the absolute file offset of pfile. An entry whose
  // addresses need more bytes than its kinds' element counts, or that does
  // not fit in the file, is refused: it stays empty (file number -1) and one
  // console line names it. 1 loaded, 0 refused.
  int initMacroCodeSeg(int offset);
  void release();

  // The eight buffers of a run: index group * kKinds + kind.
  int attachMacroBuf();
  void detachMacroBuf();
  // Inputs then outputs; 0 when a read failed that counts (the run is skipped).
  int readDataFromInputInterface() const;
  void writeDataToOutputInterface() const;

  // Bytes of a kind's area for count elements (rounded as the buffers are).
  static size_t areaBytes(int kind, int count);

  static unsigned char* macro_interface[kBuffers];
  alignas(16) static unsigned char macro_buf[kGroups][kStaticBlockBytes];
};

// The macro table: macro_tab_len records, filled from macro_tab_offset by
// initMacroCode (the VHmiScrHooks::initMacroCode hook); null without one.
extern VMacroCodeSeg* pMacroCode;
void initMacroCode();
// Frees the table (a new load, the end, tests, fuzzing) once the runtime is
// idle (waited for, bounded); a table a run still uses is kept instead.
void releaseMacroCode();

// Requests waiting for the control thread: whole 32-bit request words.
extern VDataTranRing<uint32_t> macroList;

// The body of the VHmiScrHooks::sendMacroRequest hook (main loop only):
// ignores an index past the table and a request equal to one waiting or
// running (1), queues it and starts the control thread once (1); 0 when the
// queue is full.
int queueMacroRequest(uint32_t request);

void* ctlMacroThreadFunc(void*);
void* exeMacroThreadFunc(void* fileNo);

// Queue empty and no run active (the render harness's "idle").
bool macroRuntimeIdle();

// Test hooks and counters.
namespace macro_test {
// The wait steps of the last run that got as far as its run thread: steps
// counted against the run limit and against the start limit.
struct RunSteps {
  int run = 0;
  int start = 0;
};
RunSteps lastRunSteps();
// Requests the control thread has finished with (skipped ones included).
int requestsDone();
// Waits, bounded, until macroRuntimeIdle(); false on time-out.
bool waitIdle(int timeoutMs);
// Waits, bounded, until requestsDone() reaches n; false on time-out.
bool waitRequestsDone(int n, int timeoutMs);
}  // namespace macro_test
