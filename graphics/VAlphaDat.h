// An array of alpha bytes. The runtime keeps alpha planes as 8-bit VMemory
// objects instead; this stays for the record layouts that name it.
#pragma once
#include <cstdint>

class VAlphaDat {
 public:
  VAlphaDat() = default;
  VAlphaDat(int w, int h);
  VAlphaDat(const VAlphaDat&) = delete;
  VAlphaDat& operator=(const VAlphaDat&) = delete;
  ~VAlphaDat();

  // Frees the old array and allocates w x h bytes; empty when either is <= 0
  // or the heap refuses.
  void init(int w, int h);
  void reset();

  // Row address, null when row is outside.
  unsigned char* operator[](int row) const;
  unsigned char* getPtr(int x, int y) const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  unsigned char* data_ = nullptr;
};
