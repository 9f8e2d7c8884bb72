// The MP3 clip player: libmad's decoder fed from a descriptor, its frames
// converted to the OSS device's format (resampled when the device cannot take
// the stream's rate), one clip at a time.
#pragma once
#include <mad.h>

#include <cstdint>

#include "graphics/audio/AudioPcm.h"
#include "graphics/audio/AudioResample.h"

// ---- the output driver

enum audio_command : int {
  AUDIO_COMMAND_INIT = 0,    // open the device
  AUDIO_COMMAND_CONFIG = 1,  // channels, rate, precision
  AUDIO_COMMAND_PLAY = 2,
  AUDIO_COMMAND_STOP = 3,
  AUDIO_COMMAND_FINISH = 4,  // close the device
};

struct audio_control {
  audio_command command = AUDIO_COMMAND_INIT;
  struct {
    // In: asked; out: what the device took.
    unsigned int channels = 0;
    unsigned int speed = 0;
    unsigned int precision = 0;  // 0: the driver chooses
  } config;
  struct {
    unsigned int nsamples = 0;
    const mad_fixed_t* samples[2] = {nullptr, nullptr};  // right null: mono
    int mode = AUDIO_MODE_DITHER;
    audio_stats* stats = nullptr;
  } play;
};

using audio_ctlfunc = int (*)(audio_control*);

// Prepares control for command (its fields at their defaults).
void audio_control_init(audio_control* control, audio_command command);
// The OSS driver: 0 done, -1 failed with audio_error set.
int audio_oss(audio_control* control);
// The output driver of this build: audio_oss.
audio_ctlfunc audio_output();
// The text of the driver's last failure (":ioctl(SNDCTL_DSP_SETFMT)", ...).
const char* audio_error();

// What the driver set up last: the device format (an AFMT value, 0 before
// any), the converter's name ("u8", "s16le", ...), channels and rate.
struct audio_device_setup {
  int format = 0;
  const char* name = "";
  unsigned int channels = 0;
  unsigned int speed = 0;
};
audio_device_setup audio_oss_setup();

// ---- the player

// Bytes of the input buffer; the last kInputGuard stay free for libmad's
// zero guard after the final read.
inline constexpr int kInputBytes = 40000;
inline constexpr int kInputGuard = 8;
// Tries of a read that fails before decoding stops.
inline constexpr int kReadTries = 8;
// Bytes of the resampling buffer: two channels of kResampleMaxSamples.
inline constexpr unsigned int kResampleBytes = 2 * kResampleMaxSamples * sizeof(mad_fixed_t);
static_assert(kResampleBytes == 55296);

struct audio_player {
  struct {
    int fd = -1;
    int length = 0;  // clip bytes still to read
    const char* path = "";
    int fdEx = -1;  // path reopened when fd cannot seek
    bool eof = false;
    unsigned char data[kInputBytes];
    int held = 0;
  } input;
  struct {
    audio_ctlfunc command = nullptr;
    int mode = AUDIO_MODE_DITHER;
    int precision_in = 0;
    unsigned int channels_in = 0, channels_out = 0;
    unsigned int speed_in = 0, speed_out = 0;
    mad_fixed_t* resampled = nullptr;  // two channels of kResampleMaxSamples
    resample_state resample[2];
    audio_stats stats;
    bool open = false;  // the device is open (a stopped clip leaves it so)
  } output;
  // The stop count when the clip started (audioStopCount); a request since
  // ends it at the next frame header.
  unsigned startSeq = 0;
  unsigned long frames = 0;
  mad_timer_t timer = {0, 0};
  unsigned long samples = 0;  // per channel, sent to the device
};

// The one player of the process.
audio_player& audioPlayer();

// Plays length bytes of MP3 data read from fd to its end; path reopens the
// input when fd cannot seek (null or ""; none). 1, or 0 without playing when
// libmad is unavailable.
int PlayAudioFile(int fd, int length, void* path);
// The same for a clip whose start was decided at stop count startSeq: a stop
// requested after that (before the thread got here) ends it too.
int PlayAudioFileFrom(int fd, int length, void* path, unsigned startSeq);

// Stop requests made so far.
unsigned audioStopCount();
// From another thread: the clip playing ends at its next frame header, and a
// write blocked on the device returns.
void audioRequestStop();
