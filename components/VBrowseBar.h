// The browse bars: the scroll bars of any widget with the browse interface.
// A bar shows the widget's position as a thumb, pages it while its track is
// held, drags it with the thumb, hides itself while the content fits (flag
// 1) and follows the widget's visibility. All thumb and step arithmetic is
// 64-bit: browse extents are not bounded by the 16-bit rectangles.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"

class VBrowseBar : public VCmpBase {
 public:
  // Install flags.
  static constexpr unsigned kHideWhenFits = 0x1;
  static constexpr unsigned kInsideWidget = 0x10000;  // the widget's local rectangle leaves room
  static constexpr uint32_t kTrackColour = 0x9C73;
  static constexpr uint32_t kThumbColour = 0xFFFF;
  // Ticks before a held track pages on every pass.
  static constexpr uint32_t kPageRepeatTicks = 5;
  // Drag threshold of the thumb in pixels.
  static constexpr int kDragStep = 8;
  enum Pressed : int { kNone = 0, kThumb = 1, kBefore = 2, kAfter = 3 };

  // Track before the thumb, the thumb, track after it (bar coordinates).
  struct Parts {
    VRect before;
    VRect thumb;
    VRect after;
  };

  VBrowseBar(VUxWidget* widget, unsigned opt);
  ~VBrowseBar() override;

  int dealButtonDown() override;
  int dealButtonUp() override;
  int swLibText() override { return 0; }
  void update() override;
  void display() override { disp(parts()); }
  int isRefreshCmp() override;

  // New slots.
  virtual int step(int n) = 0;
  virtual int page(int n) = 0;
  // 1: hide the bar.
  virtual int autoHide() = 0;
  virtual Parts parts() const = 0;
  // Where a point along the bar lies: kBefore, kThumb or kAfter.
  virtual int partAt(VPoint p) const = 0;
  // With kInsideWidget: the widget's local rectangle leaves the bar's strip.
  virtual void fitWidget() = 0;

  // The widget's browse information into the cache: 1 when it changed.
  int check();
  void disp(const Parts& p);
  // The current message's point in bar coordinates.
  VPoint touchPoint() const;
  void requestUpdate() { setDrawState(vcmp::kDrawUpdate); }
  uint32_t pressTime() const { return refreshStamp; }

  // Thumb length for a view of view pixels over extent, on a track of len.
  int thumbLength(int64_t view, int64_t extent, int len) const;

  VUxWidget* widget;
  VBrowseInfo cache;
  VPoint anchor;
  int pressed = kNone;
  unsigned opt;
  int barW;
};

class VBrowseHBar : public VBrowseBar {
 public:
  VBrowseHBar(VUxWidget* widget, unsigned opt);
  int dealTouchMov() override;
  int isRefreshCmp() override;
  int step(int n) override;
  int page(int n) override;
  int autoHide() override;
  Parts parts() const override;
  int partAt(VPoint p) const override;
  void fitWidget() override;
};

class VBrowseVBar : public VBrowseBar {
 public:
  VBrowseVBar(VUxWidget* widget, unsigned opt);
  int dealTouchMov() override;
  int isRefreshCmp() override;
  int step(int n) override;
  int page(int n) override;
  int autoHide() override;
  Parts parts() const override;
  int partAt(VPoint p) const override;
  void fitWidget() override;
};

// Registers the bars and arrows as VUxWidget's browse-bar kit.
void registerBrowseBars();
