// The SRAM stand-in ("/dev/sram-mmap" under the panel root: a regular file of
// the model's size) and fixtures for tests of the local registers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"
#include "testkit/ShmSegment.h"

namespace testkit {

// Host path of the SRAM stand-in under the current panel root.
std::string sramPath();
// Creates it: size zero bytes with the 28-byte hardware record at byte 32 and
// loads the record (loadHwInfo). False when the file cannot be made.
bool createSram(uint32_t size, const unsigned char* record28);
// The same with a record that holds only a model code (byte 38), and for
// models 128..229 the SRAM size at record byte 16.
bool createSram(uint32_t size, uint8_t model, uint32_t recordSramSize = 0);
// Removes it, giving the "no device" path. True when it is gone.
bool removeSram();
// File bytes [offset, offset + n); shorter when the file is.
std::vector<unsigned char> readSram(uint32_t offset, uint32_t n);
bool writeSram(uint32_t offset, const std::vector<unsigned char>& bytes);

// Counts the reads of the SRAM stand-in (inotify on its file) from
// construction on, so a test can show that a path reads nothing.
class SramReadCounter {
 public:
  SramReadCounter();
  ~SramReadCounter();
  SramReadCounter(const SramReadCounter&) = delete;
  SramReadCounter& operator=(const SramReadCounter&) = delete;
  bool ok() const { return wd_ >= 0; }
  // Read calls on the file so far (every open counts too, in opens()).
  int reads();
  int opens();

 private:
  void drain();
  int fd_ = -1;
  int wd_ = -1;
  int reads_ = 0;
  int opens_ = 0;
};

}  // namespace testkit

// A panel root in which tests create the SRAM stand-in; resets the hardware
// record, the status codes and the sleep hook around each test.
class SramFixture : public PanelRootFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// SramFixture plus a shared segment and semaphore mapped into VLwObj.
class LocalRegsFixture : public SramFixture {
 protected:
  // Maps a fresh segment of the current or the older layout; call from SetUp.
  void mapSegment(bool older);
  void TearDown() override;

  const testkit::ScopedSegment& segment() const { return *seg_; }
  unsigned char* base() const { return base_; }

 private:
  testkit::ScopedSegment* seg_ = nullptr;
  unsigned char* base_ = nullptr;
};
