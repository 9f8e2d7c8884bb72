// Block reads: a window's addresses travel in packets of command 19; each
// packet is an item in one list that a permanent thread works through. The
// thread registers the packet with the panel's own server (command 1), polls
// it again and again and keeps the latest answer in the item; the main loop
// only copies that answer out, so it never waits for the network. An item
// nobody asked for in 30 ticks is unregistered (command 2) and deleted.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VMutex.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VUxGui.h"
#include "core/link/VLinkFrame.h"

class VExComObj;
class VIpMapTable;

// The list link of an item, as a base of its own so that a link turns back
// into its item without offsetof on a polymorphic class.
struct VComLink : VListHead {};

class VComBase : public VUxGui, public VComLink {
 public:
  enum Flag : uint32_t {
    kCancelled = 1u << 0,
    kSucceeded = 1u << 1,  // the last exchange brought an answer
    kNewAnswer = 1u << 2,  // an answer waits to be taken
    kRegistered = 1u << 3,
    kUnregistered = 1u << 4,
    // The main loop found the taken answer bad; the thread, which alone uses
    // the slot-5 socket, resets the connection before its next exchange.
    kResetWanted = 1u << 5,
    // The own server refused the registration (its cache is full): the item
    // is polled all the same and registers again every kRegisterRetryPasses.
    kRefused = 1u << 6,
  };
  // log's result when the server answered "refused".
  static constexpr int kLogRefused = -1;
  // Passes between two registrations of a refused item: the pace at which
  // a closed connection is tried again.
  static constexpr int kRegisterRetryPasses = 10;
  static constexpr uint32_t kLiveTicks = 30;
  static constexpr int kAnswerBytes = static_cast<int>(VLinkFrame::kBufBytes);
  static constexpr int kMaxAddrs = VLinkFrame::kMaxListAddrs;
  // Pauses of the thread: after each exchange and after each pass.
  static constexpr int kItemPauseMs = 10, kPassPauseMs = 20;

  virtual ~VComBase();
  // The link object whose transport the item uses.
  virtual VExComObj* comObj() const = 0;

  // Serialises every access to "frw0.frp". Never destroyed, so a thread still
  // writing at exit never meets a dead mutex.
  static VMutex& FMutex;
  // Guards the list links, the answer copies and the taking of answers.
  static VMutex& MutexComList;
  static VComLink ComHeads;

  // --- the main loop's side ------------------------------------------------

  // A new item of the command-19 request (copied) at the list's end; method is
  // the link's getComMethod (1 serial, 2 USB, else TCP). Null when the request
  // is not a sound command-19 frame or the heap is exhausted.
  static VComBase* AddItem(const unsigned char* request, int length, int owner, int packet, int station, int method);
  // The live item of that key, its access tick renewed; null when none. Live:
  // asked for within the last 30 ticks and not cancelled.
  static VComBase* FindItem(int owner, int packet, int station);
  // Every item of owner and station becomes dead.
  static void CancelItem(int owner, int station);

  // --- the thread ------------------------------------------------------------

  // Thread body: passes over the list, kPassPauseMs apart. Returns only when
  // a test stops it.
  static void* LoopBlockCom(void* arg);
  // One pass: dead items unregistered and deleted, live ones registered or
  // polled (kItemPauseMs after each).
  static void passOnce();
  // Every dead item that is registered and not yet unregistered is
  // unregistered.
  static void LogOutSocketPacks();

  // --- item operations (the thread's) ----------------------------------------

