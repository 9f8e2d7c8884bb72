/*
 * Writes an image to a raw flash partition and compares it by reading it back, and reads a
 * partition into memory. flash_copy runs open, erase, write and verify in that order on one
 * descriptor: the write starts at the position the open left, and verifyImage seeks back to 0
 * itself. The board model picks the device node and decides whether writes are padded to whole
 * write units. The first failing step closes the device and ends the run.
 */
#include "servo/mtd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "core/dev/VHwInfo.h"

namespace servo {

namespace {

constexpr const char* kNotMtd = "This doesn't seem to be a valid MTD flash device!";

// A short write moves p on and the loop sends the rest; EINTR repeats the call. A return of 0
// counts as failure, since the loop would otherwise never end.
bool writeWhole(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = board::mtdWrite(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool readWhole(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = board::mtdRead(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Every byte of the image, the 1..3 bytes after the last whole word included.
bool verifyImage(int fd, const uint8_t* data, size_t length) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> chunk(4096);
  for (size_t done = 0; done < length;) {
    // The last chunk is cut to what is left: 10000 bytes are compared as 4096, 4096 and 1808.
    const size_t n = std::min(chunk.size(), length - done);
    if (!readWhole(fd, chunk.data(), n) || std::memcmp(chunk.data(), data + done, n) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

const char* flash_device(int which) {
  const int model = hwModel();
  const bool late = model == 128 || model == 129;
  if (which == 1) return late ? "/dev/mtd2" : "/dev/mtd1";
  return late ? "/dev/mtd3" : "/dev/mtd2";
}

int flash_read(void* buffer, size_t size, int which) {
  const int fd = board::mtdOpen(flash_device(which));
  board::MtdInfo info;
  if (fd < 0 || board::mtdGetInfo(fd, info) != 0) {
    std::printf("%s\n", kNotMtd);
    board::mtdClose(fd);
    return 1;
  }
  const bool ok = readWhole(fd, static_cast<uint8_t*>(buffer), size);
  board::mtdClose(fd);
  return ok ? 0 : 1;
}

int WriteMtd(int fd, const board::MtdInfo& info, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  const int model = hwModel();
  if (model < 110 || model > 229) return writeWhole(fd, p, length) ? 0 : -1;
  // Whole write units only: the rest goes out padded with zero bytes.
  const size_t unit = info.writesize;
  // With a unit of 2048 and a length of 5000, whole is 4096; the other 904 bytes go into a zeroed
  // buffer of 2048.
  const size_t whole = length / unit * unit;
  if (whole > 0 && !writeWhole(fd, p, whole)) return -1;
  if (whole == length) return 0;
  std::vector<uint8_t> last(unit, 0);
  std::memcpy(last.data(), p + whole, length - whole);
  return writeWhole(fd, last.data(), unit) ? 0 : -1;
}

int flash_copy(const void* data, size_t length, int which) {
  const char* device = flash_device(which);
  std::printf("device=%s\n", device);
  const int fd = board::mtdOpen(device);
  board::MtdInfo info;
  if (fd < 0 || board::mtdGetInfo(fd, info) != 0) {
    std::printf("%s\n", kNotMtd);
    board::mtdClose(fd);
    return 1;
  }
  const size_t erasesize = info.erasesize;
  // Rounded up to whole erase blocks: 300000 bytes with blocks of 131072 give 393216, which is 3
  // blocks.
  const size_t rounded = (length + erasesize - 1) / erasesize * erasesize;
  const int blocks = static_cast<int>(rounded / erasesize);
  std::printf("blocks=%d,length=%d\n", blocks, static_cast<int>(rounded));
  std::printf("Erasing blocks: 0/%d (0%%)\n", blocks);
  for (int k = 1; k <= blocks; ++k) {
    std::printf("\rErasing blocks: %d/%d (%d%%)\n", k, blocks, k * 100 / blocks);
    const auto start = static_cast<uint32_t>((k - 1) * erasesize);
    // Flash must be erased before it is programmed, so writing starts only after the last block.
    if (board::mtdErase(fd, start, static_cast<uint32_t>(erasesize)) != 0) {
      // %m prints errno, so the message comes before the close, which may change it.
      std::printf("\nWhile erasing blocks 0x%.8x-0x%.8x on %s: %m\n", start, static_cast<unsigned>(start + erasesize),
                  device);
      board::mtdClose(fd);
      return 1;
    }
  }
  std::printf("\rErasing blocks: %d/%d (100%%)\n", blocks, blocks);
  std::printf("Erased %u / %luk bytes\n", info.erasesize, static_cast<unsigned long>(length));

  const auto* bytes = static_cast<const uint8_t*>(data);
  if (WriteMtd(fd, info, bytes, length) != 0) {
    std::printf("While writing data to %s: %m\n", device);
    board::mtdClose(fd);
    return 1;
  }
  if (!verifyImage(fd, bytes, length)) {
    std::printf("Verify Error\r");
    board::mtdClose(fd);
    return 1;
  }
  board::mtdClose(fd);
  return 0;
}

}  // namespace servo
