// Scan-line polygon of filled shapes. Calling order: setPointArr,
// initPolygon, then per scan line updateAET, the spans, updateXCoord.
#pragma once
#include <cstdint>

#include "core/heap/VAutoSweep.h"
#include "core/heap/VUxGui.h"
#include "graphics/VGeometry.h"

class VPolygon {
 public:
  // An edge covers its lines from the start y up to yEnd - 1.
  struct VLine : public VUxGui {
    int32_t yEnd = 0;
    VLine* next = nullptr;
    // 16.16 fixed point, 64-bit: an edge may span the whole 16-bit range
    // within one scan line.
    int64_t x = 0;     // at the current scan line
    int64_t step = 0;  // per scan line
    // Nearest integer x, halves upward for x >= 0.
    int getXVal() const { return static_cast<int>((x + 0x8000) / 0x10000); }
  };
  struct VBucket : public VUxGui {
    int32_t y = 0;
    VLine* edges = nullptr;
    VBucket* next = nullptr;
  };

  // Its arena becomes the thread's current one for the polygon's life; the
  // destructor puts back the one that was current before.
  VPolygon();
  ~VPolygon();
  VPolygon(const VPolygon&) = delete;
  VPolygon& operator=(const VPolygon&) = delete;

  // Rebuilds the edge table from the closed polygon points[0..n-1]. False
  // when the heap refused a node (the table then holds what was built).
  bool setPointArr(const VPoint* points, int n);
  void initPolygon();
  void updateAET(int y);
  void updateXCoord();

  // False (and the edge freed) when the heap refused a bucket.
  bool insertET(VLine* edge, int y);
  void insertLineToAET(VLine* edge);
  bool isDisorder() const;
  void freePET();

  int curLine() const { return curLine_; }
  VLine* activeEdges() const { return aet_; }
  const VBucket* edgeTable() const { return et_; }

 private:
  void freeAET();

  int32_t curLine_ = 0;
  VBucket* et_ = nullptr;
  VLine* aet_ = nullptr;
  VBucket* nextBucket_ = nullptr;
  VAutoSweep arena_;
  VAutoSweep* prevArena_ = nullptr;
};
