/*
 * Links window events to the components that asked for them. appendItemToRec fills a slot of a
 * fixed table, dealMsgFromWin finds the action by the entry's kind and calls it with the stored
 * component pointer, and the remove methods set slots back to free. The table does not own the
 * components, so their entries must go before they are destroyed.
 */
#include "screen/ModeSetCmpWinRecord.h"

ModeSetCmpWinRecord::Entry ModeSetCmpWinRecord::CmpWinRec[ModeSetCmpWinRecord::kEntries];

namespace {

ModeSetCmpWinRecord::Action actions[ModeSetCmpWinRecord::kKinds] = {};

bool validKind(int kind) { return kind > 0 && kind < ModeSetCmpWinRecord::kKinds; }

}  // namespace

void ModeSetCmpWinRecord::setAction(int kind, Action a) {
  if (validKind(kind)) actions[kind] = a;
}

ModeSetCmpWinRecord::Action ModeSetCmpWinRecord::action(int kind) { return validKind(kind) ? actions[kind] : nullptr; }

int ModeSetCmpWinRecord::appendItemToRec(const VManageWindow* window, void* component, int kind, int msg) {
  if (!validKind(kind)) return 0;
  // Duplicates are not looked for: the same entry made twice runs its action twice per event.
  for (Entry& e : CmpWinRec) {
    if (!e.isFree()) continue;
    e.window = window;
    e.component = component;
    e.kind = static_cast<uint16_t>(kind);
    e.msg = static_cast<uint16_t>(msg);
    return 1;
  }
  return 0;
}

int ModeSetCmpWinRecord::dealMsgFromWin(const VManageWindow* window, int msg) {
  int n = 0;
  // An action may enter or free entries: each entry is read when reached.
  for (const Entry& e : CmpWinRec) {
    if (e.isFree() || e.msg != msg) continue;
    if (e.window != window && msg != kMsgBacklightOff) continue;
    const Action a = action(e.kind);
    if (a == nullptr) continue;
    // The entry is not read after this call, since the action may have freed it.
    a(e.component, msg);
    ++n;
  }
  return n;
}

void ModeSetCmpWinRecord::removeItemFromRec(const VManageWindow* window) {
  for (Entry& e : CmpWinRec)
    if (!e.isFree() && e.window == window) e = Entry{};
}

void ModeSetCmpWinRecord::removeCmpFromRec(const void* component) {
  for (Entry& e : CmpWinRec)
    if (!e.isFree() && e.component == component) e = Entry{};
}

int ModeSetCmpWinRecord::count() {
  int n = 0;
  for (const Entry& e : CmpWinRec) n += e.isFree() ? 0 : 1;
  return n;
}

void ModeSetCmpWinRecord::clear() {
  for (Entry& e : CmpWinRec) e = Entry{};
  // Entries made later are skipped until setAction is called again for their kind.
  for (Action& a : actions) a = nullptr;
}
