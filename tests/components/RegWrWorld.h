// What the write-request tests run on: a link object whose write and
// read-change-write answers are scripted per register (element number), that
// records every exchange, and may hold an exchange until the test lets it go.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/VRegWrCtrl.h"
#include "core/regs/VComObj.h"
#include "core/services/VModeSetReg.h"
#include "testkit/ProjectBuilder.h"

namespace regwrtest {

// A word of PLC area 3 (goes over the network).
inline VRegAddr plc(uint32_t n) { return VRegAddr::load(testkit::ProjectBuilder::regAddr(1, 3, n, 1, 2, 0).data()); }

class ScriptLink : public VComObj {
 public:
  struct Call {
    uint32_t reg;
    int cmd;
    int slot;
    int32_t value;               // 0 for polls
    std::vector<uint8_t> bytes;  // the address's getBytes() bytes sent (writes)
  };

  // Answers of the register's exchanges in turn; the last one repeats. None: 1.
  void script(uint32_t reg, std::vector<int> statuses) {
    std::lock_guard<std::mutex> lk(m_);
    answers_[reg] = std::deque<int>(statuses.begin(), statuses.end());
  }
  // The next exchange of reg waits until release().
  void holdNext(uint32_t reg) {
    std::lock_guard<std::mutex> lk(m_);
    hold_ = static_cast<int64_t>(reg);
  }
  bool waitHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return held_; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(m_);
    hold_ = -1;
    cv_.notify_all();
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lk(m_);
    return calls_;
  }
  // No answers scripted, nothing recorded.
  void reset() {
    std::lock_guard<std::mutex> lk(m_);
    answers_.clear();
    calls_.clear();
  }
  void clearCalls() {
    std::lock_guard<std::mutex> lk(m_);
    calls_.clear();
  }
  // "5@100 7@100 ..." of the calls from index from on.
  std::string trace(size_t from = 0) const {
    std::string s;
    const std::vector<Call> c = calls();
    for (size_t i = from; i < c.size(); ++i) {
      if (!s.empty()) s += ' ';
      s += std::to_string(c[i].cmd) + "@" + std::to_string(c[i].reg);
    }
    return s;
  }

  int recvCommDat(const VRegAddr&, void*, int, int) override { return kError; }
  int recvBlockCommDat(const VRegAddr*, int, void*, int) override { return kError; }
  int sendCommDat(const VRegAddr& a, const void* data, int cmd, int slot) override {
    int32_t v = 0;
    std::vector<uint8_t> bytes;
    if (data != nullptr) {
      std::memcpy(&v, data, 2);
      const auto* p = static_cast<const uint8_t*>(data);
      bytes.assign(p, p + a.getBytes());
    }
    return answer(a.reg_addr_start, cmd, slot, static_cast<int16_t>(v), std::move(bytes));
  }
  int readChangeWriteCommDat(const VModeSetReg& r, int cmd, int slot) override {
    return answer(r.target.reg_addr_start, cmd, slot, r.kind, {});
  }

 private:
  int answer(uint32_t reg, int cmd, int slot, int32_t v, std::vector<uint8_t> bytes) {
    std::unique_lock<std::mutex> lk(m_);
    calls_.push_back({reg, cmd, slot, v, std::move(bytes)});
    if (hold_ == static_cast<int64_t>(reg)) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return hold_ != static_cast<int64_t>(reg); });
      held_ = false;
    }
    auto it = answers_.find(reg);
    if (it == answers_.end() || it->second.empty()) return kDone;
    const int s = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return s;
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<uint32_t, std::deque<int>> answers_;
  std::vector<Call> calls_;
  int64_t hold_ = -1;
  bool held_ = false;
};

}  // namespace regwrtest
