/*
 * Acts as an OSS sound device and mixer using plain files. A description file says which paths
 * open and which settings are granted; an open starts a numbered clip, writes append samples to
 * it, and the close gives it its final form. The description must be written before an open, since
 * dspOpen copies it into a table entry keyed by descriptor and later edits don't reach that entry.
 * One mutex guards the table and the gate that can hold writers back. The mixer stands apart: one
 * number in a text file, with its own log and faults file.
 */
#include "board/PanelSound.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// Bytes kept free for the header at the front of a clip; samples start right behind them.
constexpr size_t kWavHead = 44;

std::string infoPath() { return sysPath("/dev/dsp.info"); }
std::string dspLogPath() { return sysPath("/dev/dsp.log"); }
std::string clipDir() { return sysPath("/dev/dsp"); }
std::string mixerFile() { return sysPath(kMixerPath); }

// What the description grants. A rate or channel count of 0 means the caller's own value is taken,
// and these defaults apply to keys the file leaves out.
struct Info {
  bool soundDsp = false, oldDsp = false;
  int formats = 0x10;
  bool refuse32 = false;
  int rate = 0, channels = 0;
};

bool loadInfo(Info& info) {
  const std::string text = host::readSmallFile(infoPath());
  if (text.empty()) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; the rest of the text is then the line, and pos ends past
    // the size, which stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    char word[32], value[64];
    if (std::sscanf(line.c_str(), "%31s %63s", word, value) != 2) continue;
    const std::string w = word, v = value;
    // Base 0 accepts both "0x10" and "16", which is needed because createDspStandIn writes the
    // formats in hex and the other numbers in decimal.
    const long n = std::strtol(value, nullptr, 0);
    if (w == "path" && v == kDspPath) info.soundDsp = true;
    if (w == "path" && v == kDspPathOld) info.oldDsp = true;
    if (w == "formats") info.formats = static_cast<int>(n);
    if (w == "refuse32") info.refuse32 = n != 0;
    if (w == "rate") info.rate = v == "asked" ? 0 : static_cast<int>(n);
    if (w == "channels") info.channels = v == "asked" ? 0 : static_cast<int>(n);
  }
  return true;
}

void logDsp(const std::string& line) { host::appendToLog(dspLogPath(), line + "\n"); }

// State of one open descriptor. Format, rate and channels change through dspIoctl and go into the
// header at close; bytes counts only what write accepted.
struct OpenDsp {
  std::string clip;  // host path of the WAV being written
  Info info;
  int format = AFMT_U8, rate = 8000, channels = 1;
  uint64_t bytes = 0;
  // Set by dspWakeWriter and kept until the close, so later writes on this descriptor fail too.
  bool woken = false;
};

std::mutex dspMutex;
// Shared by held writers and waitDspWriteHeld, which wait for different conditions. Hence
// notify_all: waking a single thread could pick one whose condition is still false.
std::condition_variable gateChanged;
std::map<int, OpenDsp> openDsps;
bool gateHeld = false;
// Writers now asleep in dspWrite; read and changed under dspMutex.
int writersHeld = 0;

const char* requestName(unsigned long r) {
  switch (r) {
    case SNDCTL_DSP_RESET: return "RESET";
    case SNDCTL_DSP_SYNC: return "SYNC";
    case SNDCTL_DSP_SPEED: return "SPEED";
    case SNDCTL_DSP_CHANNELS: return "CHANNELS";
    case SNDCTL_DSP_GETFMTS: return "GETFMTS";
    case SNDCTL_DSP_SETFMT: return "SETFMT";
    case SOUND_MIXER_WRITE_VOLUME: return "WRITE_VOLUME";
    case SOUND_MIXER_READ_VOLUME: return "READ_VOLUME";
    default: return nullptr;
  }
}

std::string requestWord(unsigned long r) {
  const char* n = requestName(r);
  // A request without a name is logged as its number in hex, so it still leaves a trace.
  if (n != nullptr) return n;
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08lx", r);
  return buf;
}

