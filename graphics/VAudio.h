// Sound clips of the project. A play request goes to the registered player
// hook (tests record it); null: there is no player and the request is
// dropped.
#pragma once
#include <cstdint>

class VAudio {
 public:
  static constexpr int32_t kNoClip = -1;
  using PlayHook = void (*)(int32_t clip);

  // Stops the current clip and plays clip (the first word of a component's
  // 16-byte sound record); kNoClip plays nothing.
  static void GotoPlay(int32_t clip);
  // Null restores "no player". Main thread, before the first scan.
  static void setPlayHook(PlayHook hook);
};
