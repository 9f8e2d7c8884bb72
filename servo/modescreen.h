// The screens servo shows while the PC link holds the panel (download,
// simulation, version too low, pass-through, COM test), and the hooks that
// give them and the pass-through ports to the state loop.
#pragma once

namespace servo {

struct ServoHooks;

// The title lines of a mode state (version: CheckGuiVersion's result for
// state 7); nullptr where the state has none.
struct ModeTitle {
  const char* first;   // at bar y - 40
  const char* second;  // at bar y - 20
};
ModeTitle mode_title(int state, int version);

// Reopens the frame buffer (the old mapping goes), clears it white and draws
// the state's title in black at bar x. 1 drawn; 0 with "open frame buffer
// error" when the device does not open.
int draw_mode_screen(int state, int version);

// Fills mode_screen and open_direct_ports.
void fill_state_hooks(ServoHooks& hooks);

}  // namespace servo
