#include "graphics/VAudio.h"

namespace {
VAudio::PlayHook playHook = nullptr;
}

void VAudio::GotoPlay(int32_t clip) {
  if (clip == kNoClip || playHook == nullptr) return;
  playHook(clip);
}

void VAudio::setPlayHook(PlayHook hook) { playHook = hook; }
