/*
 * Shows the plain text screen of a servo mode: it reopens the frame buffer, clears it to white and
 * draws up to two lines above the progress bar. fill_state_hooks hands this, together with
 * open_direct_ports, to servo's state loop.
 */
#include "servo/modescreen.h"

#include <cstdio>

#include "board/PanelFb.h"
#include "servo/linkcmd_state.h"
#include "servo/servo.h"
#include "servo/state.h"

namespace servo {

namespace {

constexpr int kWhite = 0xFF;  // every byte set: white at each depth
constexpr int kBlack = 0;
constexpr int kTransparent = 1;

}  // namespace

ModeTitle mode_title(int state, int version) {
  switch (state) {
    case kStateDownload:
    case kStateLoadPackage: return {nullptr, "DOWNLOAD/SIM MODE"};
    case kStateSimulation: return {nullptr, "SIMULATION MODE"};
    case kStateVersionLow:
      // Only versions 1 and 2 add advice on a second line; other values show the first line alone.
      if (version == 1) return {"TN8200 version too low!", "Please use v1.3.1.0 or higher!"};
      if (version == 2) return {"TN8200 version too low!", "Please compile with new version!"};
      return {"TN8200 version too low!", nullptr};
    case kStateStraight: return {nullptr, "STRAIGHT MODE"};
    case kStateComTest: return {nullptr, "COM TEST MODE"};
    default: return {nullptr, nullptr};
  }
}

int draw_mode_screen(int state, int version) {
  fb_close(&fb);
  if (fb.mem != reinterpret_cast<unsigned char*>(-1)) {
    board::fbUnmap(fb.mem, fb.offset + fb.fix.smem_len);
    // The pointer value -1 marks "not mapped", so a later call does not unmap the same memory
    // again if fb_open fails.
    fb.mem = reinterpret_cast<unsigned char*>(-1);
  }
  if (!fb_open(&fb)) {
    std::printf("open frame buffer error\n");
    return 0;
  }
  const ModeTitle t = mode_title(state, version);
  clr_screen(&fb, kWhite);
  // With bar_y at 300 the lines are drawn at 260 and 280.
  if (t.first) draw_str(&fb, bar_x, bar_y - 40, t.first, kBlack, kTransparent);
  if (t.second) draw_str(&fb, bar_x, bar_y - 20, t.second, kBlack, kTransparent);
  return 1;
}

void fill_state_hooks(ServoHooks& hooks) {
  hooks.mode_screen = draw_mode_screen;
  hooks.open_direct_ports = open_direct_ports;
}

}  // namespace servo
