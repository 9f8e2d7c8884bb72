/*
 * Supplies the touch calibration with hooks for drawing, backlight, busy line and a beep that
 * blocks for about 100 ms.
 */
#include "servo/calibscreen.h"

#include "core/base/VPanelSleep.h"
#include "servo/backlight.h"
#include "servo/gpio.h"
#include "servo/i2c.h"

namespace servo {

namespace {

constexpr int kInk = 0;          // black
constexpr int kTransparent = 1;  // draw_str leaves the background

fb_handle* g_fb = nullptr;
int g_model = 0;

}  // namespace

// The hooks read g_fb and g_model when they run, so a later call also redirects hooks handed out
// before, and h must outlive their use.
TouchCalibScreen fb_calib_screen(fb_handle* h, int model) {
  g_fb = h;
  g_model = model;
  TouchCalibScreen s;
  s.clear = [](int colour) { clr_screen(g_fb, colour); };
  s.cross = [](int x, int y, int size) { draw_cross(g_fb, x, y, size, kInk); };
  s.text = [](int x, int y, const char* str) { draw_str(g_fb, x, y, str, kInk, kTransparent); };
  s.backlight_on = [] { back_light(1, g_model); };
  s.busy_line = [] { return read_gpio(GPIO_I2C_BUSY); };
  s.beep = [] {
    i2c_beep_enable();
    panelSleepMs(100);
    i2c_beep_disable();
  };
  return s;
}

}  // namespace servo
