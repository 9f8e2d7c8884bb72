// The later half of the system-register pass: backlight, contrast, volume,
// copies, status words, GPIO, user commands and the web mirror. Called by
// VLwObj::disposeLocalData after the grade words, main thread only; it
// compares with st and acts through h. Ends the first pass (st.firstPass).
#pragma once
#include <sys/types.h>

#include <cstddef>

class VLwObj;
struct VLwObjPassState;
struct VSysRegHooks;

void disposeLocalDataLate(VLwObj& lw, VLwObjPassState& st, const VSysRegHooks& h);

// The first `from` in the web start page "/var/index.html" becomes `to` (the
// same length); the page is rewritten under a temporary name and renamed
// over the old one. 1 when replaced, 0 when absent, unreadable (a read
// failed part-way: the page stays as it was) or not found.
int swapWebPageName(const char* from, const char* to);
// Test hook: the read the page is read with (null: read(2)); the one before.
using WebPageReadFn = ssize_t (*)(int fd, void* buf, size_t n);
WebPageReadFn setWebPageReadHook(WebPageReadFn fn);
