// The display device UxDispDev: the frame buffer opened, queried and mapped,
// and described as the pixel memory the screen is copied to.
#pragma once
#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

#include "screen/VUxWidget.h"

class VUxDispDev : public VUxWidget {
 public:
  static constexpr int kStatusDevice = 20;
  static constexpr int kStatusCopying = 21;

  VUxDispDev() : VUxWidget(nullptr) {}
  ~VUxDispDev() override;

  // Opens the device (status 20 when that fails; the runtime goes on with a
  // zero-sized screen) and fills the display fields of system_info. The
  // project file is chosen by loadProject, which follows.
  int init();
  // Open, query, map: 1, or 0 with nothing left open. A line length other
  // than width x bytes per pixel is refused, since pixel memories have no
  // row padding.
  int openDev();
  // Unmaps and closes (tests; the runtime keeps the device to the end).
  void closeDev();
  bool isOpen() const { return fbMem != nullptr; }

  // Frame and pixel memory over the mapped frame buffer (empty when closed).
  void initObjMem() override;
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  // The screen object's dirty list.
  const VRect* getDirtyRect(int i) const override;

  int get_lcd_width() const;
  int get_lcd_height() const;
  int get_lcd_colorbits() const;

  // Saves the screen as "<medium>/scr/<title><date>,<time>.bmp" through the
  // save job; 1 when the save was started, else 0.
  int scr2Bmp();

  // Registers the crash painter, which draws the crash pattern and text on
  // this device's memory.
  static void registerCrashPainter();
  // The text the crash painter painted last; empty before any.
  static const char16_t* crashText();

  int32_t fbfd = -1;
  int32_t pageOffset = 0;
  unsigned char* fbMem = nullptr;
  fb_fix_screeninfo fixInfo{};
  fb_var_screeninfo varInfo{};
  char devName[16] = "/dev/fb0";

 private:
  size_t mapLen_ = 0;
};

extern VUxDispDev UxDispDev;
