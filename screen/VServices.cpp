/*
 * Keeps one process-wide table of registered functions and runs its background entries in a fixed
 * order, skipping null ones.
 */
#include "screen/VServices.h"

namespace {
VServices registered;

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}
}  // namespace

VServices& services() { return registered; }

void resetServices() { registered = VServices{}; }

void runBackgroundPass() {
  call(registered.bkCmpBlockComm);
  call(registered.refreshAlarmList);
  call(registered.refreshEventRecord);
  call(registered.refreshHolder);
  call(registered.refreshPlcCtrl);
}
