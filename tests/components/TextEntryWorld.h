// The world of the text entry and notepad tests: records of both classes on
// local words, a bitmap font of 8 / 16 pixel cells at size 16, helpers that
// read and write the words as bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpNotepad.h"
#include "components/VCmpTextSet.h"
#include "components/VCmptInstall.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VMsg.h"
#include "screen/VSpellInfo.h"
#include "tests/components/CmpWorld.h"

namespace texttest {

using cmptest::Rec;
using testkit::ProjectBuilder;

constexpr int kVersion = 26;
constexpr int kFontRow = 2;  // size 16: '0' 8 pixels, a GB2312 character 16

inline ProjectBuilder::RegAddrBytes lw(uint32_t n, int16_t count = 1, uint8_t width = 2) {
  return ProjectBuilder::regAddr(0, VRegAddr::kLW, n, count, width);
}

inline ProjectBuilder::CmpTextSet textSet(uint32_t opts = 0, uint8_t align = 0) {
  ProjectBuilder::CmpTextSet t;
  t.font = {1, 16, 0, align};
  t.opts = opts;
  return t;
}

inline ProjectBuilder::CmpNotepad notepad(uint16_t lines, uint16_t perLine, uint32_t opts = 0, int16_t size = 16) {
  ProjectBuilder::CmpNotepad n;
  n.font = {1, size, 0, 0};
  n.lines = lines;
  n.perLine = perLine;
  n.opts = opts;
  return n;
}

// A component at (10, 10) of w x h pixels whose edit rectangle is all of it.
inline Rec entryRecord(const ProjectBuilder::RegAddrBytes& reg, int16_t w, int16_t h) {
  Rec r(kVersion);
  r.head(10, 10, static_cast<int16_t>(10 + w - 1), static_cast<int16_t>(10 + h - 1))
      .regAddr(reg)
      .twoState(ProjectBuilder::CmpTwoState{});
  r.entryPart({{}, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)});
  return r;
}

// A PLC of area 0 holding bytes: item k of a register of w-byte items at
// byte k * w; every packet written is recorded with its address.
class PlcBytes : public cmptest::FakeLink {
 public:
  int recvCommDat(const VRegAddr& a, void* buf, int, int) override {
    copyOut(a, static_cast<unsigned char*>(buf));
    return status;
  }
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int) override {
    auto* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i) {
      *p++ = static_cast<unsigned char>(status);
      copyOut(addrs[i], p);
      p += addrs[i].getBytes();
    }
    return 1;
  }
  int sendCommDat(const VRegAddr& a, const void* data, int cmd, int slot) override {
    const size_t at = size_t{a.reg_addr_start} * std::max<int>(a.reg_type, 1);
    const auto* d = static_cast<const unsigned char*>(data);
    if (writeResult == VComObj::kDone && data != nullptr && at + a.getBytes() <= mem.size())
      std::copy(d, d + a.getBytes(), mem.begin() + static_cast<long>(at));
    packets.push_back({a.reg_addr_start, a.getBytes(), cmd});
    (void)slot;
    return writeResult;
  }
  std::string bytes(size_t at, size_t n) const {
    return std::string(mem.begin() + static_cast<std::ptrdiff_t>(at),
                       mem.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  void put(size_t at, const std::string& b) { std::copy(b.begin(), b.end(), mem.begin() + static_cast<long>(at)); }

  struct Packet {
    uint32_t start;
    int bytes;
    int cmd;
  };
  std::vector<Packet> packets;
  std::vector<char> mem = std::vector<char>(4096, 0);

 private:
  void copyOut(const VRegAddr& a, unsigned char* p) const {
    const size_t at = size_t{a.reg_addr_start} * std::max<int>(a.reg_type, 1);
    for (int i = 0; i < a.getBytes(); ++i) p[i] = at + i < mem.size() ? static_cast<unsigned char>(mem[at + i]) : 0;
  }
};

// A register of area 0 on link 0 (PlcBytes).
inline ProjectBuilder::RegAddrBytes plc(uint32_t n, int16_t count, uint8_t width = 2) {
  return ProjectBuilder::regAddr(0, 0, n, count, width);
}

class TextWorld : public cmptest::CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    VComObj::setTestLinkObj(&plcBytes);
    registerComponentRows();
    saved_[0] = VFont::globFontInfTab[kFontRow][0].width;
    saved_[1] = VFont::globFontInfTab[kFontRow][1].width;
    VFont::globFontInfTab[kFontRow][0].width = 8;
    VFont::globFontInfTab[kFontRow][1].width = 16;
    drain();
    oldInputMsg = VInputMsg{};
    hzkSpellInfo.flags = 0;
  }
  void TearDown() override {
    if (oldInputMsg.code != 0) finishInput();
    cursor_info.resetCursorInfo();
    hzkSpellInfo.flags = 0;
    VFont::globFontInfTab[kFontRow][0].width = saved_[0];
    VFont::globFontInfTab[kFontRow][1].width = saved_[1];
    drain();
    CmpWorld::TearDown();
  }
  static void drain() {
    VProcMsg m;
    while (procMsgList.take(&m)) {
    }
    while (lastMsgList.take(&m)) {
    }
  }
  VCmpTextSet* openText(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpTextSet& t, int16_t w = 80) {
    Rec r = entryRecord(reg, w, 20);
    r.textSet(t);
    openRecords(kVersion, {{VCmpTextSet::kType, r}});
    return widgetAt<VCmpTextSet>(0);
  }
  VCmpNotepad* openNotepad(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpNotepad& n, int16_t h = 48,
                           int16_t w = 160) {
    Rec r = entryRecord(reg, w, h);
    r.notepad(n);
    openRecords(kVersion, {{VCmpNotepad::kType, r}});
    return widgetAt<VCmpNotepad>(0);
  }
  void pass() {
    tick();
    win->scaning();
  }
  // e after a pass and a press that opens its entry; nullptr (and a failure)
  // without e.
  template <class Entry>
  Entry* pressed(Entry* e) {
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return nullptr;
    pass();
    EXPECT_EQ(e->dealButtonDown(), 1);
    EXPECT_TRUE(e->isInputNow());
    return e;
  }
  // Local words from LW n on as bytes, low byte first.
  static std::string words(int n, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const int v = VLwObj::Instance()->readLwDat(n + i);
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>((v >> 8) & 0xFF);
    }
    return s;
  }
  static void setWords(int n, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      const int lo = static_cast<unsigned char>(bytes[i]);
      const int hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      VLwObj::Instance()->writeLwDat(n + static_cast<int>(i / 2), lo | hi << 8);
    }
  }
  static std::string bytesOf(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

  PlcBytes plcBytes;

 private:
  uint8_t saved_[2] = {};
};

}  // namespace texttest
