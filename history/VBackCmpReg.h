// The one registration of history's background objects: their start-up
// steps and per-pass calls go into the screen runtime's service table and
// main-loop hooks, before any thread starts.
#pragma once

void registerBackgroundObjects();
