// playclip ROOT [--formats u8,s16le,...] [--rate N] [--channels N] FILE
// playclip ROOT [...] --project HMI CLIP
//
// Plays an MP3 file, or clip CLIP of project file HMI's sound map (in the
// file, or an external record naming a file on ROOT's media), through the
// panel's player into ROOT's sound stand-in, and prints what the device got:
// "format s16le channels 2 rate 44100 samples 26496 clipped 0" (samples per
// channel). The options write ROOT's DSP description (formats: u8, s16le,
// s16be, s32le, s32be, mulaw; rate and channels: what the device answers);
// without them an existing description is kept, else the stand-in's default.
// libmad is "./lib/libmad.so" of the working directory. The player's console
// lines go to standard error. Exit 0; 1 with one line when the file cannot
// be read or nothing decodes; 2 with the usage line for bad arguments.
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "board/PanelSound.h"
#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VPicture.h"
#include "graphics/audio/AudioMadOps.h"
#include "graphics/audio/AudioPlayer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: playclip ROOT [--formats u8,s16le,...] [--rate N] [--channels N] FILE | --project HMI CLIP\n");
  return 2;
}

int fail(const std::string& line) {
  std::fprintf(stderr, "playclip: %s\n", line.c_str());
  return 1;
}

bool formatMask(const std::string& list, int* mask) {
  *mask = 0;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string w = list.substr(pos, end - pos);
    if (w == "u8")
      *mask |= AFMT_U8;
    else if (w == "s16le")
      *mask |= AFMT_S16_LE;
    else if (w == "s16be")
      *mask |= AFMT_S16_BE;
    else if (w == "s32le")
      *mask |= board::kAfmtS32Le;
    else if (w == "s32be")
      *mask |= board::kAfmtS32Be;
    else if (w == "mulaw")
      *mask |= AFMT_MU_LAW;
    else
      return false;
    pos = end + 1;
  }
  return *mask != 0;
}

bool number(const char* s, int* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != 0 || v <= 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// Clip number clip of the project's sound map: the file's offset and length,
// or the external file it names. False with why.
bool findClip(const char* hmi, unsigned clip, uint64_t* offset, uint32_t* length, std::string* external,
              std::string* why) {
  VHmiFile* f = VHmiFile::open(hmi);
  if (f == nullptr) return *why = std::string(hmi) + ": cannot read", false;
  uint32_t version = 0, segTab = 0, maps = 0, sounds = 0, count = 0;
  const bool ok = f->readU32At(8, &version) && f->readU32At(20, &segTab) &&
                  f->readU32At(uint64_t{segTab} + 4 * kSegMaps, &maps) &&
                  f->readU32At(uint64_t{maps} + 4 * kMapSounds, &sounds) && f->readU32At(sounds, &count);
  if (!ok || static_cast<int32_t>(version) <= 23) {
    delete f;
    return *why = std::string(hmi) + ": no sound map", false;
  }
  unsigned char rec[16];
  if (clip >= count || !f->readAt(uint64_t{sounds} + 4 + 16 * uint64_t{clip}, rec, sizeof rec)) {
    delete f;
    return *why = std::string(hmi) + ": no clip " + std::to_string(clip), false;
  }
  *length = vbytes::loadU32Le(rec);
  *offset = vbytes::loadU32Le(rec + 4);
  VExFileInf head;
  if (!f->fits(*offset, *length) || !f->readAt(*offset, head.raw, sizeof head.raw)) {
    delete f;
    return *why = std::string(hmi) + ": clip " + std::to_string(clip) + " passes the file end", false;
  }
  delete f;
  if (head.isValid()) {
    char name[VExFileInf::kPathMax];
    if (!head.loadFileName(name)) return *why = "clip " + std::to_string(clip) + " names no medium file", false;
    *external = board::sysPath(name);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string root = argv[1];
  int formats = -1, rate = 0, channels = 0;
  const char* file = nullptr;
  const char* hmi = nullptr;
  int clip = -1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--formats" && i + 1 < argc) {
      if (!formatMask(argv[++i], &formats)) return usage();
    } else if (a == "--rate" && i + 1 < argc) {
      if (!number(argv[++i], &rate)) return usage();
    } else if (a == "--channels" && i + 1 < argc) {
      if (!number(argv[++i], &channels) || channels > 8) return usage();
    } else if (a == "--project" && i + 2 < argc && file == nullptr && hmi == nullptr) {
      hmi = argv[++i];
      char* end = nullptr;
      const long c = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || c < 0 || c > 0x7FFFFFFF) return usage();
      clip = static_cast<int>(c);
    } else if (a.rfind("--", 0) != 0 && file == nullptr && hmi == nullptr) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (file == nullptr && hmi == nullptr) return usage();
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(root + ": no such folder");
  board::setPanelRoot(root);

  int fd = -1;
  int length = 0;
  std::string source = file != nullptr ? file : "";
  if (hmi != nullptr) {
    uint64_t offset = 0;
    uint32_t len = 0;
    std::string why;
    if (!findClip(hmi, static_cast<unsigned>(clip), &offset, &len, &source, &why)) return fail(why);
    if (source.empty()) {
      fd = ::open(hmi, O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail(std::string(hmi) + ": cannot read");
      length = static_cast<int>(len);
      source = hmi;
    }
  }
  if (fd < 0) {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (fd < 0 || end < 0 || end > 0x7FFFFFFF || ::lseek(fd, 0, SEEK_SET) != 0) return fail(source + ": cannot read");
    length = static_cast<int>(end);
  }

  std::string err;
  const bool described = ::access(board::sysPath("/dev/dsp.info").c_str(), F_OK) == 0;
  if (formats >= 0 || rate > 0 || channels > 0 || !described) {
    board::DspStandIn d;
    if (formats >= 0) d.formats = formats;
    d.rate = rate;
    d.channels = channels;
    if (board::createDspStandIn(d, &err) != 0) return fail(err);
  }
  const size_t before = board::dspClips().size();

  // The player's console lines go to standard error.
  std::fflush(stdout);
  const int out = ::dup(1);
  ::dup2(2, 1);
  const int played = PlayAudioFile(fd, length, const_cast<char*>(source.c_str()));
  std::fflush(stdout);
  ::dup2(out, 1);
  ::close(out);
  ::close(fd);
  if (played == 0) return fail(std::string("cannot load ") + kMadLibrary);
  const std::vector<std::string> clips = board::dspClips();
  if (clips.size() <= before) return fail("the device did not open");
  const audio_device_setup s = audio_oss_setup();
  const audio_player& p = audioPlayer();
  if (p.samples == 0) return fail(source + ": nothing decodes");
  std::printf("format %s channels %u rate %u samples %lu clipped %lu\n", s.name, s.channels, s.speed, p.samples,
              p.output.stats.clipped_samples);
  return 0;
}
