/*
 * Plays an MPEG audio clip from a descriptor to an OSS device on the calling thread.
 * PlayAudioFileFrom resets the single player state, opens the device and runs libmad's decoder,
 * whose callbacks read input, check for a stop at each frame, and convert and write each decoded
 * block. Device work goes through audio_oss as commands in the order INIT, CONFIG, PLAY, FINISH,
 * with CONFIG repeated when the stream's channels or rate change. Another thread ends a clip by
 * raising a counter, which the clip compares with its starting value, and by waking a blocked
 * write.
 */
#include "graphics/audio/AudioPlayer.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/PanelSound.h"
#include "graphics/audio/AudioMadOps.h"

namespace {

// ---- OSS output

const char* errorText = "";

// The open device; the mutex lets another thread wake a blocked write
// without the descriptor being closed under it.
std::mutex deviceMutex;
// -1 while closed. It changes only under deviceMutex, which audioRequestStop also holds while
// using it.
int deviceFd = -1;

// Null until ossConfig has settled a format; ossPlay refuses to write until then.
audio_pcm_fn converter = nullptr;
audio_device_setup setup;

// One frame's converted output: two channels of the resampling limit in
// 32-bit samples.
unsigned char outBuffer[2 * kResampleMaxSamples * 4];

// Stop requests so far; a clip ends when the count moved after it started.
std::atomic<unsigned> stopRequests{0};

int ossInit() {
  int fd = board::dspOpen(board::kDspPath);
  if (fd < 0) fd = board::dspOpen(board::kDspPathOld);
  if (fd < 0) {
    errorText = ":";
    return -1;
  }
  std::lock_guard<std::mutex> hold(deviceMutex);
  deviceFd = fd;
  converter = nullptr;
  setup = audio_device_setup{};
  return 0;
}

int requestedFormat(unsigned int bits) {
  if (bits == 8) return AFMT_U8;
  if (bits == 16) return AFMT_S16_LE;
  return board::kAfmtS32Le;
}

// Negotiates format, channels and speed. What the driver settled on goes back into c->config, from
// which configure decides on resampling and decodeOutput's channel mapping follows.
int ossConfig(audio_control* c) {
  const int fd = deviceFd;
  // Queued sound plays out first, so it is not cut into by the change of format.
  if (board::dspIoctl(fd, SNDCTL_DSP_SYNC, nullptr) != 0) {
    errorText = ":ioctl(SNDCTL_DSP_SYNC)";
    return -1;
  }
  // Rounds down to whole bytes, so 20 becomes 16. The player's precision of 0 falls below 8 and
  // therefore asks for 32.
  unsigned int bits = c->config.precision / 8 * 8;
  if (bits < 8 || bits > 32) bits = 32;
  int format = requestedFormat(bits);
  int mask = 0;
  if (board::dspIoctl(fd, SNDCTL_DSP_GETFMTS, &mask) != 0) mask = 0;
  // Steps down from 32 to 16 to 8 bits until the driver's mask contains the format. U8 ends the
  // loop even when the mask lacks it, as with the zero mask after a failed query.
  while ((format & mask) == 0 && format != AFMT_U8) {
    if (format == AFMT_S16_LE || format == AFMT_S16_BE)
      format = AFMT_U8;
    else
      format = AFMT_S16_LE;
  }
  int asked = format;
  // The driver may answer with a different format, so the converter below is chosen by asked, not
  // by format. A refused 32-bit request gets one more try at 16 bits.
  if (board::dspIoctl(fd, SNDCTL_DSP_SETFMT, &asked) != 0) {
    asked = AFMT_S16_LE;
    if (format != board::kAfmtS32Le || board::dspIoctl(fd, SNDCTL_DSP_SETFMT, &asked) != 0) {
      errorText = ":ioctl(SNDCTL_DSP_SETFMT)";
      return -1;
    }
  }
  switch (asked) {
    case AFMT_MU_LAW: converter = audio_pcm_mulaw, setup.name = "mulaw"; break;
    case AFMT_U8: converter = audio_pcm_u8, setup.name = "u8"; break;
    case AFMT_S16_LE: converter = audio_pcm_s16le, setup.name = "s16le"; break;
    case AFMT_S16_BE: converter = audio_pcm_s16be, setup.name = "s16be"; break;
    case board::kAfmtS32Le: converter = audio_pcm_s32le, setup.name = "s32le"; break;
    case board::kAfmtS32Be: converter = audio_pcm_s32be, setup.name = "s32be"; break;
    default:
      converter = nullptr;
      errorText = "";
      return -1;
  }
  setup.format = asked;
  int channels = static_cast<int>(c->config.channels);
  if (board::dspIoctl(fd, SNDCTL_DSP_CHANNELS, &channels) != 0) {
    errorText = ":ioctl(SNDCTL_DSP_CHANNELS)";
    return -1;
  }
  int speed = static_cast<int>(c->config.speed);
  if (board::dspIoctl(fd, SNDCTL_DSP_SPEED, &speed) != 0) {
    errorText = ":ioctl(SNDCTL_DSP_SPEED)";
    return -1;
  }
  c->config.channels = channels < 0 ? 0u : static_cast<unsigned>(channels);
  c->config.speed = speed < 0 ? 0u : static_cast<unsigned>(speed);
  setup.channels = c->config.channels;
  setup.speed = c->config.speed;
  return 0;
}

bool stopRequestedSince(unsigned start) { return stopRequests.load(std::memory_order_acquire) != start; }

int ossPlay(audio_control* c) {
  // The sample limit keeps the largest case, two channels of four bytes per sample, inside
  // outBuffer.
  if (converter == nullptr || c->play.nsamples > kResampleMaxSamples) {
    errorText = ":write";
    return -1;
  }
  const unsigned int n = converter(outBuffer, c->play.nsamples, c->play.samples[0], c->play.samples[1], c->play.mode,
                                   c->play.stats);
  const unsigned start = audioPlayer().startSeq;
  size_t done = 0;
  // The device may accept only part of the block; the loop offers the rest again.
  while (done < n) {
    const ssize_t put = board::dspWrite(deviceFd, outBuffer + done, n - done);
    // An interrupted write is resumed unless a stop was requested. In that case it fails, and
    // decodeOutput then breaks off the decoder.
    if (put < 0 && errno == EINTR && !stopRequestedSince(start)) continue;
    if (put <= 0) {
      errorText = ":write";
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

int ossFinish() {
  std::lock_guard<std::mutex> hold(deviceMutex);
  const int fd = deviceFd;
  // Cleared before the close and under the mutex, so audioRequestStop cannot wake a descriptor
  // number that is closed or already reused.
  deviceFd = -1;
  converter = nullptr;
  if (fd < 0 || board::dspClose(fd) != 0) {
    errorText = ":close";
    return -1;
  }
  return 0;
}

// ---- libmad callbacks

mad_flow decodeInput(void* data, mad_stream* stream) {
  audio_player& p = *static_cast<audio_player*>(data);
  auto& in = p.input;
  // The previous call handed over the last bytes with their guard, so nothing is left to give.
  if (in.eof) return MAD_FLOW_STOP;
  if (stream->next_frame != nullptr) {
    // libmad leaves an unfinished frame from next_frame on. It moves to the front so that the new
    // bytes continue it; the two areas may overlap, hence memmove. On the first call next_frame is
    // null and nothing is kept.
    const unsigned char* end = in.data + in.held;
    const long rest = end - stream->next_frame;
    in.held = rest > 0 && rest <= in.held ? static_cast<int>(rest) : 0;
    if (in.held > 0) std::memmove(in.data, stream->next_frame, static_cast<size_t>(in.held));
  }
  // Room for the guard is held back on every read, so it fits whenever the end comes.
  const int room = kInputBytes - kInputGuard - in.held;
  const int want = in.length < room ? in.length : room;
  std::printf("decode_input_read-- fd=%d, length=%d, leftBytes=%d\n", in.fd, want, in.length);
  ssize_t got = -1;
  // fdEx is tried only after a failed read of fd. With nothing wanted the read returns 0, which
  // counts as the end of input below.
  for (int tries = 0; tries < kReadTries && got < 0; ++tries) {
    got = ::read(in.fd, in.data + in.held, static_cast<size_t>(want > 0 ? want : 0));
    if (got < 0 && in.fdEx >= 0) got = ::read(in.fdEx, in.data + in.held, static_cast<size_t>(want > 0 ? want : 0));
  }
  if (got < 0) return MAD_FLOW_BREAK;
  in.length -= static_cast<int>(got);
  in.held += static_cast<int>(got);
  if (got == 0 || in.length <= 0) {
    // libmad decodes a frame only with its guard of zero bytes behind it,
    // so the last frame needs them whatever the last read brought.
    in.eof = true;
    std::memset(in.data + in.held, 0, kInputGuard);
    in.held += kInputGuard;
  }
  std::printf("leftBytes=%d, len=%d, length=%d\n", in.length, static_cast<int>(got), in.held);
  madOps().stream_buffer(stream, in.data, static_cast<unsigned long>(in.held));
  return MAD_FLOW_CONTINUE;
}

mad_flow decodeHeader(void* data, const mad_header* header) {
  audio_player& p = *static_cast<audio_player*>(data);
  // Checked for each frame, so a stop also takes effect when no write is blocked.
  if (stopRequestedSince(p.startSeq)) return MAD_FLOW_STOP;
  ++p.frames;
  madOps().timer_add(&p.timer, header->duration);
  return MAD_FLOW_CONTINUE;
}

void dropResampling(audio_player& p) {
  std::free(p.output.resampled);
  // Null tells decodeOutput to pass the samples on unresampled, and makes a repeated call
  // harmless.
  p.output.resampled = nullptr;
}

bool configure(audio_player& p, unsigned int channels, unsigned int speed) {
  auto& o = p.output;
  audio_control c;
  audio_control_init(&c, AUDIO_COMMAND_CONFIG);
  c.config.channels = channels;
  c.config.speed = speed;
  c.config.precision = static_cast<unsigned>(o.precision_in);
  dropResampling(p);
  if (o.command(&c) != 0) {
    std::printf("audio error---AUDIO_COMMAND_CONFIG%s\n", audio_error());
    // No stream has speed 0, so another block would configure again instead of using a half-set
    // device.
    o.speed_in = 0;
    return false;
  }
  // The converters interleave at most two channels.
  if (c.config.channels < 1 || c.config.channels > 2) {
    std::printf("audio error---device channels %u\n", c.config.channels);
    o.speed_in = 0;
    return false;
  }
  o.channels_in = channels;
  o.speed_in = speed;
  o.channels_out = c.config.channels;
  o.speed_out = c.config.speed;
  // Speeds less than 2 percent apart play unresampled: for 44100 the limit is 882, so 44000 passes
  // and 48000 is resampled. The signed 64-bit difference cannot wrap when the device is the slower
  // one.
  const long long diff = static_cast<long long>(o.speed_out) - static_cast<long long>(o.speed_in);
  if ((diff < 0 ? -diff : diff) < 2LL * o.speed_in / 100) return true;
  o.resampled = static_cast<mad_fixed_t*>(std::malloc(kResampleBytes));
  if (o.resampled == nullptr || resample_init(&o.resample[0], o.speed_in, o.speed_out) != 0 ||
      resample_init(&o.resample[1], o.speed_in, o.speed_out) != 0) {
    dropResampling(p);
    o.speed_in = 0;
    return false;
  }
  return true;
}

mad_flow decodeOutput(void* data, const mad_header* header, mad_pcm* pcm) {
  audio_player& p = *static_cast<audio_player*>(data);
  auto& o = p.output;
  // A dual-channel stream carries two programmes: the first plays.
  const unsigned int channels = header->mode == MAD_MODE_DUAL_CHANNEL ? 1u : pcm->channels;
  // Both fields start at 0, so the first block of a clip configures the device.
  if (channels != o.channels_in || pcm->samplerate != o.speed_in) {
    if (!configure(p, channels, pcm->samplerate)) return MAD_FLOW_BREAK;
  }
  unsigned int n = pcm->length;
  const mad_fixed_t* left = pcm->samples[0];
  const mad_fixed_t* right = channels == 2 ? pcm->samples[1] : nullptr;
  if (o.resampled != nullptr) {
    // resample_init refused every ratio whose frame output would not fit
    // a channel's half of the buffer.
    mad_fixed_t* outLeft = o.resampled;
    mad_fixed_t* outRight = o.resampled + kResampleMaxSamples;
    // Each channel has its own state because resampling continues across blocks. Both start with
    // the same ratio and take the same n, so the left count serves for the right.
    const unsigned int got = resample_block(&o.resample[0], n, left, outLeft);
    if (right != nullptr) resample_block(&o.resample[1], n, right, outRight);
    left = outLeft;
    right = right != nullptr ? outRight : nullptr;
    n = got;
  }
  // Fits the block to the device: a mono stream goes to both sides, and a one-channel device gets
  // the left channel alone, without mixing. A null right makes the converter write one channel.
  if (o.channels_out == 2 && right == nullptr) right = left;
  if (o.channels_out == 1) right = nullptr;
  audio_control c;
  audio_control_init(&c, AUDIO_COMMAND_PLAY);
  c.play.nsamples = n;
  c.play.samples[0] = left;
  c.play.samples[1] = right;
  c.play.mode = o.mode;
  c.play.stats = &o.stats;
  if (o.command(&c) != 0) return MAD_FLOW_BREAK;
  p.samples += n;
  return MAD_FLOW_CONTINUE;
}

void closeInputEx(audio_player& p) {
  // Closes only the descriptor that decode opened; input.fd is left to the caller.
  if (p.input.fdEx >= 0) ::close(p.input.fdEx);
  p.input.fdEx = -1;
}

void decode(audio_player& p) {
  const MadOps& m = madOps();
  p.frames = 0;
  p.samples = 0;
  p.timer = mad_timer_t{0, 0};  // mad_timer_zero is data of the library, not linked
  mad_decoder decoder;
  // The null callbacks are filter, error and message. Without an error callback libmad uses its
  // own handler, which carries on after a damaged frame.
  m.decoder_init(&decoder, &p, decodeInput, decodeHeader, nullptr, decodeOutput, nullptr, nullptr);
  std::printf("decode:start--%p\n", static_cast<void*>(&decoder));
  // This seek moves nothing and only tests the descriptor. Where it fails, as on a pipe, the file
  // is also opened by path for decodeInput to fall back on.
  if (::lseek(p.input.fd, 0, SEEK_CUR) < 0) {
    p.input.fdEx = p.input.path[0] != 0 ? ::open(p.input.path, O_RDONLY | O_CLOEXEC) : -1;
    std::printf("player->input.fdEx:%d********\n", p.input.fdEx);
  }
  // Synchronous mode runs the callbacks on this thread and returns once one of them stops or
  // breaks off the run.
  m.decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
  std::printf("decode:end--%p\n", static_cast<void*>(&decoder));
  m.decoder_finish(&decoder);
}

audio_player thePlayer;

}  // namespace

void audio_control_init(audio_control* control, audio_command command) {
  *control = audio_control{};
  control->command = command;
}

int audio_oss(audio_control* control) {
  switch (control->command) {
    case AUDIO_COMMAND_INIT: return ossInit();
    case AUDIO_COMMAND_CONFIG: return ossConfig(control);
    case AUDIO_COMMAND_PLAY: return ossPlay(control);
    case AUDIO_COMMAND_STOP:
      // A reset drops the sound still queued, whereas FINISH only closes the device.
      if (board::dspIoctl(deviceFd, SNDCTL_DSP_RESET, nullptr) != 0) {
        errorText = ":ioctl(SNDCTL_DSP_RESET)";
        return -1;
      }
      return 0;
    case AUDIO_COMMAND_FINISH: return ossFinish();
  }
  return -1;
}

audio_ctlfunc audio_output() { return audio_oss; }

const char* audio_error() { return errorText; }

audio_device_setup audio_oss_setup() { return setup; }

audio_player& audioPlayer() { return thePlayer; }

unsigned audioStopCount() { return stopRequests.load(std::memory_order_acquire); }

void audioRequestStop() {
  // Counted before the wake, so the interrupted writer already sees the request and gives up
  // instead of retrying. With no device open the count alone ends the clip.
  stopRequests.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> hold(deviceMutex);
  if (deviceFd >= 0) board::dspWakeWriter(deviceFd);
}

int PlayAudioFileFrom(int fd, int length, void* path, unsigned startSeq) {
  // The only case that returns 0. A device that cannot be opened or a decode that breaks off still
  // returns 1, so 1 does not mean the clip was heard.
  if (!LoadMadOps(nullptr)) return 0;
  audio_player& p = thePlayer;
  if (p.output.open) {
    audio_control c;
    audio_control_init(&c, AUDIO_COMMAND_FINISH);
    if (p.output.command(&c) != 0) std::printf("audio error ---AUDIO_COMMAND_FINISH\n");
    p.output.open = false;
    dropResampling(p);
    closeInputEx(p);
  }
  p.input.fd = fd;
  p.input.length = length > 0 ? length : 0;
  p.input.path = path != nullptr ? static_cast<const char*>(path) : "";
  p.input.fdEx = -1;
  p.input.eof = false;
  p.input.held = 0;
  p.output.command = audio_output();
  p.output.mode = AUDIO_MODE_DITHER;
  p.output.precision_in = 0;
  // Zeros match no stream, which forces a CONFIG for every clip, even one in the same format as
  // the last.
  p.output.channels_in = p.output.channels_out = 0;
  p.output.speed_in = p.output.speed_out = 0;
  p.output.resampled = nullptr;
  p.output.stats = audio_stats{};
  // The caller may have taken this count earlier; a stop requested since then ends the clip at its
  // first frame.
  p.startSeq = startSeq;
  p.frames = 0;
  p.samples = 0;
  audio_pcm_reset_dither();

  audio_control c;
  audio_control_init(&c, AUDIO_COMMAND_INIT);
  if (p.output.command(&c) != 0) {
    std::printf("audio error******AUDIO_COMMAND_INIT %s\n", audio_error());
    // Nothing needs releasing here: fdEx is still -1 and no resampling buffer exists yet.
    return 1;
  }
  p.output.open = true;
  decode(p);
  audio_control_init(&c, AUDIO_COMMAND_FINISH);
  if (p.output.command(&c) != 0) std::printf("audio error******AUDIO_COMMAND_FINISH\n");
  p.output.open = false;
  dropResampling(p);
  closeInputEx(p);
  std::fflush(stdout);
  return 1;
}

// Takes the count at the call, so earlier stop requests do not affect this clip.
int PlayAudioFile(int fd, int length, void* path) { return PlayAudioFileFrom(fd, length, path, audioStopCount()); }
