// The path animation (0x206): a multi-state picture whose top-left corner
// jumps between the points of its record; the major register holds the
// state index and the point index.
//
// Part behind the multi-state part: u16 point count P, P points (s16 x,
// s16 y), then the display control blocks. When the points are not in the
// file P is 0 and the component stays where its record places it.
#pragma once
#include <cstdint>
#include <vector>

#include "components/VCmpMultimode.h"

class VCmpAnimate : public VCmpMultimode {
 public:
  static constexpr int32_t kType = 0x206;

  explicit VCmpAnimate(int offset);
  ~VCmpAnimate() override;

  int isRefreshCmp() override;
  void update() override { dispState(getDispState()); }
  const VRect* getDirtyRect(int i) const override;
  int collectPrintData(VMemory& print, int flags) override;

  int pointCount() const { return static_cast<int>(points.size()); }

  // Fields.
  std::vector<VPoint> points;
  int32_t prevPoint = 0, curPoint = 0;
  VRect prevRect;

 private:
  void jumpTo(int p);
};
