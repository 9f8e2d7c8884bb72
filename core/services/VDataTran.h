// Register transfers off the main loop. A data-transfer timer writes a value
// it put into a shared transfer buffer to its target (VDataTranReg, thread
// datatranThreadFunc on link slot 2); a data-transfer component copies one
// register run into another with an optional notify write (VDataTranParam,
// thread datatranThreadExFunc on link slot 6). Both threads start with the
// first request that needs them and never end.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VMutex.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"

// Shared transfer buffer, one per key (hash frame 4), on the runtime heap;
// the value follows the header.
struct VDataTranBuf {
  static constexpr uint32_t kHeaderBytes = 12;  // counted in size

  // 1 for the cache, plus one per bound VDataTranReg, plus one per waiting
  // or running transfer.
  std::atomic<uint32_t> useCount;
  uint32_t size;  // data bytes + kHeaderBytes; fixed at creation
  // Transfers of this buffer waiting in datatranList.
  std::atomic<uint32_t> queued;
  VMutex dataLock;  // guards the value only; held for a copy, never around I/O

  int dataBytes() const { return static_cast<int>(size - kHeaderBytes); }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
};

class VDataTranReg {
 public:
  VRegAddr target{};
  VDataTranBuf* buf = nullptr;

  // Reads the 16-byte target at the cursor, then as init(target, key).
  // 0 when the read or the buffer failed (no buffer bound then).
  int init(VHmiFile::Cursor& c, int key);
  // Binds the buffer of key, creating it (sized for target) when absent.
  // A reg bound before gives its reference back first. 1 bound, 0 when the
  // heap or the cache refused or the key's buffer is smaller than target.
  int init(const VRegAddr& addr, int key);
  // Gives the reference back (a timer being destroyed); the reg is unbound.
  void release();

  // The value to send: at most dataBytes() bytes of src, under the buffer's
  // lock. Bytes stored (0 without a buffer).
  int putData(const void* src, int n) const;
  int getData(void* out, int n) const;

  static VDataTranBuf* lookupDataTranBufHashTab(unsigned int key);
  // Queues the transfer of the buffer to target. A transfer of the same
  // buffer to the same target still waiting is not queued again (it will
  // send the newest value). 1 queued, refused as waiting or no buffer;
  // 0 when the queue is full.
  int sendTranDataRequest() const;
  // Frees count-1 buffers, least recently used first, until the heap is
  // back under its normal mark (1); 0 when the list ran out first. Main
  // thread only.
  static int reapDataTranBuf();
};

struct VDataTranParam {
  static constexpr uint32_t kNotify = 0x1;
  static constexpr uint32_t kNotifyAfter = 0x4;

  uint32_t flags = 0;
  VRegAddr source{};
  VRegAddr target{};
  VRegAddr notifyAddr{};
  uint32_t notifyValue = 0;

  // Local copies run at once (1); network ones are queued (1), dropped when
  // an equal request waits or runs or the queue is full (0). A target naming
  // more bytes than the source is refused (0).
  int sendTranDataRequest() const;
  // The copy with its notify writes, on link slot 6. 1 when the copy was
  // written; nothing is written to the target (and no notify after) when
  // the source read fails or the target is larger than the source.
  int exe() const;
  // Source, target, or the notify address when notify is on, is reached
  // over the network (a notify from the main loop would share link slot 6
  // with the copy thread).
  bool useSocked() const;
  // Writes the notify value when notify is on and bit 2 of timing equals
  // the notify-after flag. The notify address names at most 4 bytes.
  // 1 written.
  int doNotify(unsigned int timing) const;

  bool operator==(const VDataTranParam&) const = default;
};

// Request ring with one writer and one reader, no lock: N slots, N - 1 usable.
// Also the mode-set queue (core/services/VModeSetThread.cpp).
// The writer stores the slot before it publishes the write index; the reader
// publishes the read index once it no longer needs the slot.
template <typename T, int N = 64>
class VDataTranRing {
 public:
  static constexpr int kSlots = N;

  // Writer: 1 queued, 0 full.
  int push(const T& e) {
    const int w = write_.load(std::memory_order_relaxed);
    const int next = (w + 1) % N;
    if (next == read_.load(std::memory_order_acquire)) return 0;
    slots_[w] = e;
    write_.store(next, std::memory_order_release);
    return 1;
  }
  // Writer: whether pred holds for an entry not yet released by the reader.
  template <typename Pred>
  bool anyQueued(Pred pred) const {
    const int w = write_.load(std::memory_order_relaxed);
    for (int i = read_.load(std::memory_order_acquire); i != w; i = (i + 1) % N) {
      if (pred(slots_[i])) return true;
    }
    return false;
  }
  // Reader: copies the oldest entry; false when empty.
  bool peek(T* out) const {
    const int r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    *out = slots_[r];
    return true;
  }
  // Reader: releases the oldest entry.
  void pop() { read_.store((read_.load(std::memory_order_relaxed) + 1) % N, std::memory_order_release); }
  int size() const { return (write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire) + N) % N; }

 private:
  T slots_[N];
  std::atomic<int> write_{0};
  std::atomic<int> read_{0};
};

extern VDataTranRing<VDataTranReg> datatranList;
extern VDataTranRing<VDataTranParam> datatranExList;

void* datatranThreadFunc(void*);
void* datatranThreadExFunc(void*);

// Registers the buffer reaper (last slot of the heap's reapers); gui's
// start-up calls it once.
void initDataTran();

// Test hooks. In manual mode each thread waits for granted passes; a pass
// performs every queued request, then probes its idle link slot.
namespace datatran_test {
enum Worker : int { kTran = 0, kCopy = 1 };
// On: returns once started threads wait for a pass. Off: they run freely.
void setManualPasses(bool on);
// Grants n passes to the worker and waits for them (false on timeout or
// when the worker was never started).
bool runPasses(Worker w, int n, int timeoutMs);
int threadStarts(Worker w);
}  // namespace datatran_test
