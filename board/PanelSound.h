// The OSS sound devices: the DSP "/dev/sound/dsp" or "/dev/dsp" (write-only
// PCM) and the mixer "/dev/mixer". Requests are <linux/soundcard.h>'s.
// Host stand-in, files under <root>:
// - "dev/dsp.info" describes the DSP, one "<word> <value>" a line:
//   "path /dev/sound/dsp" or "path /dev/dsp" (the path that opens; both lines
//   for both; no line, or no file: no device), "formats 0x18" (the
//   SNDCTL_DSP_GETFMTS mask, also what SETFMT accepts; default 0x10),
//   "refuse32 1" (SETFMT of the 32-bit formats fails with EINVAL even when
//   the mask offers them), "rate asked|N" and "channels asked|N" (what SPEED
//   and CHANNELS answer: the asked value, default, or always N);
// - "dev/dsp.log": a line per event: "open <path> <fd>" ("-1" when the path
//   does not open), "<request> <in> <out>" for each request ("-1" as out when
//   it fails; SYNC and RESET without values; formats in hex), "write <n>"
//   (bytes taken), "wake" (dspWakeWriter), "close <file>" (the clip file);
// - "dev/dsp/clip-NNNN.wav", one per open..close, numbered from 1: the bytes
//   written with the format, rate and channels last set (OSS defaults u8,
//   8000 Hz, mono before any), a WAV file (PCM 8/16/32 bits, or mu-law);
//   big-endian formats as "clip-NNNN.pcm" of the raw bytes beside
//   "clip-NNNN.pcm.info" holding one line "format s16be rate 44100 channels 2";
// - the write gate (holdSoundWrites, in-process): while held, dspWrite blocks
//   until it is released or dspWakeWriter wakes that descriptor, which then
//   fails every blocked or later write on it with EINTR;
// - "dev/mixer": the mixer exists when the file does; it holds the last
//   SOUND_MIXER_WRITE_VOLUME word in decimal; "dev/mixer.log" lines
//   "<request> <in> <out>" ("-1" when refused); "dev/mixer.faults" holding
//   "refuse" makes every request fail with EINVAL.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace board {

inline constexpr const char* kDspPath = "/dev/sound/dsp";
inline constexpr const char* kDspPathOld = "/dev/dsp";
inline constexpr const char* kMixerPath = "/dev/mixer";

// The 32-bit formats in this driver's numbering (<linux/soundcard.h> names
// only the 8- and 16-bit ones).
inline constexpr int kAfmtS32Le = 0x8000;
inline constexpr int kAfmtS32Be = 0x10000;

// Opens path ("/dev/sound/dsp" or "/dev/dsp") write-only. A descriptor, or
// -1 with errno.
int dspOpen(const char* path);
// A request whose argument is an int (arg may be null for SYNC and RESET).
// 0 done, -1 with errno.
int dspIoctl(int fd, unsigned long request, int* arg);
ssize_t dspWrite(int fd, const void* data, size_t n);
// 0 done, -1 with errno.
int dspClose(int fd);
// From another thread: makes a write blocked on fd return. Target:
// SNDCTL_DSP_RESET on fd; host: the gate (above).
int dspWakeWriter(int fd);

// "/dev/mixer" read-write: a descriptor or -1.
int mixerOpen();
int mixerIoctl(int fd, unsigned long request, int* arg);
void mixerClose(int fd);

// Host stand-in helpers; the target does nothing and fails.
struct DspStandIn {
  bool soundDsp = false;  // "/dev/sound/dsp" opens
  bool oldDsp = true;     // "/dev/dsp" opens
  int formats = 0x10;     // SNDCTL_DSP_GETFMTS
  bool refuse32 = false;
  int rate = 0;      // 0: as asked
  int channels = 0;  // 0: as asked
};
// Writes dev/dsp.info, empties dev/dsp/ and the log.
int createDspStandIn(const DspStandIn& d, std::string* err = nullptr);
// Creates dev/mixer with word, empties its log; refuse writes the fault.
int createMixerStandIn(int word, bool refuse, std::string* err = nullptr);
// The log lines of the DSP and of the mixer.
std::vector<std::string> dspLog();
std::vector<std::string> mixerLog();
// The word dev/mixer holds; -1 without it.
int mixerWord();
// The clip files of dev/dsp/ in order (host paths of the .wav or .pcm).
std::vector<std::string> dspClips();
// The write gate. waitDspWriteHeld waits up to ms for a write to block at
// the gate (true) and never sleeps past it.
void holdSoundWrites(bool hold);
bool waitDspWriteHeld(int ms);

}  // namespace board
