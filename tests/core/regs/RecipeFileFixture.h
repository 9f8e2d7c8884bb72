// A panel root that is also the application directory (so "frw0.frp" lands
// in it), a mapped segment for LB9153..9155 and LW9000..9001, and the
// project's extended-memory map made from chosen device words.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VEmiMap.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VLwObj.h"
#include "testkit/SramFixture.h"

class RecipeFileFixture : public LocalRegsFixture {
 protected:
  static constexpr uint8_t kOwn = 0;

  void SetUp() override {
    LocalRegsFixture::SetUp();
    if (HasFatalFailure()) return;
    local_ip_info.station = kOwn;
    mapSegment(false);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(root().c_str()), 0);
    for (const char* m : {"disk/sd", "disk/usb1", "disk/usb2"}) writeFile(std::string(m) + "/exmem/.keep", "");
    savedPfile_ = pfile;
  }
  void TearDown() override {
    VEmiMap::createTable(0);
    pfile = savedPfile_;
    delete file_;
    file_ = nullptr;
    if (!oldCwd_.empty()) {
      EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    LocalRegsFixture::TearDown();
  }

  // The extended-memory map with one entry per device word, read through the
  // loader's path from a project file holding the 20-byte records.
  void setEmiMap(const std::vector<uint32_t>& devices) {
    if (devices.empty()) {
      ASSERT_EQ(VEmiMap::createTable(0), 1);
      return;
    }
    std::vector<unsigned char> recs(devices.size() * VEmiMap::kFileRecordSize);
    for (size_t i = 0; i < devices.size(); ++i) vbytes::storeU32Le(&recs[i * VEmiMap::kFileRecordSize], devices[i]);
    delete file_;
    file_ = VHmiFile::fromMemory(recs.data(), recs.size());
    ASSERT_NE(file_, nullptr);
    pfile = file_;
    ASSERT_EQ(VEmiMap::createTable(static_cast<int>(devices.size())), 1);
    for (size_t i = 0; i < devices.size(); ++i)
      ASSERT_EQ(pEmiMap[i].init(static_cast<int>(i * VEmiMap::kFileRecordSize)), 1);
  }
  // LB9153..9155 (bit 0: SD card, 1: USB disk 1, 2: USB disk 2).
  void setMedia(int bits) { VLwObj::Instance()->writeLBDat(9153, bits, 3); }
  void setIndex(int32_t v) { VLwObj::Instance()->write2LwDat(9000, v); }

  static VRegAddr addr(uint8_t area, uint8_t width, uint32_t start, int count, uint8_t fmt = VRegAddr::kFmtBinary) {
    VRegAddr a{};
    a.station = kOwn;
    a.addr_unit = width == 0 ? 1 : width;
    a.reg_type = width;
    a.reg_id = area;
    a.reg_addr_start = start;
    a.reg_data_width = static_cast<int16_t>(count);
    a.data_format = fmt;
    return a;
  }
  static VRegAddr words(uint8_t area, uint32_t start, int count, uint8_t fmt = VRegAddr::kFmtBinary) {
    return addr(area, 2, start, count, fmt);
  }
  static VRegAddr bits(uint8_t area, uint32_t start, int count) { return addr(area, 0, start, count); }

  // Writes and reads through the dispatch, as every caller does.
  static int put(const VRegAddr& a, const std::vector<uint16_t>& w) {
    std::vector<unsigned char> b(w.size() * 2);
    for (size_t i = 0; i < w.size(); ++i) vbytes::storeU16Le(&b[2 * i], w[i]);
    return VComObj::TheComObj(a)->sendCommDat(a, b.data(), VComObj::kCmdLocal, 0);
  }
  // The data as 16-bit words (a last odd byte in the low half); the bytes
  // after the address's data must stay untouched.
  static std::vector<uint16_t> get(const VRegAddr& a, int* result = nullptr) {
    const size_t n = a.getBytes() > 0 ? static_cast<size_t>(a.getBytes()) : 0;
    std::vector<unsigned char> b(n + 8, 0xEE);
    const int r = VComObj::TheComObj(a)->recvCommDat(a, b.data(), VComObj::kCmdLocal, 0);
    if (result) *result = r;
    for (size_t i = n; i < b.size(); ++i) EXPECT_EQ(b[i], 0xEE) << "byte " << i << " after the data";
    std::vector<uint16_t> w((n + 1) / 2);
    for (size_t i = 0; i < n; ++i) w[i / 2] = static_cast<uint16_t>(w[i / 2] | b[i] << (8 * (i % 2)));
    return w;
  }

  // Size of a file of the root, -1 when it does not exist.
  long long sizeOf(const std::string& rel) const {
    struct stat st;
    return stat(path(rel).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  unsigned modeOf(const std::string& rel) const {
    struct stat st;
    return stat(path(rel).c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0;
  }
  // n file bytes at offset.
  std::vector<unsigned char> bytesAt(const std::string& rel, size_t offset, size_t n) const {
    const std::string all = readFile(rel);
    std::vector<unsigned char> out;
    for (size_t i = offset; i < offset + n && i < all.size(); ++i) out.push_back(static_cast<unsigned char>(all[i]));
    return out;
  }

  static constexpr const char* kFrw = "frw0.frp";
  static constexpr long long kFrwD = VErwObj::kFrwDirect;
  static constexpr long long kErwD = VErwObj::kErwDirect;
  static constexpr long long kBlk = VErwObj::kBlock;

 private:
  std::string oldCwd_;
  VHmiFile* file_ = nullptr;
  VHmiFile* savedPfile_ = nullptr;
};
