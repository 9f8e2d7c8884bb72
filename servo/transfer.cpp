/*
 * Moves files over the PC link in both directions, each as a dialogue of numbered frames whose
 * progress lives in process-wide variables, so one download and one upload can be under way at
 * most. A download start checks name, room and size; data frames append to file_buffer_temp in
 * rising order; the end frame compares byte sum and size, then passes the bytes to the package
 * loader, a flash partition or a file. An upload selects a file and its digest, loads the whole
 * content into FileBuf once the password matches, fixes the packet size, then serves slices by
 * number until the final number yields the sum and frees the buffers. Each step relies on what the
 * one before it stored.
 */
#include "servo/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "board/PanelMtd.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VMd5.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSettings.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VSysRegs.h"
#include "servo/ee.h"
#include "servo/linkfile.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/mtd.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"

namespace servo {

std::vector<unsigned char> file_buffer_temp;
char up_down_load_filename[20] = {};
uint32_t file_size = 0;
int file_total_packages = 0;
size_t file_buffer_index = 0;
int last_package_number = -1;
int download_status = 0;
int file_current_package_size = 0;
unsigned char upload_password[16] = {};
int upload_password_check = 0;

namespace {

constexpr int kCmdDownloadStart = 0x10;
constexpr int kCmdDownloadData = 0x11;
constexpr int kCmdDownloadEnd = 0x12;
constexpr int kCmdUploadPassword = 0x13;
constexpr int kCmdUploadSize = 0x14;
constexpr int kCmdUploadData = 0x15;
// Not a command that is handled: it is sent in reply to a data request for the last packet number.
constexpr int kCmdUploadEnd = 0x16;
constexpr int kCmdUploadSelect = 0x17;
constexpr int kCmdChunk = 0x1F;

// The status codes are shared by both directions. kWriting in a 0x12 answer says that writing has
// begun, while in a 0x17 answer it says that the project's digest differs from that of the default
// password.
constexpr int kOk = 1;
constexpr int kWriting = 2;
constexpr int kRefused = 240;
constexpr int kNoFile = 241;
constexpr int kWriteFailed = 242;
constexpr int kLocked = 0xFF;

// Kernel record: u32 size at 208, u32 word sum at 212.
constexpr int kEeKernelRecord = 208;
constexpr int kFlashLogo = 1;
constexpr int kFlashKernel = 0;
constexpr int kChunkPauseMs = 100;
constexpr int kUploadSlicePauseUs = 1;
constexpr size_t kIndexHtmlBytes = 1024;
constexpr int kLogoHeadBytes = 16;
constexpr int kFifoDefaultPacket = 4096;

// FileBuf: the block and the size it was last asked for.
unsigned char* file_buf = nullptr;
// Zero while the block is freed. The recorded size outlives FileBuf_Free, which lets
// FileBuf_GetBuf allocate again without being told a size.
size_t file_buf_size = 0;
size_t file_buf_recorded = 0;

// A download runs between an accepted 0x10 and its 0x12.
bool download_active = false;
std::string download_path;
// The file an upload reads ("" after a refused 0x17).
std::string upload_path;
// Set by an accepted 0x13; 0x14 derives upload_packets from it, and 0x15 needs both.
uint32_t upload_size = 0;
int upload_packets = 0;
// Carried over from upload to upload, because a FIFO request does not choose a size of its own.
int upload_packet_size = kFifoDefaultPacket;

// substr clamps to the length of s, so a name shorter than head compares unequal instead of
// reading past its end.
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The name as a console line may show it.
std::string printable(std::string_view s) {
  // The name comes from the peer, so control and non-ASCII bytes become '?' before they reach the
  // console.
  std::string out;
  for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// Swapping with an empty temporary gives the memory back; clear() would keep the capacity of the
// last download.
void release_temp() { std::vector<unsigned char>().swap(file_buffer_temp); }

// The counters and file_size stay as they are; the next accepted start sets them again.
void end_download() {
  download_active = false;
  download_path.clear();
  release_temp();
}

void answer(int command, int status, int packet, int channel) {
  cmd_file_up_download_answer(command, status, packet, channel);
}

// Hashes a stack copy of the default password and wipes that copy afterwards.
void default_digest(unsigned char digest[16]) {
  unsigned char pw[settings::kDefaultUpLdPasWdLen];
  std::memcpy(pw, settings::kDefaultUpLdPasWd, sizeof pw);
  get_md5_hash(pw, static_cast<int>(sizeof pw), digest);
  std::memset(pw, 0, sizeof pw);
}

void bar(int percent) {
  if (!gui_running) DrawLoadPrjBar(percent);
}

// The medium of a media name (1 SD, 2 USB 1, 3 USB 2), 0 for a name of the
// working directory.
int medium_of(std::string_view name) {
  // The number has two further uses: less one it is the bit in the testMass mask, and for a
  // project it is the value stored in SRAM.
  if (startsWith(name, "/disk/sd/")) return 1;
  if (startsWith(name, "/disk/usb1/")) return 2;
  if (startsWith(name, "/disk/usb2/")) return 3;
  return 0;
}

bool medium_present(int medium) {
  // Medium 3, for example, is present when the mask has bit 2 (value 4) set.
  char device[kMediumDeviceSize] = {};
  return (testMass(device) & (1 << (medium - 1))) != 0;
}

// Room for a new "HMI0.hmi": the free space of the project partition and
// what the current file takes; -1 when the free space is not known.
int64_t project_space() {
  // The character device is asked first and the block device only when that fails. The size of the
  // present project is added because the new one replaces it: 3 MB free and an old file of 5 MB
  // make room for 8 MB.
  int64_t free = board::mtdFreeSpace("/dev/mtd3");
  if (free < 0) free = board::mtdFreeSpace("/dev/mtdblock3");
  if (free < 0) return -1;
  struct stat st {};
  if (lstat("HMI0.hmi", &st) == 0 && S_ISREG(st.st_mode)) free += st.st_size;
  return free;
}

// ------------------------------------------------------------------ 0x10

void download_start(const unsigned char* frame, int len, int channel) {
  // The packet number is read before the length check so that even a refusal can carry it;
  // file_download has ensured the 7 bytes this needs. Behind it lie the size at 7, the packet
  // count at 11 and the name from 13, with one byte after the name.
  const int packet = get_u16_be(frame + 5);
  if (len < 14) return answer(kCmdDownloadStart, kRefused, packet, channel);
  // A running download is dropped before the new request is judged, so a refused start ends it as
  // well.
  end_download();
  const uint32_t size = get_u32_be(frame + 7);
  const int packets = get_u16_be(frame + 11);
  const std::string name = link_name(frame + 13, static_cast<size_t>(len - 14));
  std::printf("filename=%s\n", printable(name).c_str());
  const std::string path = link_file_path(name);
  if (path.empty()) {
    std::printf("servo: refused file name %s\r\n", printable(name).c_str());
    return answer(kCmdDownloadStart, kRefused, packet, channel);
  }
  // An existing target is replaced only when it is a regular file.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::printf("servo: %s is no regular file\r\n", printable(name).c_str());
    return answer(kCmdDownloadStart, kRefused, packet, channel);
  }
  // Holds at most 19 characters and the terminator. This copy decides the destination at 0x12,
  // while download_path keeps the full path for opening the file.
  std::snprintf(up_down_load_filename, sizeof up_down_load_filename, "%s", name.c_str());

  bool refused = false;
  int medium = -1;
  const int on = medium_of(name);
  if (startsWith(name, "HMI0.hmi")) {
    const int64_t space = project_space();
    std::printf("space=%lld\n", static_cast<long long>(space));
    // An unknown space (-1) does not refuse the download, but a size equal to the known space
    // does.
    if (space >= 0 && size >= space) refused = true;
    medium = 0;
  } else if (on != 0) {
    // A medium that is not there takes nothing (its mount point is an
    // empty folder of the root file system).
    if (!medium_present(on)) refused = true;
    // Only a project file sets medium; for other names it stays -1 and the SRAM word is left
    // alone.
    if (contains(name, "HMI0.hmi")) medium = on;
  }
  // Every data packet carries at most a receive buffer's worth.
  if (uint64_t{size} > uint64_t(packets) * (kLinkBufBytes - 8)) refused = true;
  // The checks above only raise the flag, so the project medium in SRAM changes only after they
  // have all passed.
  if (refused) return answer(kCmdDownloadStart, kRefused, packet, channel);
  if (medium >= 0) {
    const unsigned char word[2] = {static_cast<unsigned char>(medium), 0};
    write_sram(word, kSramProjectMedium, 2);
  }
  // Reserving the announced size now turns a lack of memory into a refusal. Since download_data
  // never lets the total exceed file_size, its inserts then fit without a reallocation.
  try {
    file_buffer_temp.reserve(size);
  } catch (const std::bad_alloc&) {
    release_temp();
    return answer(kCmdDownloadStart, kRefused, packet, channel);
  }
  file_size = size;
  file_total_packages = packets;
  file_buffer_index = 0;
  last_package_number = -1;
  download_status = 0;
  download_path = path;
  // Set once the fields that the 0x11 and 0x12 handlers read are in place.
  download_active = true;
  answer(kCmdDownloadStart, kOk, packet, channel);
  if (!gui_running) {
    reset_load_bar();
    DrawLoadPrjBar(0);
  }
}

// ------------------------------------------------------------------ 0x11

void download_data(const unsigned char* frame, int len, int channel) {
  if (!download_active || len < 8) return;
  const int packet = get_u16_be(frame + 5);
  // The payload is what remains after 7 leading bytes and one trailing byte, so a frame of 8 bytes
  // carries none.
  const size_t n = static_cast<size_t>(len - 8);
  // A number at or below the last one is a repeat: it is acknowledged but not stored, so a sender
  // that missed an answer can send again without doubling data. Skipped numbers are not noticed
  // here; the size comparison at 0x12 catches the bytes they lack.
  if (packet > last_package_number) {
    // file_buffer_index never exceeds file_size, so the subtraction cannot wrap. A refused packet
    // leaves last_package_number alone, and the same number can be tried again.
    if (n > file_size - file_buffer_index) return answer(kCmdDownloadData, kRefused, packet, channel);
    file_buffer_temp.insert(file_buffer_temp.end(), frame + 7, frame + 7 + n);
    file_buffer_index += n;
    last_package_number = packet;
  }
  answer(kCmdDownloadData, kOk, packet, channel);
  // Two packets are left out of the scale: with 12 announced, packet 5 shows 5 * 100 / 10 = 50.
  // The condition also keeps the divisor above zero.
  if (file_total_packages > 2)
    bar(static_cast<int>(std::min<int64_t>(int64_t{packet} * 100 / (file_total_packages - 2), 100)));
}

// ------------------------------------------------------------------ 0x12

int write_kernel(const std::vector<unsigned char>& image) {
  const unsigned char none[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The old record is overwritten before the partition is touched, so an interrupted or failed
  // copy does not leave a size and sum that describe the previous kernel.
  ee_change_record(kEeKernelRecord, none, sizeof none);
  if (flash_copy(image.data(), image.size(), kFlashKernel) != 0) return kWriteFailed;
  // The record names the image only once it is in the partition.
  unsigned char rec[8];
  vbytes::storeU32Le(rec, static_cast<uint32_t>(image.size()));
  vbytes::storeU32Le(rec + 4, image_word_sum(image.data(), image.size()));
  ee_change_record(kEeKernelRecord, rec, sizeof rec);
  return kOk;
}

int write_logo(const std::vector<unsigned char>& image) {
  std::printf("write logo\n");
  // The size test comes first and short-circuits, so an image of MAX_LOGO_SIZE bytes or more never
  // reaches the flash.
  const bool ok = image.size() < static_cast<size_t>(MAX_LOGO_SIZE) &&
                  flash_copy(image.data(), image.size(), kFlashLogo) == 0;
  std::printf("done\n");
  std::printf(ok ? "ok\n" : "fail\n");
  return ok ? kOk : kWriteFailed;
}

// Writes the file in chunks with a chunk answer after each; the final answer
// is sent here.
void write_file(int packet, int channel) {
  ReplacedFile f;
  if (!f.open(download_path, link_file_mode(download_path))) {
    std::printf("servo: cannot create %s\r\n", up_down_load_filename);
    return answer(kCmdDownloadEnd, kNoFile, packet, channel);
  }
  // Sent once the file is open, ahead of the slow part; the chunk answers follow, and a second
  // 0x12 answer gives the outcome.
  answer(kCmdDownloadEnd, kWriting, packet, channel);
  const size_t size = file_buffer_temp.size();
  // Counts whole chunks only. A file of 40000 bytes has 2 chunks (32768 bytes) and a rest of 7232;
  // its chunk answers carry 0 and 1, then 2 for the rest.
  const int total = static_cast<int>(size / kWriteChunkBytes);
  if (total > 1 && !gui_running) DrawLoadPrjBar(0);
  const bool late = is_late_board_id(servo_hardware_id());
  for (int i = 0; i < total; ++i) {
    if (!f.write(file_buffer_temp.data() + size_t(i) * kWriteChunkBytes, kWriteChunkBytes))
      return answer(kCmdDownloadEnd, kWriteFailed, packet, channel);
    // Late boards wait 100 ms after each whole chunk, before its answer goes out.
    if (late) panelSleepMs(kChunkPauseMs);
    cmd_write_flash_answer(kCmdChunk, total, i, channel);
    bar(i * 100 / total);
  }
  const size_t rest = size % kWriteChunkBytes;
  const bool restOk = f.write(file_buffer_temp.data() + size_t(total) * kWriteChunkBytes, rest);
  std::printf("%zu bytes writed %d\n", rest, restOk ? 1 : 0);
  // Sent even when the rest is empty or its write failed; failure is reported by the final answer
  // below.
  cmd_write_flash_answer(kCmdChunk, total, total, channel);
  // Short-circuit order matters: a file whose last write failed is not committed.
  if (!restOk || !f.commit()) {
    std::printf("Write flash error,send 0x12-f2 package\n");
    return answer(kCmdDownloadEnd, kWriteFailed, packet, channel);
  }
  if (channel == kChanSerial) panelSleepMs(kChunkPauseMs);
  // The success answer goes out only after sync() has returned, so it does not run ahead of the
  // flush.
  sync();
  answer(kCmdDownloadEnd, kOk, packet, channel);
  std::printf("send ok\n");
  set_download_resend(packet, channel);
}

void download_end(const unsigned char* frame, int len, int channel) {
  // The frame needs its packet number at 5, the byte sum at 7 and one trailing byte, 12 in all.
  // download_status is set before any work, so a second 0x12 for the same download is ignored
  // until a new start clears it.
  if (!download_active || download_status == kCmdDownloadEnd || len < 12) return;
  download_status = kCmdDownloadEnd;
  const int packet = get_u16_be(frame + 5);
  // The sum is taken over single bytes and wraps modulo 2^32, unlike the word sum of the kernel
  // record.
  uint32_t sum = 0;
  for (unsigned char b : file_buffer_temp) sum += b;
  // Lost packets of zeros keep the sum: the size must be complete too.
  if (sum != get_u32_be(frame + 7) || file_buffer_temp.size() != file_size) {
    answer(kCmdDownloadEnd, kRefused, packet, channel);
    return end_download();
  }
  const std::string_view name(up_down_load_filename);
  // Tested before the other names and anywhere in the name, so a package wins over a prefix such
  // as "gui" or "logo".
  if (contains(name, ".pkg") || contains(name, ".PKG")) {
    // The bytes are moved, not copied, to the loader, and release_temp then puts the moved-from
    // vector into a defined empty state. The content must be handed over before main_status asks
    // for it to be loaded.
    mem_file_put(0, std::move(file_buffer_temp));
    release_temp();
    answer(kCmdDownloadEnd, kOk, 0, channel);
    // 0 stands for no open package, so the descriptor is closed only when positive and is then
    // reset.
    if (PkgFd > 0) ::close(PkgFd);
    HmiNo = 0;
    PkgFd = 0;
    main_status = kStateLoadPackage;
    download_active = false;
    return;
  }
  // While its write flag is off, such a file is acknowledged with packet 0 and its bytes are
  // dropped. With the flag on, the name falls through to write_file.
  if ((startsWith(name, "gui") && !IsWriteGui) || (startsWith(name, "servo.bak") && !IsWriteServo)) {
    answer(kCmdDownloadEnd, kOk, 0, channel);
  } else if (startsWith(name, "zImage")) {
    answer(kCmdDownloadEnd, write_kernel(file_buffer_temp), packet, channel);
  } else if (startsWith(name, "logo")) {
    answer(kCmdDownloadEnd, write_logo(file_buffer_temp), packet, channel);
  } else {
    write_file(packet, channel);
  }
  end_download();
}

// ------------------------------------------------------------------ uploads

void upload_select(const unsigned char* frame, int len, int channel) {
  if (len < 7) return cmd_standard_answer(kCmdUploadSelect, kRefused, channel);
  // A new selection withdraws an earlier password pass, so size and data requests are ignored
  // until the next successful 0x13.
  upload_password_check = 0;
  const std::string name = link_name(frame + 5, static_cast<size_t>(len - 6));
  std::printf("up load filename %s\n", printable(name).c_str());
  upload_path = link_file_path(name, true);
  if (upload_path.empty()) {
    std::printf("servo: refused file name %s\r\n", printable(name).c_str());
    return cmd_standard_answer(kCmdUploadSelect, kRefused, channel);
  }
  std::snprintf(up_down_load_filename, sizeof up_down_load_filename, "%s", name.c_str());
  unsigned char empty[16];
  default_digest(empty);
  int status = kOk;
  // A project on a medium is guarded as the one of the working directory.
  const std::string_view base = std::string_view(name).substr(name.rfind('/') + 1);
  // base is the part after the last slash; without a slash rfind gives npos, and adding 1 wraps to
  // 0, which keeps the whole name. "/disk/sd/HMI0.hmi" thus counts as a project too.
  if (startsWith(base, "HMI0.hmi")) {
    get_upload_password();
    // Tells the peer whether the default password will do (kOk) or the project has its own
    // (kWriting).
    status = std::memcmp(upload_password, empty, sizeof empty) == 0 ? kOk : kWriting;
  } else {
    // Files other than projects are guarded by the default password's digest.
    std::memcpy(upload_password, empty, sizeof empty);
    // With the web bit on, these two names stand for the picture that the index page mentions, and
    // the upload is redirected to it.
    if ((startsWith(name, "hmi.scr") || startsWith(name, "hmi.pic")) && ReadLB(sysreg::kLbWebOn)) {
      if (startsWith(name, "hmi.pic") && !ReadLB(sysreg::kLbWebPicture)) {
        status = kRefused;
        // The empty path also makes a later 0x13 with the right password end in kNoFile.
        upload_path.clear();
      } else {
        char page[kIndexHtmlBytes] = {};
        const int fd = ::open(board::sysPath("/var/index.html").c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        ssize_t got = 0;
        if (fd >= 0) {
          got = ::read(fd, page, sizeof page);
          ::close(fd);
        }
        // A failed open or read gives an empty view, so no picture is found and the selected name
        // stays in force.
        const std::string_view text(page, got > 0 ? static_cast<size_t>(got) : 0);
        // The order decides when the page names both: hmi.jpg is taken.
        for (const char* picture : {"hmi.jpg", "hmi.gif"}) {
          if (!contains(text, picture)) continue;
          std::snprintf(up_down_load_filename, sizeof up_down_load_filename, "/var/%s", picture);
          upload_path = link_file_path(up_down_load_filename, true);
          break;
        }
        // The picture bit is used up by this selection; the next "hmi.pic" is refused until the
        // bit is set again.
        ClrLB(sysreg::kLbWebPicture);
      }
    }
  }
  cmd_standard_answer(kCmdUploadSelect, status, channel);
  if (!gui_running) {
    reset_load_bar();
    DrawLoadPrjBar(0);
  }
}

// The logo partition's image and its upload size; 0 for a bad header.
uint32_t read_logo() {
  const size_t max = static_cast<size_t>(MAX_LOGO_SIZE);
  if (max < kLogoHeadBytes || !FileBuf_Alloc(max)) return 0;
  unsigned char* p = FileBuf_GetBuf();
  if (flash_read(p, max, kFlashLogo) != 0) return 0;
  // The header checks itself: the words at 0, 2, 4, 6 and 10 plus the bytes at 8 and 9 must add up
  // to the 32-bit value at 12.
  const uint32_t want = uint32_t{vbytes::loadU16Le(p)} + vbytes::loadU16Le(p + 2) + vbytes::loadU16Le(p + 4) +
                        vbytes::loadU16Le(p + 6) + p[8] + p[9] + vbytes::loadU16Le(p + 10);
  if (vbytes::loadU32Le(p + 12) != want) return 0;
  // Byte 9 equal to 8 means one byte per unit, anything else two. Words of 800 and 480 with byte 9
  // at 16 give 2 * 800 * 480 + 16 = 768016. The product is taken in 64 bits because two full words
  // times two exceed 32.
  const uint64_t size = uint64_t{p[9] == 8 ? 1u : 2u} * vbytes::loadU16Le(p + 6) * vbytes::loadU16Le(p + 4) +
                        kLogoHeadBytes;
  // An image larger than the partition read is no image of it.
  return size <= max ? static_cast<uint32_t>(size) : 0;
}

// The whole file into FileBuf; false when it does not open or read.
bool read_upload_file() {
  // O_NOFOLLOW rejects a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from hanging on a FIFO. The type is then checked on the descriptor, so it concerns the very
  // file that was opened.
  const int fd = ::open(upload_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= UINT32_MAX;
  const size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
  // An empty file still asks for one byte, so a buffer exists and the upload can go on with size
  // 0.
  if (ok) ok = FileBuf_Alloc(size == 0 ? 1 : size);
  size_t at = 0;
  while (ok && at < size) {
    const ssize_t n = ::read(fd, FileBuf_GetBuf() + at, size - at);
    // Short reads are continued; an end of file before the expected size, as when the file shrinks
    // meanwhile, counts as failure.
    if (n <= 0)
      ok = false;
    else
      at += static_cast<size_t>(n);
  }
  ::close(fd);
  upload_size = static_cast<uint32_t>(size);
  return ok;
}

void upload_password_frame(const unsigned char* frame, int len, int channel) {
  const int packet = get_u16_be(frame + 5);
  unsigned char digest[16] = {};
  // A shorter frame holds no password: it is refused without counting as a try.
  const bool given = len >= 18;
  if (given) get_md5_hash(frame + 7, settings::kDefaultUpLdPasWdLen, digest);
  // The counter is part of the condition, so once it reaches kPasswordTries even the right
  // password is turned down.
  if (given && std::memcmp(digest, upload_password, sizeof digest) == 0 && password_error_counter < kPasswordTries) {
    // Stays 0 while the content is loaded, so a load that fails leaves the upload closed.
    upload_password_check = 0;
    if (upload_path.empty()) {
      std::printf("upload: file not find!\n");
      return answer(kCmdUploadPassword, kNoFile, packet, channel);
    }
    if (startsWith(up_down_load_filename, "logo")) {
      upload_size = read_logo();
      if (upload_size == 0) {
        std::printf("upload: logo data bad\n");
        return answer(kCmdUploadPassword, kNoFile, packet, channel);
      }
      std::printf("upload file size=%u\n", upload_size);
    } else if (!read_upload_file()) {
      std::printf("upload: file not find!\n");
      return answer(kCmdUploadPassword, kNoFile, packet, channel);
    }
    // Set only when FileBuf holds the complete content and upload_size is known, which the 0x14
    // and 0x15 handlers take for granted.
    upload_password_check = 1;
    file_size = upload_size;
    return answer(kCmdUploadPassword, kOk, packet, channel);
  }
  upload_password_check = 0;
  // The status is chosen before the count goes up: at 5 a wrong password still gets kRefused and
  // raises the counter to 6, and the next one gets 0xFF.
  answer(kCmdUploadPassword, password_error_counter < kPasswordTries ? kRefused : kLocked, packet, channel);
  if (given) ++password_error_counter;
}

void upload_size_frame(const unsigned char* frame, int, int channel) {
  if (!upload_password_check) return;
  switch (channel) {
    case kChanSerial: upload_packet_size = 1024; break;
    case kChanUdp: upload_packet_size = 4200; break;
    case kChanUsb: upload_packet_size = protocol_version_id == 1 ? 120 : 4096; break;
    default: break;  // the FIFO keeps the previous packet size
  }
  file_current_package_size = upload_packet_size;
  // The data packets, rounded up, plus three numbers that carry no data: 0, 1 and the last. 10000
  // bytes at 1024 each need 10 data packets, so the count is 13, with data in 2 to 11 and the sum
  // in 12.
  upload_packets = static_cast<int>((uint64_t{upload_size} + upload_packet_size - 1) / upload_packet_size) + 3;
  file_total_packages = upload_packets;
  unsigned char a[14] = {kLinkStart0, kLinkStart1, 0, 14, kCmdUploadSize};
  a[5] = frame[5];
  a[6] = frame[6];
  put_u32_be(a + 7, upload_size);
  put_u16_be(a + 11, static_cast<uint16_t>(upload_packets));
  send_package(a, sizeof a, channel);
}

void upload_data_frame(const unsigned char* frame, int len, int channel) {
  // A count below 3 means that no 0x14 has set it.
  if (!upload_password_check || len < 7 || upload_packets < 3) return;
  const int n = get_u16_be(frame + 5);
  // The last number asks for the byte sum, which the peer can compare with what it received. The
  // upload then closes itself and frees the buffers, so this number cannot be asked for twice.
  if (n == upload_packets - 1) {
    uint32_t sum = 0;
    const unsigned char* p = FileBuf_GetBuf();
    for (uint32_t i = 0; p != nullptr && i < upload_size; ++i) sum += p[i];
    unsigned char a[12] = {kLinkStart0, kLinkStart1, 0, 12, kCmdUploadEnd};
    put_u16_be(a + 5, static_cast<uint16_t>(n));
    put_u32_be(a + 7, sum);
    send_package(a, sizeof a, channel);
    std::printf("up load terminated\n");
    upload_password_check = 0;
    free_transfer_buffers();
    std::printf("buff free\n");
  } else if (n >= 2 && n <= upload_packets - 2) {
    // Numbers start at 2, so packet 2 reads from offset 0. In the example of 10000 bytes, packet
    // 11 starts at 9216 and carries the last 784. The offset depends on the number alone, so
    // packets can be requested again and in any order.
    const uint64_t from = uint64_t(n - 2) * upload_packet_size;
    // upload_packets dates from the last 0x14, while a later 0x13 may have loaded a smaller file.
    // Without this return the subtraction below would wrap and the copy would run past the
    // content.
    if (from > upload_size) return;
    size_t k = static_cast<size_t>(std::min<uint64_t>(upload_packet_size, upload_size - from));
    if (k < static_cast<size_t>(upload_packet_size)) std::printf("last package len=%zu\n", k);
    std::vector<unsigned char> a(k + 8);
    a[0] = kLinkStart0;
    a[1] = kLinkStart1;
    put_u16_be(a.data() + 2, static_cast<uint16_t>(k + 8));
    a[4] = kCmdUploadData;
    put_u16_be(a.data() + 5, static_cast<uint16_t>(n));
    if (k > 0) std::memcpy(a.data() + 7, FileBuf_GetBuf() + from, k);
    send_sliced(a.data(), static_cast<int>(a.size()), channel, kUploadSlicePauseUs);
  } else {
    return;
  }
  bar(static_cast<int>(int64_t{n} * 100 / upload_packets));
}

}  // namespace

// ------------------------------------------------------------------ FileBuf

bool FileBuf_Alloc(size_t size) {
  // A block that is large enough is reused as it is, with its old bytes still in it.
  if (file_buf != nullptr && size <= file_buf_size) {
    file_buf_recorded = std::max(file_buf_recorded, size);
    return true;
  }
  // The new block is obtained before the old one is freed, so a failure leaves the old one usable.
  // Nothing is copied over: callers fill the buffer afterwards.
  auto* p = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (p == nullptr) return false;
  std::free(file_buf);
  file_buf = p;
  file_buf_size = file_buf_recorded = size;
  return true;
}

unsigned char* FileBuf_GetBuf() {
  // After a free the block comes back at its recorded size, but its content is undefined until
  // someone writes it.
  if (file_buf == nullptr && file_buf_recorded > 0) {
    file_buf = static_cast<unsigned char*>(std::malloc(file_buf_recorded));
    if (file_buf != nullptr) file_buf_size = file_buf_recorded;
  }
  return file_buf;
}

void FileBuf_Free() {
  std::free(file_buf);
  file_buf = nullptr;
  file_buf_size = 0;
}

uint32_t image_word_sum(const unsigned char* data, size_t n) {
  uint32_t sum = 0;
  // A short tail is padded in w, so the read stays within n: the bytes 1, 0, 0, 0, 2 give the
  // words 1 and 2 and the sum 3. The sum wraps modulo 2^32.
  for (size_t i = 0; i < n; i += 4) {
    unsigned char w[4] = {0, 0, 0, 0};
    std::memcpy(w, data + i, std::min<size_t>(4, n - i));
    sum += vbytes::loadU32Le(w);
  }
  return sum;
}

void get_upload_password() {
  const std::unique_ptr<VHmiFile> f(OpenHmiFile());
  if (!f) return;
  uint32_t table = 0, system = 0, settingsAt = 0;
  unsigned char field[AppendGlobInfo::kUpLdPasWdSize];
  // Follows a chain of offsets: the value at 20 leads to a table, its first entry to the system
  // block, and the value at 16 in there to the settings that hold the field. upload_password is
  // written only after every read has succeeded, and the 64-bit sums keep a large offset from
  // wrapping.
  if (!f->readU32At(20, &table) || !f->readU32At(table, &system) || !f->readU32At(uint64_t{system} + 16, &settingsAt) ||
      !f->readAt(uint64_t{settingsAt} + AppendGlobInfo::kUpLdPasWdOffset, field, sizeof field))
    return;
  std::printf("servo: get 64\n");
  decrypt_hash(upload_password, field);
}

void file_download(const unsigned char* frame, int len, int channel) {
  // Ensures the command byte at 4 and the packet number at 5 and 6, which handlers read before
  // their own length checks.
  if (len < 7) return;
  switch (frame[4]) {
    case kCmdDownloadStart: return download_start(frame, len, channel);
    case kCmdDownloadData: return download_data(frame, len, channel);
    case kCmdDownloadEnd: return download_end(frame, len, channel);
    default: return;
  }
}

void file_upload(const unsigned char* frame, int len, int channel) {
  if (len < 7) return;
  switch (frame[4]) {
    case kCmdUploadSelect: return upload_select(frame, len, channel);
    case kCmdUploadPassword: return upload_password_frame(frame, len, channel);
    case kCmdUploadSize: return upload_size_frame(frame, len, channel);
    case kCmdUploadData: return upload_data_frame(frame, len, channel);
    default: return;
  }
}

void free_transfer_buffers() {
  // Closes both directions before the memory goes, so later data frames are ignored instead of
  // using freed buffers. The recorded FileBuf size survives.
  download_active = false;
  download_path.clear();
  upload_password_check = 0;
  release_temp();
  FileBuf_Free();
}

void install_file_commands() {
  // Either handler serves several codes and tells them apart by frame byte 4, so a code added here
  // also needs a case there.
  for (int c : {kCmdDownloadStart, kCmdDownloadData, kCmdDownloadEnd}) set_link_command(c, file_download);
  for (int c : {kCmdUploadSelect, kCmdUploadPassword, kCmdUploadSize, kCmdUploadData}) set_link_command(c, file_upload);
}

void reset_transfer() {
  free_transfer_buffers();
  // Must follow the free: with the record at 0, FileBuf_GetBuf returns null again instead of
  // allocating.
  file_buf_recorded = 0;
  std::memset(up_down_load_filename, 0, sizeof up_down_load_filename);
  file_size = 0;
  file_total_packages = 0;
  file_buffer_index = 0;
  last_package_number = -1;
  download_status = 0;
  file_current_package_size = 0;
  std::memset(upload_password, 0, sizeof upload_password);
  upload_path.clear();
  upload_size = 0;
  upload_packets = 0;
  upload_packet_size = kFifoDefaultPacket;
}

}  // namespace servo