  // One pass's work on a live item: register it, or poll it (com); a refused
  // item is polled and registers again every kRegisterRetryPasses.
  void serve();
  // Sends the selected request and keeps the answer: 1 an answer came, 0 not.
  int com();
  // Command 1 (the selected addresses) or 2 (all of them): 1 accepted,
  // kLogRefused refused by the server, 0 no or no sound answer. Items of other
  // stations are never registered (1 at once).
  int log(int cmd);
  int login() { return log(VLinkFrame::kRegister); }
  int logout() { return log(VLinkFrame::kUnregister); }
  // The request without masked addresses and those of disabled PLCs; its
  // length. Records why each address was left out for rebuildRecvBuf.
  int calSelBuf();
  // An answer to the selected request rewritten as the answer to the full
  // one (removed addresses get {0, 6} masked or {0, 2} disabled) into out
  // (kAnswerBytes): its length, or 0 when the answer is not a sound answer to
  // the selected request or the result does not fit.
  int rebuildRecvBuf(const unsigned char* answer, int length, unsigned char* out) const;
  // Stores an answer (new answer waits, success) under the list mutex.
  void loadRecvBuf(const unsigned char* answer, int length);
  // Takes a waiting answer under the list mutex: its length (bit 2 cleared),
  // or 0 when none waits or the last exchange failed.
  int storeRecvBuf(unsigned char* out);
  bool isDead() const;
  // The slot-5 socket of the item's station, read under the entry mutex; -1.
  int getComFd() const;
  // The log frame (copy of the selected or full request with the command
  // replaced) into out (kAnswerBytes); its length, 0 when nothing to send.
  int buildLogPack(unsigned char* out, int cmd) const;
  // 1 accepted, kLogRefused refused, 0 not a sound answer to cmd.
  static int parseAnsLogPack(const unsigned char* answer, int length, int cmd);

  int owner() const { return owner_; }
  int packet() const { return packet_; }
  int station() const { return station_; }
  uint32_t flags() const { return flags_.load(std::memory_order_acquire); }
  int addrCount() const { return request_[VLinkFrame::kHeadBytes + 1]; }
  const unsigned char* request() const { return request_; }
  int requestLength() const { return reqLen_; }

  // --- start-up and tests ----------------------------------------------------

  // Starts LoopBlockCom once (thread slot kThreadBlockRead). 1 running.
  static int startBlockComThread();
  // Test hook: ends the thread after its pass in flight and joins it.
  static void stopBlockComThread();
  // Passes completed since start; waitPasses blocks until at least target
  // are done, at most timeoutMs (false on time-out).
  static uint64_t passCount();
  static bool waitPasses(uint64_t target, int timeoutMs);
  static int itemCount();
  // Frees every item (only while the thread is stopped).
  static void releaseAllItems();
  // Addresses in the packet that starts at addrs[first] (of n): at most per,
  // and past the first only as many as keep the server's answer within
  // kServerAnswerBytes.
  static int packetLength(const VRegAddr* addrs, int first, int n, int per);

 protected:
  VComBase(int owner, int packet, int station);

 private:
  friend int linkBlockCommDat(VExComObj*, const VRegAddr*, int, void*, int);
  static VComBase* fromLink(VListHead* l) { return static_cast<VComBase*>(static_cast<VComLink*>(l)); }
  // FindItem with the list mutex held.
  static VComBase* findLocked(int owner, int packet, int station);
  // storeRecvBuf with the list mutex held.
  int takeLocked(unsigned char* out);
  bool setRequest(const unsigned char* request, int length);
  VIpMapTable* entry() const;
  // The socket for an exchange: the stored slot-5 socket, else the link's
  // getDescriptor (which may connect) outside the entry mutex.
  int exchangeFd(VExComObj* link) const;
  void setFlag(uint32_t f) { flags_.fetch_or(f, std::memory_order_acq_rel); }
  void clearFlag(uint32_t f) { flags_.fetch_and(~f, std::memory_order_acq_rel); }

  int owner_;
  int packet_;
  int station_;
  std::atomic<uint32_t> flags_{0};
  std::atomic<uint32_t> accessTick_{0};
  int reqLen_ = 0;
  unsigned char* request_ = nullptr;  // runtime heap
  int selLen_ = 0;
  unsigned char* selRequest_ = nullptr;  // runtime heap, reqLen_ bytes
  // Per address of the full request: 0 kept, else the code it reads as.
  uint8_t removed_[kMaxAddrs] = {};
  int ansLen_ = 0;
  // Passes left until a refused item registers again (the thread's).
  int registerWait_ = 0;
  unsigned char answer_[kAnswerBytes];
};

class VSocketCom : public VComBase {
 public:
  VSocketCom(int owner, int packet, int station) : VComBase(owner, packet, station) {}
  VExComObj* comObj() const override;
};

class VSerialCom : public VComBase {
 public:
  VSerialCom(int owner, int packet, int station) : VComBase(owner, packet, station) {}
  VExComObj* comObj() const override;
};

class VUsbCom : public VSerialCom {
 public:
  VUsbCom(int owner, int packet, int station) : VSerialCom(owner, packet, station) {}
  VExComObj* comObj() const override;
};