std::string hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
  return buf;
}

bool bigEndian(int format) { return format == AFMT_S16_BE || format == kAfmtS32Be; }

int bitsOf(int format) {
  if (format == AFMT_S16_LE || format == AFMT_S16_BE) return 16;
  if (format == kAfmtS32Le || format == kAfmtS32Be) return 32;
  // Mu-law, unsigned bytes and unknown values all count as 8 bits.
  return 8;
}

const char* formatName(int format) {
  switch (format) {
    case AFMT_MU_LAW: return "mulaw";
    case AFMT_U8: return "u8";
    case AFMT_S16_LE: return "s16le";
    case AFMT_S16_BE: return "s16be";
    case kAfmtS32Le: return "s32le";
    case kAfmtS32Be: return "s32be";
    default: return "unknown";
  }
}

// Stores the low byte first whatever the host's byte order, as WAV requires.
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Builds the header from the current settings. For s16le at 44100 Hz with 2 channels, a sample
// block is 2 * 16 / 8 = 4 bytes and the byte rate is 44100 * 2 * 16 / 8 = 176400.
void wavHead(unsigned char* h, const OpenDsp& d) {
  const uint32_t bits = static_cast<uint32_t>(bitsOf(d.format));
  const uint32_t ch = static_cast<uint32_t>(d.channels > 0 ? d.channels : 1);
  const uint32_t rate = static_cast<uint32_t>(d.rate > 0 ? d.rate : 8000);
  // The size fields have 32 bits, so the count is capped low enough that 36 + data can't wrap.
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(d.bytes, UINT32_MAX - kWavHead));
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  // In a WAV header, format tag 7 is mu-law and 1 is plain PCM.
  put16(h + 20, d.format == AFMT_MU_LAW ? 7 : 1);
  put16(h + 22, ch);
  put32(h + 24, rate);
  put32(h + 28, rate * ch * bits / 8);
  put16(h + 32, ch * bits / 8);
  put16(h + 34, bits);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}

// The next free clip number of dev/dsp/.
std::string nextClip() {
  const std::string dir = clipDir();
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/clip-%04d", n);
    const std::string base = dir + name;
    // Both endings are checked, because a finished big-endian clip leaves only its .pcm and that
    // number must stay taken.
    if (::access((base + ".wav").c_str(), F_OK) != 0 && ::access((base + ".pcm").c_str(), F_OK) != 0)
      return base + ".wav";
  }
  return {};
}

