// Driver answers of any value through the camera's set-up and capture
// passes, on the V4L2 stand-in: the mapped buffers always hold a whole frame
// of the store, a table index never passes the table, every mapping and the
// device are released when the stream ends, the format is corrected.
//
// Input, little-endian, missing bytes read as 0:
//   u32 bytes per line, u32 image size, u8 buffer count, u8 options
//   (bit 0 size line, bit 1 DQBUF index, bit 2 DQBUF bytes, bit 3 lengths),
//   u16 width, u16 height, u32 DQBUF index, u32 DQBUF bytes,
//   u8 number of lengths (0..7) and that many u32 lengths,
//   u8 passes (1..16), then pairs (request, answer) of faults, each used
//   1..12 times.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "board/PanelCamera.h"
#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/VCamCapture.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t b = n > 0 ? (--n, *p++) : 0;
      v |= b << (8 * i);
    }
    return v;
  }
};

const char* const kRequests[] = {"open", "QUERYCAP", "CROPCAP", "S_CROP",   "S_FMT",     "REQBUFS", "QUERYBUF",
                                 "QBUF", "DQBUF",    "mmap",    "STREAMON", "STREAMOFF", "select"};
const char* const kAnswers[] = {"EINVAL", "EIO", "EAGAIN", "EINTR", "ENOMEM", "EBUSY", "timeout"};

std::string root;

void noSleep(uint32_t) {}

// What must hold between passes (and, without the flag, after StopVideo).
void check(bool pass) {
  const VCamCapture& st = camCapture();
  const VUsbCamInf& cam = VUsbCamInf::Instance();
  if (st.fd < 0) {
    if (st.buffers != nullptr || st.nBuffers != 0) std::abort();
    if (pass && (cam.flags.load() & VUsbCamInf::kOpen) != 0) std::abort();
    return;
  }
  if (st.nBuffers < kCamBuffersNeeded || st.nBuffers > kCamMaxBuffers || st.imageSize < st.bytesPerLine) std::abort();
  for (uint32_t i = 0; i < st.nBuffers; ++i)
    if (st.buffers[i].start == nullptr || st.buffers[i].length < cam.frameBytes() ||
        st.buffers[i].length < st.imageSize)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root.empty()) {
    root = fuzztmp::makeDir("camera_answers");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    board::setPanelRoot(root);
    setPanelSleepHook(noSleep);
    system_info.bitsPerPixel = 16;
    if (VUsbCamInf::Instance().init(kCamWidth, kCamHeight) != 1) std::abort();
    VUsbCamInf::Instance().setDevPath("/dev/video0");
  }
  Reader in{data, size};
  const uint32_t bpl = in.take(4), image = in.take(4), count = in.take(1), options = in.take(1);
  const uint32_t w = in.take(2), h = in.take(2), index = in.take(4), bytes = in.take(4);
  std::string d = "bytesperline " + std::to_string(bpl) + "\nsizeimage " + std::to_string(image) + "\nbuffers " +
                  std::to_string(count) + "\n";
  if (options & 1) d += "size " + std::to_string(w % 4096 + 1) + " " + std::to_string(h % 4096 + 1) + "\n";
  if (options & 2) d += "dqindex " + std::to_string(index) + "\n";
  if (options & 4) d += "dqbytes " + std::to_string(bytes) + "\n";
  const uint32_t lengths = in.take(1) % 8;
  if ((options & 8) && lengths > 0) {
    d += "buflen";
    for (uint32_t i = 0; i < lengths; ++i) d += " " + std::to_string(in.take(4));
    d += "\n";
  }
  const uint32_t passes = in.take(1) % 16 + 1;
  std::string faults;
  while (in.n >= 2) {
    const uint32_t what = in.take(1), answer = in.take(1);
    faults += std::string(kRequests[what % std::size(kRequests)]) + " " + kAnswers[answer % std::size(kAnswers)] + " " +
              std::to_string(answer / std::size(kAnswers) % 12 + 1) + "\n";
  }
  if (board::createCameraStandIn("/dev/video0", d) != 0) std::abort();
  const std::string faultFile = root + "/dev/video0.v4l2.faults";
  if (faults.empty()) {
    unlink(faultFile.c_str());
  } else {
    FILE* f = std::fopen(faultFile.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fputs(faults.c_str(), f);
    std::fclose(f);
  }
  unlink((root + "/board/camera.log").c_str());

  VUsbCamInf& cam = VUsbCamInf::Instance();
  cam.flags.store(VUsbCamInf::kWanted);
  for (uint32_t i = 0; i < passes; ++i) {
    const uint32_t before = cam.counter.load();
    CaptureStep();
    if (cam.counter.load() - before > static_cast<uint32_t>(kCamAttempts)) std::abort();
    check(true);
  }
  StopVideo();
  check(false);

  // Every mapping made was released with the device.
  size_t maps = 0, unmaps = 0, opens = 0, closes = 0;
  for (const std::string& line : board::cameraLog()) {
    const std::string what = line.substr(line.find(' ') + 1);
    if (what.rfind("mmap ", 0) == 0 && what.find('E') == std::string::npos) ++maps;
    if (what.rfind("munmap ", 0) == 0) ++unmaps;
    if (what == "open") ++opens;
    if (what == "close") ++closes;
  }
  if (maps != unmaps || opens != closes) std::abort();
  return 0;
}
