// The switches that take PLC stations and panels off the link: a 128-byte
// record of the PLC-station masks of links 0 and 1, the panel mask and the
// PLC-id table. The main loop changes it while every link thread reads it, so
// it is kept in atomic words.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct VRegAddr;

class VPlcMask {
 public:
  static constexpr size_t kBytes = 128;
  // Byte offsets of the four parts.
  static constexpr size_t kLink0 = 0, kLink1 = 32, kHmi = 64, kPlcIds = 96;
  static constexpr int kPlcIdCount = 16;

  // Panel-mask bit n (0..255); other n are never masked.
  bool isMasked(int n) const;
  // A request to addr is off: the panel-mask bit of its link id, or, for an
  // address of this panel's own station on link 0 or 1, that link's mask bit
  // of its PLC station.
  bool isMasked(const VRegAddr& addr) const;
  // Low byte of PLC id i (0..15); 0 outside.
  uint8_t plcId(int i) const;

  // The record as stored (bit s of a mask is byte s / 8, bit s % 8; ids are
  // little-endian u16).
  void getBytes(unsigned char out[kBytes]) const;
  void setBytes(const unsigned char in[kBytes]);
  void clear();
  // One mask bit; part is kLink0, kLink1 or kHmi.
  void setBit(size_t part, int n, bool on);

  // The record's register copies: the operator's (LW9264.., LW9400..,
  // LW9416..) and the stored one in SRAM (LW10076.., LW10150.., LW10166..).
  // Main thread only. 1 done, 0 when a register access failed.
  // Clears the record, stores it and loads it back.
  int init();
  // The record into the stored copy.
  int store();
  // The stored copy into the record and the operator's copy.
  int load();
  // Once a pass: when the operator's copy differs from the record it becomes
  // the record and is stored; an unchanged copy writes nothing.
  int check();

 private:
  bool bit(size_t part, int n) const;
  std::atomic<uint32_t> words_[kBytes / 4] = {};
};
