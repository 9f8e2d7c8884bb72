// The window-event table of the mode-setting components: up to 64 entries
// {window, component, kind, event}. A component that acts on an event of its
// window enters itself when it is made; the window code deals its events
// (through VWinServices) and frees its entries when it is destroyed. The
// table knows components only as pointers: each kind has one action,
// registered by its class. Main thread only.
#pragma once
#include <cstdint>

class VManageWindow;

class ModeSetCmpWinRecord {
 public:
  static constexpr int kEntries = 64;
  // Kinds (0 marks a free entry).
  static constexpr int kKindBitSet = 1;   // bit set button
  static constexpr int kKindWordSet = 2;  // word (multi-mode) set button
  static constexpr int kKinds = 3;
  // Events.
  static constexpr int kMsgEntryOk = 201;       // numeric entry accepted in the window
  static constexpr int kMsgEntryRefused = 202;  // numeric entry refused
  static constexpr int kMsgBacklightOff = 203;  // any window
  static constexpr int kMsgOpened = 258;
  static constexpr int kMsgClose = 259;  // window being destroyed
  static constexpr int kMsgMaximized = 261;
  static constexpr int kMsgMinimize = 262;

  // A kind's action: the component's window-event handling (disposeWinMsg)
  // for the event; its result is not used.
  using Action = int (*)(void* component, int msg);

  struct Entry {
    const VManageWindow* window = nullptr;
    void* component = nullptr;
    uint16_t kind = 0;
    uint16_t msg = 0;
    bool isFree() const { return kind == 0; }
  };
  // The table itself; the backlight control walks it for event 203.
  static Entry CmpWinRec[kEntries];

  // The action of kind 1 or 2; null forgets it. Setting it again is
  // harmless (classes may set it whenever they enter a component).
  static void setAction(int kind, Action a);
  static Action action(int kind);

  // {window, component, kind, msg} in the first free entry: 1, or 0 when
  // the table is full (nothing recorded) or kind is not 1 or 2.
  static int appendItemToRec(const VManageWindow* window, void* component, int kind, int msg);
  // The action of every entry registered for msg in window (for 203: in
  // any window, window may be null); the number of actions run.
  static int dealMsgFromWin(const VManageWindow* window, int msg);
  // Frees every entry of window.
  static void removeItemFromRec(const VManageWindow* window);
  // Frees every entry of component (its destructor).
  static void removeCmpFromRec(const void* component);

  // Entries in use.
  static int count();
  // Empties the table and forgets the actions (tests).
  static void clear();
};
