/*
 * Plays numbered sound clips one at a time on a separate thread, and sets the mixer volume.
 * GotoPlay stops the running clip, init finds the new one either inside the project file or in an
 * external file named there, and play starts AudioPlaying, which reports its end through
 * threadDone. flags_, running_ and exFd_ are shared with that thread under mutex_, and done_ wakes
 * whoever waits for it to finish. init must run only while no thread plays, since it moves or
 * closes the descriptor the thread reads.
 */
#include "graphics/VAudio.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelPath.h"
#include "board/PanelSound.h"
#include "core/base/VBytes.h"
#include "core/base/VThread.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VPicture.h"
#include "graphics/audio/AudioPlayer.h"

namespace {
VAudio::PlayHook playHook = nullptr;
}

VAudio* VAudio::Instance() {
  static VAudio audio;
  return &audio;
}

VAudio::~VAudio() {
  stop();
  finish();
}

void VAudio::GotoPlay(int32_t clip) {
  if (playHook != nullptr) {
    if (clip != kNoClip) playHook(clip);
    return;
  }
  // Unsigned, so kNoClip and every negative number fall outside the map.
  if (AudioMapLen <= 0 || static_cast<uint32_t>(clip) >= static_cast<uint32_t>(AudioMapLen)) return;
  VAudio* a = Instance();
  if (!a->stop()) {
    std::printf("audio: clip %d dropped, the clip playing did not stop\n", static_cast<int>(clip));
    return;
  }
  if (pfile == nullptr || pfile->path()[0] == 0) return;
  if (a->init(pfile->path(), static_cast<unsigned int>(clip))) a->play();
}

void VAudio::setPlayHook(PlayHook hook) { playHook = hook; }

void VAudio::initAudioMap() {
  VAudio* a = Instance();
  a->stop();
  // A thread that did not stop may still read the old file: it is closed at
  // the next init, which runs only once no thread does.
  a->reopen_ = true;
}

int VAudio::turnVol(int v) {
  const int fd = board::mixerOpen();
  if (fd < 0) return 0;
  if (fd == 0) {
    board::mixerClose(fd);
    return 0;
  }
  // 0 stays 0, and 1 to 100 map to 51 to 100: (1 + 1) / 2 + 50 = 51, (100 + 1) / 2 + 50 = 100.
  // Multiplying by 257 copies the level into both low bytes, so 100 gives 0x6464.
  const int level = v == 0 ? 0 : (v + 1) / 2 + 50;
  int word = level * 257;  // left = right = level
  const int r = board::mixerIoctl(fd, SOUND_MIXER_WRITE_VOLUME, &word);
  board::mixerClose(fd);
  return r == 0 ? 1 : 0;
}

int VAudio::init(const char* projectFile, unsigned int clip) {
  if (projectFile == nullptr || pAudioMap == nullptr || AudioMapLen <= 0 ||
      clip >= static_cast<unsigned int>(AudioMapLen))
    return 0;
  if (reopen_) {
    finish();
    reopen_ = false;
  }
  if (hmi_ == nullptr) {
    hmi_ = VHmiFile::open(projectFile);
    hmiFd_ = hmi_ != nullptr ? ::open(projectFile, O_RDONLY | O_CLOEXEC) : -1;
    if (hmiFd_ < 0) {
      finish();
      return 0;
    }
  }
  const unsigned char* rec = pAudioMap[clip].raw;
  const uint32_t length = vbytes::loadU32Le(rec);
  const uint32_t offset = vbytes::loadU32Le(rec + 4);
  VExFileInf head;
  // The length must fit the signed length_, and the clip must lie inside the file before its head
  // is read.
  if (length > INT32_MAX || !hmi_->fits(offset, length) || !hmi_->readAt(offset, head.raw, sizeof head.raw)) return 0;
  std::lock_guard<std::mutex> hold(mutex_);
  if (head.isValid()) {
    char name[VExFileInf::kPathMax];
    if (!head.loadFileName(name)) return 0;
    std::snprintf(path_, sizeof path_, "%s", name);
    flags_ |= kExternal;
    // The size is not known here; AudioPlaying measures the external file once it has opened it.
    length_ = 0;
    return 1;
  }
  flags_ &= ~kExternal;
  path_[0] = 0;
  // The player gets a descriptor and a length but no offset, so the position is set here.
  if (::lseek(hmiFd_, static_cast<off_t>(offset), SEEK_SET) < 0) return 0;
  length_ = static_cast<int32_t>(length);
  return 1;
}

int VAudio::play() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return 0;
    flags_ |= kPlaying;
    running_ = true;
  }
  // Taken before the thread exists, so a stop requested while it starts up comes after this count.
  startSeq_ = audioStopCount();
  if (!createThread(nullptr, AudioPlaying, this, 1)) {
    std::lock_guard<std::mutex> hold(mutex_);
    flags_ &= ~kPlaying;
    running_ = false;
    done_.notify_all();
    return 0;
  }
  return 1;
}

int VAudio::stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if ((flags_ & kPlaying) == 0 && !running_) return 1;
  }
  audioRequestStop();
  if (!waitIdle(kStopWaitMs)) return 0;
  closeExFile();
  std::lock_guard<std::mutex> hold(mutex_);
  flags_ &= ~kPlaying;
  return 1;
}

void VAudio::finish() {
  delete hmi_;
  hmi_ = nullptr;
  if (hmiFd_ >= 0) ::close(hmiFd_);
  hmiFd_ = -1;
}

void VAudio::closeExFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (exFd_ >= 0) ::close(exFd_);
  exFd_ = -1;
}

uint32_t VAudio::flags() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return flags_;
}

bool VAudio::waitIdle(int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  // False when the time runs out first; the predicate also covers a thread that finished before
  // the wait began.
  return done_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !running_; });
}

void VAudio::threadDone() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Closed and set to -1 under the lock, so closeExFile cannot close the same number again.
  if (exFd_ >= 0) ::close(exFd_);
  exFd_ = -1;
  flags_ &= ~kPlaying;
  running_ = false;
  done_.notify_all();
}

void* VAudio::AudioPlaying(void* audio) {
  VAudio* a = static_cast<VAudio*>(audio);
  int fd = a->hmiFd_;
  int length = a->length_;
  std::string reopen;
  if ((a->flags() & kExternal) != 0) {
    reopen = board::sysPath(a->path_);
    const int ex = ::open(reopen.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t end = ex >= 0 ? ::lseek(ex, 0, SEEK_END) : -1;
    // Measuring left the position at the end; playing starts at the beginning.
    if (ex >= 0) ::lseek(ex, 0, SEEK_SET);
    length = end < 0 ? 0 : (end > INT_MAX ? INT_MAX : static_cast<int>(end));
    {
      std::lock_guard<std::mutex> hold(a->mutex_);
      a->exFd_ = ex;
    }
    fd = ex;
  }
  PlayAudioFileFrom(fd, length, reopen.data(), a->startSeq_);
  a->threadDone();
  return nullptr;
}
