// Sound clips of the project's sound map: one clip plays at a time, in a
// detached thread of its own, through the MP3 player (graphics/audio). A
// clip is MP3 data in the project file, or an external-file record naming
// an MP3 file on a storage medium. A registered play hook (tests) takes the
// requests instead.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/heap/VUxGui.h"

class VHmiFile;

class VAudio : public VUxGui {
 public:
  static constexpr int32_t kNoClip = -1;
  static constexpr uint32_t kPlaying = 1u << 0, kExternal = 1u << 1;
  static constexpr int kPathSize = 256;
  // How long stop() waits for the audio thread to end.
  static constexpr int kStopWaitMs = 1000;
  using PlayHook = void (*)(int32_t clip);

  static VAudio* Instance();
  virtual ~VAudio();

  // Stops the current clip and plays clip (the first word of a component's
  // 16-byte sound record) of the project file in use; a clip number not
  // below AudioMapLen (kNoClip among them) plays nothing. When the clip
  // playing does not end within kStopWaitMs the new one is dropped.
  static void GotoPlay(int32_t clip);
  // Null restores the player. Main thread, before the first scan.
  static void setPlayHook(PlayHook hook);
  // A project was loaded: the clip playing stops and the project file is
  // opened again for the next clip.
  static void initAudioMap();
  // The master volume for v = 0..100 (0 %, else (v + 1) / 2 + 50 %, both
  // channels). 1 done; 0 when the mixer does not open, opens as descriptor 0
  // or refuses the value.
  static int turnVol(int v);
  // The audio thread's body; audio is the VAudio.
  static void* AudioPlaying(void* audio);

  // Prepares clip of projectFile: the clip must lie in the file (its 44-byte
  // head too); an external record must name a file on a medium. 1 ready, 0 not.
  int init(const char* projectFile, unsigned int clip);
  // Sets bit 0 and starts the audio thread, detached. 0 when a thread still
  // runs or none can be started.
  virtual int play();
  // Ends the clip playing: asks the thread to stop, wakes a blocked device
  // write and waits up to kStopWaitMs for the thread. 1 idle; 0 when the
  // thread did not end (bit 0 stays set).
  virtual int stop();
  // Close the project file, respectively the external clip file.
  void finish();
  void closeExFile();

  uint32_t flags() const;
  const char* path() const { return path_; }
  int32_t length() const { return length_; }
  // Waits up to ms for the audio thread to end; true when none runs.
  bool waitIdle(int ms);

 private:
  VAudio() = default;
  void threadDone();

  int hmiFd_ = -1;           // the project file, read on by the audio thread
  VHmiFile* hmi_ = nullptr;  // the same file for the bounded reads
  int32_t length_ = 0;
  uint32_t flags_ = 0;
  int exFd_ = -1;
  char path_[kPathSize] = {};
  unsigned startSeq_ = 0;
  bool reopen_ = false;       // a new project: open the file again at the next init
  mutable std::mutex mutex_;  // flags_, exFd_, running_
  std::condition_variable done_;
  bool running_ = false;
};
