// A project run in-process on the stand-in board, driven by a script: the
// panel root with its SRAM and register segment, the project loaded and its
// start window opened, registers preset, gui ticks stepped by hand, main-loop
// passes, presses and releases, the screen memory as PNG and registers as
// text. The tool `render` and the component tests use it. As in gui, passes
// drain the input rings, sub-windows are the panel's pop-ups and presses go
// to the screen's pressed table.
//
// Script lines ('#' starts a comment, blank lines are skipped):
//   set LW100 5     a local word (16 bits) or bit (LB3 1)
//   tick 3          three gui ticks (the timer's work, no pass)
//   pass 4          four main-loop passes (VUxHmiScr::runOnePass) without
//                   a display: the system registers' pass (its screen
//                   effects registered as in gui), the window scans,
//                   the confirmation polling, the deferred messages, the
//                   tick step (BfTimer), the windows' update and paint into
//                   the screen memory (whose dirty list is then emptied)
//   press x y       a press at screen point (x, y) through the touch ring
//                   and its dispatch (front to back, children first)
//   move x y        a touch move to screen point (x, y) through the touch
//                   ring and its dispatch, as the touch thread reports it:
//                   nothing while VMsg::touchMoveStep is below 1 or the
//                   point lies less than the step from the last reported
//                   one in both x and y; a reported point is where the
//                   release then happens
//   release         a release there through the touch ring: the screen's
//                   release of the components that took the press, every
//                   hold counter 0
//   switch n        the window switches to window n as a base-screen switch
//                   does (VManageWindow::switchTo, its pop-ups closed first)
//   key code        a key (0..255) pressed and released through the key
//                   ring and its dispatch
//   kbd TEXT        the bytes of TEXT (the rest of the line) typed on the
//                   console keyboard, each through the keyboard ring
//   kbdkey NAME     a named console key: Enter, Esc, Backspace, Delete, Up,
//                   Down, Left, Right, Home, End; Select and Unselect are
//                   the selection message (263, code 0 and 1)
//   png <file> [x y w h]
//                   the screen memory as PNG; with a rectangle only its
//                   part inside the screen
//   print <window> <file> [function]
//                   window number (-1 the whole screen) printed as
//                   VUxHmiScr::print renders it (white page, the window at
//                   the origin; LB9133 adds monochrome), the page as PNG;
//                   function defaults to 0x39 (text, picture, vector
//                   symbol, window background)
//   event <window> <code>
//                   window event code (259 close, 203 backlight off, ...)
//                   dealt to the mode-set components of the open window
//                   (-1: none; 203 reaches every window); the window
//                   itself does not act on it
//   dump LW100 ...  registers as "LW100=5" lines on the output stream
//   alarms          the current alarm list: "alarms N" (its length), then
//                   per alarm, newest first, "  <index> count <n> group <g>"
//   events          the event ring, oldest first: "events N", then per
//                   record its ring index, event, flags, sequence number
//                   and start, acknowledge and end time in UTC ("-" unset)
//   clock t         the panel clock stands at t (seconds, UTC) from here on
//   idle [ms]       waits until the macro runtime is idle (its queue empty
//                   and no run active), at most ms milliseconds (default
//                   10000); fails on time-out. While it waits, and after
//                   every pass, the macros' drawing requests are drawn into
//                   the screen memory, as the screen-draw step does with a
//                   display
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"

class VManageWindow;
class VUxWidget;

namespace testkit {

struct RenderOptions {
  std::string root;  // panel root; empty: the board's current one
  int width = 320;   // screen size and depth
  int height = 240;
  int bits = 16;
  uint8_t model = 150;  // hardware model of the SRAM stand-in
  int window = -1;      // window to open; -1: the project's start window
};

class Render {
 public:
  Render();
  // Drains and stops the operation log, closes the window, releases the
  // project and the stand-ins.
  ~Render();
  Render(const Render&) = delete;
  Render& operator=(const Render&) = delete;

  // Sets up the board, installs gui's wiring (installRuntimeWiring: no
  // serial panel line, no station table from the project) and the probe
  // component, loads project and opens the window. False with err on failure
  // (a project that loaded with damage still opens; err then names it).
  bool open(const std::string& project, const RenderOptions& opt, std::string* err);
  // The same with the project's bytes held in memory.
  bool openImage(const void* data, size_t n, const RenderOptions& opt, std::string* err);

  // One script line; false with err for a line it cannot run. Output of
  // dump goes to out.
  bool runLine(const std::string& line, std::ostream& out, std::string* err);
  // Every line of the file; err names the line number.
  bool runScript(const std::string& path, std::ostream& out, std::string* err);

  // The script steps.
  bool set(const std::string& reg, int32_t value, std::string* err);
  void tick(int n);
  void pass(int n);
  // ORs the walk's result into pendingResult and returns it.
  int press(int x, int y);
  void release();
  // True when the move was reported (posted and dispatched).
  bool move(int x, int y);
  // False with err when window n cannot be opened (the old one is then
  // closed).
  bool switchWindow(int n, std::string* err);
  // The dispatch's result code of the key's press.
  int key(int code);
  // Console keyboard (data entry): each byte of text as a character
  // message, or one named key (Enter, Esc, Backspace, Delete, Up, Down,
  // Left, Right, Home, End, Select, Unselect), through the keyboard ring and
  // its dispatch;
  // false for an unknown name.
  void kbd(const std::string& text);
  bool kbdKey(const std::string& name);
  bool png(const std::string& path, std::string* err) const;
  bool png(const std::string& path, int x, int y, int w, int h, std::string* err) const;
  static constexpr int kDefaultPrintFunction = 0x39;
  // The page VUxHmiScr::print(function, number) queues; null with err when
  // none was queued (window not open).
  std::unique_ptr<VMemory> printImage(int number, int function, std::string* err);
  bool print(int number, const std::string& path, int function, std::string* err);
  // Event code to the window-event table for window number (-1: none).
  bool event(int number, int code, std::string* err);
  // "LW100=5"; false for a name it does not know.
  bool dump(const std::string& reg, std::string* line, std::string* err) const;
  // The value of a register name ("LW100", "LB3").
  bool read(const std::string& reg, int32_t* value, std::string* err) const;
  // The event ring as the script line events prints it.
  void eventRing(std::ostream& out) const;
  static constexpr int kDefaultIdleMs = 10000;
  // False with err when the macro runtime is still busy after timeoutMs.
  bool idle(int timeoutMs, std::string* err);

  VManageWindow* window() const { return window_.get(); }
  // Press results ORed in by components since the last press.
  int pendingResult() const;
  // The screen's composition memory pixel (x, y).
  uint32_t pixel(int x, int y) const;

 private:
  struct Board;
  class Services;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<VManageWindow> window_;
  bool opened_ = false;
  VPoint lastPress_;

  bool setUp(const RenderOptions& opt, std::string* err);
  bool load(const RenderOptions& opt, std::string* err);
};

}  // namespace testkit
