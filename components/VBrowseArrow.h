// The arrow buttons at the ends of a browse bar: a press steps the bar's
// widget once, a held arrow again 5 ticks later and then every 2 ticks. An
// arrow shows exactly while its bar does.
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"

class VBrowseBar;

class VBrowseArrow : public VCmpMessage {
 public:
  static constexpr int kPressed = 4;
  static constexpr uint32_t kFirstRepeat = 3;  // stamp ahead of the press: the second step at tick 5

  // A square of side bar's height (left/right) or width (up/down) at r.
  VBrowseArrow(VBrowseBar* bar, const VRect& r);
  ~VBrowseArrow() override;

  int dealButtonDown() override;
  int dealButtonUp() override;
  int swLibText() override { return 0; }
  void display() override;
  int isRefreshCmp() override;
  // New slot after go2Init: one step.
  virtual void exe() = 0;
  // Corners of the triangle for the button's size.
  virtual void triangle(int w, int h, VPoint out[3]) const = 0;

  VBrowseBar* bar;
  int state = 0;

 protected:
  // Redraws at once into the own image.
  void redrawNow();
};

class VBrowseLeft : public VBrowseArrow {
 public:
  explicit VBrowseLeft(VBrowseBar* bar);
  void exe() override;
  void triangle(int w, int h, VPoint out[3]) const override;
};

class VBrowseRight : public VBrowseArrow {
 public:
  explicit VBrowseRight(VBrowseBar* bar);
  void exe() override;
  void triangle(int w, int h, VPoint out[3]) const override;
};

class VBrowseUp : public VBrowseArrow {
 public:
  explicit VBrowseUp(VBrowseBar* bar);
  void exe() override;
  void triangle(int w, int h, VPoint out[3]) const override;
};

class VBrowseDown : public VBrowseArrow {
 public:
  explicit VBrowseDown(VBrowseBar* bar);
  // A down button placed at r without a bar (the drop button).
  explicit VBrowseDown(const VRect& r);
  void exe() override;
  void triangle(int w, int h, VPoint out[3]) const override;
};
