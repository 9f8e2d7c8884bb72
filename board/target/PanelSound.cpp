/*
 * Wraps the sound output and mixer devices. Playback goes from dspOpen() through dspIoctl() for
 * the format to dspWrite(), and dspWakeWriter() can release a writer that is blocked meanwhile.
 * The log, clip and hold functions are inert here.
 */
#include "board/PanelSound.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

int dspOpen(const char* path) { return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CLOEXEC); }

// arg works both ways: a sound driver may store the value it really chose, so callers should look
// at it after success.
int dspIoctl(int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; }

// The result can be smaller than n; the caller has to send the rest.
ssize_t dspWrite(int fd, const void* data, size_t n) { return ::write(fd, data, n); }

// Passes the result of close() on, so a negative fd gives -1, where mixerClose() skips it
// silently.
int dspClose(int fd) { return ::close(fd); }

// The driver ends a blocked write when the device is reset.
int dspWakeWriter(int fd) { return ::ioctl(fd, SNDCTL_DSP_RESET, nullptr) < 0 ? -1 : 0; }

int mixerOpen() { return ::open(kMixerPath, O_RDWR | O_CLOEXEC); }

int mixerIoctl(int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; }

void mixerClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int createDspStandIn(const DspStandIn&, std::string* err) {
  if (err) *err = "no stand-in on the target";
  return -1;
}
int createMixerStandIn(int, bool, std::string* err) {
  if (err) *err = "no stand-in on the target";
  return -1;
}
std::vector<std::string> dspLog() { return {}; }
std::vector<std::string> mixerLog() { return {}; }
int mixerWord() { return -1; }
std::vector<std::string> dspClips() { return {}; }
void holdSoundWrites(bool) {}
bool waitDspWriteHeld(int) { return false; }

}  // namespace board
