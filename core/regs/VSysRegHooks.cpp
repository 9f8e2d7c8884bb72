/*
 * Keeps one process-wide hook table, handed out by reference or replaced whole.
 */
#include "core/regs/VSysRegHooks.h"

namespace {
VSysRegHooks g_hooks;
}

VSysRegHooks& sysRegHooks() { return g_hooks; }
void setSysRegHooks(const VSysRegHooks& hooks) { g_hooks = hooks; }
void resetSysRegHooks() { g_hooks = VSysRegHooks{}; }