// Turns the written WAV into its final form: the header, or the raw bytes
// and the description for big-endian formats.
std::string finishClip(int fd, const OpenDsp& d) {
  // WAV samples are little-endian, so these clips only need the real header over the placeholder
  // from dspOpen.
  if (!bigEndian(d.format)) {
    unsigned char h[kWavHead];
    wavHead(h, d);
    if (::pwrite(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return d.clip;
    return d.clip;
  }
  // Swaps the four characters of ".wav", so clip-0003.wav becomes clip-0003.pcm.
  const std::string pcm = d.clip.substr(0, d.clip.size() - 4) + ".pcm";
  const int out = ::open(pcm.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0) {
    unsigned char buf[8192];
    // Starts behind the header, so the raw file holds samples only.
    off_t at = kWavHead;
    ssize_t got;
    while ((got = ::pread(fd, buf, sizeof buf, at)) > 0) {
      if (::write(out, buf, static_cast<size_t>(got)) != got) break;
      at += got;
    }
    ::close(out);
    char line[96];
    const int n = std::snprintf(line, sizeof line, "format %s rate %d channels %d\n", formatName(d.format), d.rate,
                                d.channels);
    std::ofstream(pcm + ".info") << std::string(line, static_cast<size_t>(n > 0 ? n : 0));
  }
  ::unlink(d.clip.c_str());
  return pcm;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool mixerRefuses() {
  // Read again for each request, so adding or removing the faults file also affects a mixer that
  // is already open.
  for (const std::string& l : readLines(mixerFile() + ".faults"))
    if (l.rfind("refuse", 0) == 0) return true;
  return false;
}

bool writeWord(int fd, int word) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%d\n", word);
  // Truncating first keeps digits of a longer old number from staying behind, as when 5 replaces
  // 100.
  if (n <= 0 || ::ftruncate(fd, 0) != 0) return false;
  return ::pwrite(fd, buf, static_cast<size_t>(n), 0) == n;
}

}  // namespace

int dspOpen(const char* path) {
  Info info;
  const bool described = loadInfo(info);
  // A path opens only if the description exists and lists exactly that name; otherwise the caller
  // sees a missing device.
  const bool there = described && path != nullptr &&
                     ((std::strcmp(path, kDspPath) == 0 && info.soundDsp) ||
                      (std::strcmp(path, kDspPathOld) == 0 && info.oldDsp));
  if (!there) {
    logDsp(std::string("open ") + (path ? path : "(null)") + " -1");
    errno = ENOENT;
    return -1;
  }
  // Held from the search for a free number until the file exists, so two threads can't pick the
  // same clip.
  std::lock_guard<std::mutex> hold(dspMutex);
  if (!host::makeDirs(clipDir())) {
    errno = EIO;
    return -1;
  }
  const std::string clip = nextClip();
  const int fd = clip.empty() ? -1 : ::open(clip.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    logDsp(std::string("open ") + path + " -1");
    errno = EIO;
    return -1;
  }
  OpenDsp d;
  d.clip = clip;
  d.info = info;
  // This placeholder moves the write position to where samples start; finishClip fills in the true
  // values once they are known.
  unsigned char h[kWavHead];
  wavHead(h, d);
  if (::write(fd, h, sizeof h) != static_cast<ssize_t>(sizeof h)) {
    ::close(fd);
    ::unlink(clip.c_str());
    errno = EIO;
    return -1;
  }
  openDsps[fd] = d;
  logDsp(std::string("open ") + path + " " + std::to_string(fd));
  return fd;
}

// Answers from the table entry alone and logs the name, the value asked and the value granted. On
// failure *arg stays as it was. One header covers the whole clip, so the last accepted settings
// describe all its samples.
int dspIoctl(int fd, unsigned long request, int* arg) {
  std::lock_guard<std::mutex> hold(dspMutex);
  const auto it = openDsps.find(fd);
  if (it == openDsps.end()) {
    errno = EBADF;
    return -1;
  }
  OpenDsp& d = it->second;
  const std::string name = requestWord(request);
  // Neither request uses arg, so both are answered before the null check; samples already written
  // stay in the clip.
  if (request == SNDCTL_DSP_SYNC || request == SNDCTL_DSP_RESET) {
    logDsp(name);
    return 0;
  }
  if (arg == nullptr) {
    logDsp(name + " - -1");
    errno = EFAULT;
    return -1;
  }
  const int in = *arg;
  int out = -1;
  bool hexValues = false;
  switch (request) {
    case SNDCTL_DSP_GETFMTS:
      out = d.info.formats;
      hexValues = true;
      break;
    case SNDCTL_DSP_SETFMT: {
      hexValues = true;
      const bool is32 = in == kAfmtS32Le || in == kAfmtS32Be;
      const bool known = in == AFMT_MU_LAW || in == AFMT_U8 || in == AFMT_S16_LE || in == AFMT_S16_BE || is32;
      // Each format is one bit, so the mask tells whether it is offered. With formats 0x10,
      // AFMT_S16_LE (0x10) is granted, while AFMT_S16_BE (0x20) gives 0 and gets the current
      // format as its answer. That answer counts as success, so callers must compare *arg with
      // what they asked.
      if (known && (in & d.info.formats) != 0 && !(is32 && d.info.refuse32)) {
        d.format = in;
        out = in;
      } else if (!known || (is32 && d.info.refuse32)) {
        out = -1;
      } else {
        // An unoffered format: the device keeps its own, as OSS answers.
        out = d.format;
      }
      break;
    }
    case SNDCTL_DSP_SPEED:
      if (in > 0) {
        // A fixed rate wins over the request: asking for 44100 when the description says 48000
        // succeeds and returns 48000.
        d.rate = d.info.rate > 0 ? d.info.rate : in;
        out = d.rate;
      }
      break;
    case SNDCTL_DSP_CHANNELS:
      if (in > 0) {
        d.channels = d.info.channels > 0 ? d.info.channels : in;
        out = d.channels;
      }
      break;
    default: break;
  }
  logDsp(name + " " + (hexValues ? hex(in) : std::to_string(in)) + " " +
         (out < 0 ? std::string("-1") : (hexValues ? hex(out) : std::to_string(out))));
  if (out < 0) {
    errno = EINVAL;
    return -1;
  }
  *arg = out;
  return 0;
}

// Appends samples to the clip, first sleeping while the gate is held. The mutex stays locked
// during the write itself, so a close can't finish the clip halfway through it.
ssize_t dspWrite(int fd, const void* data, size_t n) {
  std::unique_lock<std::mutex> hold(dspMutex);
  auto it = openDsps.find(fd);
  if (it == openDsps.end()) {
    errno = EBADF;
    return -1;
  }
  if (gateHeld && !it->second.woken) {
    // Counted and announced before sleeping, which is what waitDspWriteHeld looks for.
    ++writersHeld;
    gateChanged.notify_all();
    // Waiting releases the mutex, so dspClose may erase the entry meanwhile. The lookup is
    // repeated at each wake-up because the old iterator could then be dangling.
    gateChanged.wait(hold, [&] {
      it = openDsps.find(fd);
      return !gateHeld || it == openDsps.end() || it->second.woken;
    });
    --writersHeld;
    it = openDsps.find(fd);
    if (it == openDsps.end()) {
      errno = EBADF;
      return -1;
    }
  }
  // Checked even when nothing was held, so a wake that arrives before the write still interrupts
  // it.
  if (it->second.woken) {
    errno = EINTR;
    return -1;
  }
  const ssize_t put = ::write(fd, data, n);
  if (put > 0) it->second.bytes += static_cast<uint64_t>(put);
  logDsp("write " + std::to_string(put));
  return put;
}

int dspClose(int fd) {
  std::lock_guard<std::mutex> hold(dspMutex);
  const auto it = openDsps.find(fd);
  if (it == openDsps.end()) {
    errno = EBADF;
    return -1;
  }
  // Must run before the erase and the close, as it reads both the entry and the open descriptor.
  const std::string file = finishClip(fd, it->second);
  openDsps.erase(it);
  // Comes after the erase, so a held writer finds its descriptor gone and returns EBADF.
  gateChanged.notify_all();
  ::close(fd);
  const size_t slash = file.rfind('/');
  logDsp("close " + file.substr(slash == std::string::npos ? 0 : slash + 1));
  return 0;
}

int dspWakeWriter(int fd) {
  std::lock_guard<std::mutex> hold(dspMutex);
  const auto it = openDsps.find(fd);
  if (it == openDsps.end()) {
    errno = EBADF;
    return -1;
  }
  it->second.woken = true;
  gateChanged.notify_all();
  logDsp("wake");
  return 0;
}

int mixerOpen() {
  // Without O_CREAT the open fails until createMixerStandIn has made the file.
  const int fd = ::open(mixerFile().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int mixerIoctl(int fd, unsigned long request, int* arg) {
  if (fd < 0 || arg == nullptr) {
    errno = fd < 0 ? EBADF : EFAULT;
    return -1;
  }
  const int in = *arg;
  // Stays -1 for a refused, unknown or failed request. A negative number in the file therefore
  // also reads as a failure.
  int out = -1;
  if (!mixerRefuses()) {
    if (request == SOUND_MIXER_WRITE_VOLUME && writeWord(fd, in)) out = in;
    if (request == SOUND_MIXER_READ_VOLUME) {
      char buf[32] = {};
      if (::pread(fd, buf, sizeof buf - 1, 0) > 0) out = std::atoi(buf);
    }
  }
  host::appendToLog(mixerFile() + ".log",
                    requestWord(request) + " " + std::to_string(in) + " " + std::to_string(out) + "\n");
  if (out < 0) {
    errno = EINVAL;
    return -1;
  }
  *arg = out;
  return 0;
}

void mixerClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// Resets the device: old clips go, the description that loadInfo parses is written, and the old
// log is removed last, after the steps that can fail.
int createDspStandIn(const DspStandIn& d, std::string* err) {
  const std::string dir = clipDir();
  if (!host::makeDirs(dir)) {
    if (err) *err = "cannot make " + dir;
    return -1;
  }
  for (const std::string& f : dspClips()) {
    ::unlink(f.c_str());
    ::unlink((f + ".info").c_str());
  }
  std::string text;
  if (d.soundDsp) text += std::string("path ") + kDspPath + "\n";
  if (d.oldDsp) text += std::string("path ") + kDspPathOld + "\n";
  text += "formats " + hex(d.formats) + "\n";
  text += std::string("refuse32 ") + (d.refuse32 ? "1" : "0") + "\n";
  // loadInfo turns "asked" back into 0, which lets the caller choose.
  text += "rate " + (d.rate > 0 ? std::to_string(d.rate) : std::string("asked")) + "\n";
  text += "channels " + (d.channels > 0 ? std::to_string(d.channels) : std::string("asked")) + "\n";
  std::ofstream out(infoPath(), std::ios::trunc);
  out << text;
  if (!out) {
    if (err) *err = infoPath() + ": cannot write";
    return -1;
  }
  ::unlink(dspLogPath().c_str());
  return 0;
}

int createMixerStandIn(int word, bool refuse, std::string* err) {
  const std::string path = mixerFile();
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !host::makeDirs(path.substr(0, slash))) {
    if (err) *err = "cannot make " + path.substr(0, slash);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !writeWord(fd, word)) {
    if (err) *err = path + ": " + errnoText(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  ::unlink((path + ".log").c_str());
  // The faults file would otherwise survive from an earlier setup and keep the mixer refusing.
  if (refuse)
    std::ofstream(path + ".faults") << "refuse\n";
  else
    ::unlink((path + ".faults").c_str());
  return 0;
}

std::vector<std::string> dspLog() { return readLines(dspLogPath()); }
std::vector<std::string> mixerLog() { return readLines(mixerFile() + ".log"); }

int mixerWord() {
  const std::vector<std::string> l = readLines(mixerFile());
  // A missing or empty file gives -1, the same as a stored -1.
  if (l.empty()) return -1;
  return std::atoi(l[0].c_str());
}

std::vector<std::string> dspClips() {
  std::vector<std::string> out;
  const std::string dir = clipDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("clip-", 0) != 0) continue;
    const bool wav = name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
    // Only these two endings count, so the .pcm.info descriptions are left out.
    const bool pcm = name.size() > 4 && name.compare(name.size() - 4, 4, ".pcm") == 0;
    if (wav || pcm) out.push_back(dir + "/" + name);
  }
  ::closedir(d);
  // Numbers are padded to four digits, so text order is clip order up to 9999.
  std::sort(out.begin(), out.end());
  return out;
}

void holdSoundWrites(bool hold) {
  std::lock_guard<std::mutex> lock(dspMutex);
  gateHeld = hold;
  // Wakes held writers to look at the gate again; if it is still held they go back to sleep.
  gateChanged.notify_all();
}

bool waitDspWriteHeld(int ms) {
  std::unique_lock<std::mutex> lock(dspMutex);
  // The count is tested before sleeping, so a writer that is already held gives true at once;
  // false means the time ran out.
  return gateChanged.wait_for(lock, std::chrono::milliseconds(ms), [] { return writersHeld > 0; });
}

}  // namespace board
