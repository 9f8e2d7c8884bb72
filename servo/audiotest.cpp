/*
 * Plays a built-in clip as a sound test and answers whether it started. A command frame leads to
 * TestAudio, which ends an earlier test, provides the clip file, sets the mixer and starts a
 * thread running AudioPlaying. The flag playing, guarded by playing_mutex, is set before that
 * thread starts and cleared when it ends, and playing_done then wakes whoever waits for idle.
 */
#include "servo/audiotest.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "board/FdWrite.h"
#include "board/PanelSound.h"
#include "core/base/VThread.h"
#include "graphics/audio/AudioPlayer.h"
#include "servo/pclink.h"

namespace servo {

namespace {

constexpr unsigned char kCmdAudioTest = 0xA7;

std::mutex playing_mutex;
std::condition_variable playing_done;
bool playing = false;
unsigned playing_seq = 0;  // the player's stop count when the test started

// The caller holds the lock; the wait releases it meanwhile, so the playing thread can clear the
// flag.
bool wait_idle_locked(std::unique_lock<std::mutex>& hold, int ms) {
  return playing_done.wait_for(hold, std::chrono::milliseconds(ms), [] { return !playing; });
}

}  // namespace

// Volume 1 gives 1 + 50 = 51, volume 50 gives 75 and volume 100 gives 100.
int test_audio_level(int volume) { return volume <= 0 ? 0 : (volume + 1) / 2 + 50; }

bool makeAudFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    // A file of another size, such as one left by a partial write, is written anew.
    if (size == kAudBufBytes) return true;
  }
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool written = board::writeAll(out, AudBuf, sizeof AudBuf);
  return ::close(out) == 0 && written;
}

bool turnVol(int volume) {
  const int fd = board::mixerOpen();
  if (fd < 0) return false;
  const int level = test_audio_level(volume);
  // 257 is 0x101, so level 75 (0x4B) becomes 0x4B4B.
  int word = level * 257;
  const bool ok = board::mixerIoctl(fd, SOUND_MIXER_WRITE_VOLUME, &word) == 0;
  board::mixerClose(fd);
  return ok;
}

// The player ends a clip only between frames (its stop request), never by
// cancelling the thread inside it.
void* AudioPlaying(void*) {
  unsigned seq;
  {
    std::lock_guard<std::mutex> hold(playing_mutex);
    seq = playing_seq;
  }
  const int fd = ::open(kTestAudioFile, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    static char path[] = "test.mp3";
    PlayAudioFileFrom(fd, end > 0 ? static_cast<int>(end) : 0, path, seq);
    ::close(fd);
  }
  // Reached also when the clip could not be opened, so waiters are released either way.
  std::lock_guard<std::mutex> hold(playing_mutex);
  playing = false;
  playing_done.notify_all();
  return nullptr;
}

bool TestAudio(int volume) {
  bool started = false;
  std::unique_lock<std::mutex> hold(playing_mutex);
  if (playing) {
    hold.unlock();
    audioRequestStop();
    hold.lock();
  }
  if (wait_idle_locked(hold, kAudioStopWaitMs)) {
    hold.unlock();
    if (makeAudFile(kTestAudioFile)) {
      if (volume <= kMaxTestVolume) turnVol(volume);
      hold.lock();
      playing = true;
      playing_seq = audioStopCount();
      hold.unlock();
      started = createThread(nullptr, AudioPlaying, nullptr, 1) != 0;
      // No thread will clear the flag, so it is undone here; otherwise the next test would wait
      // out its time and fail.
      if (!started) {
        hold.lock();
        playing = false;
        playing_done.notify_all();
        hold.unlock();
      }
    }
  }
  std::printf("TestAudio=%d\n", started ? 1 : 0);
  return started;
}

void cmd_audio_test(const unsigned char* frame, int len, int channel) {
  if (len < kLinkMinLen + 1) {
    cmd_standard_answer(kCmdAudioTest, 0, channel);
    return;
  }
  cmd_standard_answer(kCmdAudioTest, TestAudio(frame[5]) ? 1 : 0, channel);
}

bool wait_audio_test_idle(int ms) {
  std::unique_lock<std::mutex> hold(playing_mutex);
  return wait_idle_locked(hold, ms);
}

}  // namespace servo
