// The debug trace of the history objects: prints nothing. A test may hook it
// to see the formatted lines.
#pragma once

__attribute__((format(printf, 1, 2))) void OutputTmpString(const char* fmt, ...);

// Receives each formatted line (cut at 255 bytes) while set; null: dropped.
using TmpStringHook = void (*)(const char* line);
void setTmpStringHook(TmpStringHook hook);
