// Register, driver, file-list, recipe, network, version, display, clock and
// delete commands of the PC link.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VSettings.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSysRegs.h"
#include "servo/ee.h"
#include "servo/linkcmds.h"
#include "servo/linkfile.h"
#include "servo/loadhelpers.h"
#include "servo/pclink.h"
#include "servo/serial.h"
#include "servo/shm.h"
#include "servo/sram.h"
#include "servo/state.h"

namespace servo {

namespace {

// Requests and answers share one layout: two start bytes, a big-endian length, the command at [4],
// the payload from [5], and one closing sum byte. The minimum lengths below therefore count kHead,
// the payload read, and 1 for the sum.
constexpr int kHead = kLinkHeadBytes;
constexpr int kRecipeBase = 1024;      // recipe words start at this SRAM byte
constexpr int kRecipeAnswerHead = 10;  // head, status, address
// The largest recipe read whose answer fits a receive buffer.
constexpr int kRecipeReadMost = kLinkBufBytes - kRecipeAnswerHead - 1;  // 4199
constexpr int kRecipePauseUs = 20;
constexpr int kEeSramSize = kEeHwInfo + 16;
constexpr int kEeDisplayWord = kEeDisplay + 26;
constexpr int kEeDisplayBytes = 28;
constexpr int kEeVersionBytes = 20;
constexpr int kEeNetBytes = EE_COMM_INFO::kSize;
constexpr int kModeSerialLink = 32;
constexpr int kListDefaultMost = 1024;
// The 8 bytes taken off are the head, the two-byte count and the sum. With a buffer of 4210 bytes
// this gives (4210 - 8) / 2 = 2101 numbers.
constexpr int kListMost = (kLinkBufBytes - 8) / 2;  // numbers one answer holds
constexpr int kDriverAnswerBytes = 23;
constexpr int kDriverNumberMost = 255;

void answer(int command, int status, int channel) { cmd_standard_answer(command, status, channel); }

// A buffer for an answer of len bytes with its head filled.
std::vector<unsigned char> answer_frame(int command, int len) {
  // len is the size of the whole frame with its closing byte. Everything starts as 0, so fields a
  // handler leaves out go on the line as zeros.
  std::vector<unsigned char> a(static_cast<size_t>(len), 0);
  a[0] = kLinkStart0;
  a[1] = kLinkStart1;
  put_u16_be(a.data() + 2, static_cast<uint16_t>(len));
  a[4] = static_cast<unsigned char>(command);
  return a;
}

void send(std::vector<unsigned char>& a, int channel) { send_package(a.data(), static_cast<int>(a.size()), channel); }

// False when the segment is not attached or the view refuses it; both link record handlers then
// answer status 0.
bool segment_view(shm::View& v) { return shmbuff != nullptr && v.open(shmbuff, build_const::kShmSize); }

// Runs the switch routine for one port and mode. Only ports 0 and 1 have entries, and any other
// pair, such as port 2 or mode 32, is passed over silently.
void set_transceiver(int port, int mode) {
  using Fn = void (*)();
  static const Fn kModes[2][3] = {
      {set_com0_232_mode, set_com0_422_mode, set_com0_485_mode},
      {set_com1_232_mode, set_com1_422_mode, set_com1_485_mode},
  };
  if ((port == 0 || port == 1) && mode >= 0 && mode <= 2) kModes[port][mode]();
}

// Read from the EEPROM shadow at each call rather than cached, so the recipe limits follow the
// shadow's current value.
uint32_t sram_size() { return vbytes::loadU32Le(eeprom_shadow + kEeSramSize); }

// ------------------------------------------------------------ link records

// 0x04: port, n, n records; packed as the info-area fill packs them.
void cmd_set_comm_info(const unsigned char* f, int len, int channel) {
  if (len < kHead + 4) return answer(0x04, 0, channel);
  const int n = f[7];
  // n comes from the frame, so the length has to cover all n records plus the sum before any
  // record is read. Bytes beyond that are tolerated.
  if (len < kHead + 3 + static_cast<int>(shm::kRecordBytes) * n + 1) return answer(0x04, 0, channel);
  shm::View v;
  if (!segment_view(v)) return answer(0x04, 0, channel);
  const unsigned char* recs = f + 8;
  uint32_t kept = 0;
  // The records that will be kept are counted first, so a set too large for the info area is
  // refused before the state, the segment or a transceiver has changed.
  for (int i = 0; i < n; ++i) {
    if (recs[shm::kRecordBytes * i + 1] != kModeSerialLink) ++kept;
  }
  if (kept > v.recordCapacity()) {
    std::printf("servo: %u link records, the info area holds %u\n", kept, v.recordCapacity());
    return answer(0x04, 0, channel);
  }
  main_status = kStateRun;
  // Remembers whether the semaphore was really taken; the release below depends on it, which keeps
  // take and release balanced.
  const bool held = servo_sem_p() == 0;
  vbytes::storeU16Le(v.info + shm::kInfoPort, get_u16_be(f + 5));
  // The whole record area is cleared, not just the slots about to be filled, so a shorter list
  // leaves no record of the previous one behind.
  std::memset(v.info + shm::kInfoRecords, 0, v.recordCapacity() * shm::kRecordBytes);
  uint32_t slot = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char* rec = recs + shm::kRecordBytes * i;
    // A skipped record does not advance slot, so the stored list has no gaps. Of three records
    // with mode 32 in the middle, the first and third land in slots 0 and 1 and the count becomes
    // 2.
    if (rec[1] == kModeSerialLink) continue;
    std::memcpy(v.record(slot++), rec, shm::kRecordBytes);
    set_transceiver(rec[0], rec[1]);
  }
  vbytes::storeU16Le(v.info + shm::kInfoCount, static_cast<uint16_t>(slot));
  if (held) servo_sem_v();
  std::printf("set simulation parameter ports=%u\n", slot);
  answer(0x04, 1, channel);
}

// 0x09: port, count and the records of the info area.
void cmd_get_comm_info(const unsigned char*, int, int channel) {
  shm::View v;
  if (!segment_view(v)) return answer(0x09, 0, channel);
  // The count and the records are copied under the same semaphore that the set command takes, so
  // that both belong to one list.
  const bool held = servo_sem_p() == 0;
  uint32_t n = v.recordCount();
  // The stored count is cut to what the area can hold and then to 255, because the answer carries
  // it in a single byte.
  if (n > v.recordCapacity()) n = v.recordCapacity();
  if (n > 0xFF) n = 0xFF;
  // The 10 extra bytes are five of head, the status, two for the port, the count and the sum.
  std::vector<unsigned char> a = answer_frame(0x09, static_cast<int>(shm::kRecordBytes * n + 10));
  a[5] = 1;
  put_u16_be(a.data() + 6, v.port());
  a[8] = static_cast<unsigned char>(n);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(a.data() + 9 + shm::kRecordBytes * i, v.record(i), shm::kRecordBytes);
  // Released before sending, so a slow line does not keep other users of the segment waiting.
  if (held) servo_sem_v();
  send(a, channel);
}

// ------------------------------------------------------------------ drivers

void put_driver_word(unsigned char* p, uint32_t word) {
  // Low half first, each half big-endian: 0x11223344 goes out as 33 44 11 22.
  put_u16_be(p, static_cast<uint16_t>(word));
  put_u16_be(p + 2, static_cast<uint16_t>(word >> 16));
}

// Builds the fixed 23-byte answer shared by the driver queries. A null name skips the lookup and
// leaves its four bytes at 0, while the status stays 1.
void driver_answer(int command, const char* port0, const char* port1, int channel) {
  std::vector<unsigned char> a = answer_frame(command, kDriverAnswerBytes);
  a[5] = 1;
  if (port0) put_driver_word(a.data() + 6, GetPlcDrvInf(port0));
  if (port1) put_driver_word(a.data() + 10, GetPlcDrvInf(port1));
  send(a, channel);
}

void cmd_get_drv0_info(const unsigned char*, int, int channel) {
  driver_answer(0x05, "./drv_p0.so", "./drv_p1.so", channel);
}

void cmd_get_drv1_info(const unsigned char*, int, int channel) {
  driver_answer(0x06, "./sim_drv_p0.so", "./sim_drv_p1.so", channel);
}

// 0x0C, 0x0D: one numbered plug-in; numbers above 255 name none.
void numbered_driver(const unsigned char* f, int len, int channel, const char* prefix) {
  // The command is echoed from the frame because 0x0C and 0x0D both come through here and differ
  // only in the file prefix.
  const int command = f[4];
  if (len < kHead + 3) return answer(command, 0, channel);
  const int n = get_u16_be(f + 5);
  // A number out of range is not an error to the PC: the answer has status 1 and two zero words.
  if (n > kDriverNumberMost) return driver_answer(command, nullptr, nullptr, channel);
  // Prefix "drv_p" and number 7 give "./drv_p7.so".
  const std::string name = "./" + std::string(prefix) + std::to_string(n) + ".so";
  driver_answer(command, name.c_str(), nullptr, channel);
}

void cmd_get_drvx_info(const unsigned char* f, int len, int channel) { numbered_driver(f, len, channel, "drv_p"); }

void cmd_get_simdrvx_info(const unsigned char* f, int len, int channel) {
  numbered_driver(f, len, channel, "sim_drv_p");
}

void cmd_get_lpt_info(const unsigned char*, int, int channel) {
  std::vector<unsigned char> a = answer_frame(0x08, 23);
  a[5] = 1;
  put_u16_be(a.data() + 6, 1);
  put_u16_be(a.data() + 8, 2);
  send(a, channel);
}

// --------------------------------------------------------------- file lists

// The number after the prefix up to the first '.', every character taken as
// a digit (16 bits).
uint16_t list_number(const char* rest) {
  // Each step is cut to 16 bits, so "12.bin" gives 12 while "70000" comes out as 4464. An empty
  // rest gives 0.
  uint16_t v = 0;
  for (; *rest && *rest != '.'; ++rest) v = static_cast<uint16_t>(v * 10 + (*rest - '0'));
  return v;
}

void list_files(const unsigned char* f, int len, int channel, const char* prefix) {
  const int command = f[4];
  int lowest = 0, most = kListDefaultMost;
  // The start number and the limit are optional. Both are there from 10 bytes on: five of head,
  // two words and the sum. A shorter request lists from 0 with the default limit.
  if (len > 9) {
    lowest = get_u16_be(f + 5);
    most = get_u16_be(f + 7);
  }
  // The limit may come from the PC as anything up to 65535; without this cut the answer could
  // outgrow a link buffer.
  if (most > kListMost) most = kListMost;
  std::vector<uint16_t> numbers;
  const size_t n = std::strlen(prefix);
  if (DIR* d = opendir(".")) {
    // The limit counts accepted numbers, not directory entries, and a limit of 0 reads nothing.
    // Numbers keep the order of readdir, which is not sorted.
    while (static_cast<int>(numbers.size()) < most) {
      const dirent* e = readdir(d);
      if (e == nullptr) break;
      if (std::strncmp(e->d_name, prefix, n) != 0) continue;
      const uint16_t number = list_number(e->d_name + n);
      if (number >= lowest) numbers.push_back(number);
    }
    closedir(d);
  }
  const int k = static_cast<int>(numbers.size());
  // Seven bytes precede the numbers and the sum follows, so three numbers make 14 bytes. A
  // directory that cannot be opened gives a valid answer with count 0.
  std::vector<unsigned char> a = answer_frame(command, 2 * k + 8);
  put_u16_be(a.data() + 5, static_cast<uint16_t>(k));
  for (int i = 0; i < k; ++i) put_u16_be(a.data() + 7 + 2 * i, numbers[static_cast<size_t>(i)]);
  send(a, channel);
}

void cmd_list_macros(const unsigned char* f, int len, int channel) { list_files(f, len, channel, "macro_"); }
void cmd_list_fonts(const unsigned char* f, int len, int channel) { list_files(f, len, channel, "font_"); }

void cmd_get_file_size(const unsigned char* f, int len, int channel) {
  if (len < kHead + 2) return answer(0x1A, 0, channel);
  const char* p = reinterpret_cast<const char*>(f + kHead);
  // The name ends at its first 0 or, when it has none, just before the sum byte, so the sum never
  // becomes part of the name.
  const std::string name(p, strnlen(p, static_cast<size_t>(len - kHead - 1)));
  const std::string path = link_file_path(name);
  uint32_t size = 0;
  struct stat st {};
  // A refused name, a missing file and anything but a regular file all leave size at 0. Sizes
  // beyond 32 bits are reported as 0xFFFFFFFF.
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  std::vector<unsigned char> a = answer_frame(0x1A, 22);
  // This answer has no status byte; the size stands directly at [5..8], so the PC cannot tell an
  // empty file from a missing one.
  put_u32_be(a.data() + 5, size);
  send(a, channel);
}

// ----------------------------------------------------------------- network

// The address octets to LW10030..10033 (the last octet first) and the
// PC-link port to LW10034.
void net_system_words() {
  // The little-endian load puts the last stored octet in the top byte. Stored bytes 192, 168, 1,
  // 10 become the words 10, 1, 168, 192.
  const uint32_t ip = vbytes::loadU32Le(eeprom_shadow + kEeSystemIp);
  unsigned char w[8];
  for (int i = 0; i < 4; ++i) vbytes::storeU16Le(w + 2 * i, static_cast<uint16_t>((ip >> (24 - 8 * i)) & 0xFF));
  write_sram(w, sysreg::sramByteOf(sysreg::kLwSramIp), sizeof w);
  unsigned char port[2];
  // The record already keeps the port little-endian, the order used for the words above, so its
  // two bytes are copied unconverted.
  std::memcpy(port, eeprom_shadow + kEeCom + EE_COMM_INFO::kServoPort, 2);
  write_sram(port, sysreg::sramByteOf(sysreg::kLwServoPort), sizeof port);
}

void cmd_set_net(const unsigned char* f, int len, int channel) {
  if (len < kHead + 2) return answer(0x20, 0, channel);
  unsigned char rec[kEeNetBytes];
  // The handler patches a copy of the full record and stores that, so the fields a selector does
  // not name keep their values.
  std::memcpy(rec, eeprom_shadow + kEeCom, sizeof rec);
  switch (f[5]) {
    case 1:
      // Selectors 1 and 2 read up to [11], which with the sum makes 13 bytes; selector 3 stops at
      // [9] and needs 11.
      if (len < 13) return answer(0x20, 0, channel);
      std::memcpy(rec + EE_COMM_INFO::kIp, f + 6, 4);
      vbytes::storeU16Le(rec + EE_COMM_INFO::kServoPort, get_u16_be(f + 10));
      break;
    case 2:
      if (len < 13) return answer(0x20, 0, channel);
      std::memcpy(rec, f + 6, 6);
      break;
    case 3:
      if (len < 11) return answer(0x20, 0, channel);
      std::memcpy(rec + EE_COMM_INFO::kNetmask, f + 6, 4);
      break;
    default: return answer(0x20, 0, channel);
  }
  const int stored = ee_change_record(kEeCom, rec, sizeof rec);
  // Called after the record change because it takes its values from the shadow, not from rec. It
  // runs whatever status the store returned.
  net_system_words();
  answer(0x20, stored, channel);
}

void cmd_get_net(const unsigned char* f, int len, int channel) {
  if (len < kHead + 2) return answer(0x21, 0, channel);
  std::vector<unsigned char> a = answer_frame(0x21, 13);
  a[5] = 1;
  const unsigned char* rec = eeprom_shadow + kEeCom;
  switch (f[5]) {
    case 1:
      std::memcpy(a.data() + 6, rec + EE_COMM_INFO::kIp, 4);
      put_u16_be(a.data() + 10, vbytes::loadU16Le(rec + EE_COMM_INFO::kServoPort));
      break;
    case 2: std::memcpy(a.data() + 6, rec, 6); break;
    case 3: std::memcpy(a.data() + 6, rec + EE_COMM_INFO::kNetmask, 4); break;
    // Unlike the set command, an unknown selector here still gets status 1, with the data bytes
    // left at 0.
    default: break;
  }
  send(a, channel);
}

// ----------------------------------------------------------------- recipes

// The bar at address * 100 / S (0 while S is 0).
void recipe_bar(uint32_t address, uint32_t s) {
  // The product is formed in 64 bits since address * 100 can pass 32 bits. Address 50000 of 200000
  // bytes gives 25; an address past the end is held at 100.
  const uint64_t p = s ? uint64_t{address} * 100 / s : 0;
  DrawLoadPrjBar(p > 100 ? 100 : static_cast<int>(p));
}

// address + n + 1024 within the SRAM of s bytes (64-bit sum, no wrap).
bool recipe_fits(uint32_t address, uint64_t n, uint32_t s) { return uint64_t{address} + n + kRecipeBase <= s; }

void cmd_read_recipe(const unsigned char* f, int len, int channel) {
  if (len < kHead + 7) return answer(0x25, 0, channel);
  const uint32_t address = get_u32_be(f + 5);
  const int n = get_u16_be(f + 9);
  const uint32_t s = sram_size();
  recipe_bar(address, s);
  // With s = 131072, address 130000 and n = 100, the sum is 130000 + 100 + 1024 = 131124, so the
  // read is refused. Status 0xF0 marks a range error, as opposed to 0 for a short frame or a
  // failed read.
  if (!recipe_fits(address, static_cast<uint64_t>(n), s) || n > kRecipeReadMost) {
    std::printf("addr overflow addr=%x\n", address);
    return answer(0x25, 0xF0, channel);
  }
  std::vector<unsigned char> a = answer_frame(0x25, n + kRecipeAnswerHead + 1);
  a[5] = 1;
  put_u32_be(a.data() + 6, address);
  const uint64_t at = uint64_t{address} + kRecipeBase;
  // read_sram takes an int offset, so a larger one is turned away before the cast could make it
  // negative.
  if (at > 0x7FFFFFFF || read_sram(a.data() + kRecipeAnswerHead, static_cast<int>(at), n) != 1)
    return answer(0x25, 0, channel);
  send_sliced(a.data(), static_cast<int>(a.size()), channel, kRecipePauseUs);
}

void cmd_write_recipe(const unsigned char* f, int len, int channel) {
  if (len < kHead + 5) return answer(0x26, 0, channel);
  const uint32_t address = get_u32_be(f + 5);
  // The data is what remains after five head bytes, four address bytes and the sum. A 10-byte
  // frame thus carries no data and n is 0, never negative.
  const int n = len - 10;
  const uint32_t s = sram_size();
  recipe_bar(address, s);
  if (!recipe_fits(address, static_cast<uint64_t>(n), s)) {
    std::printf("addr overflow addr=%x\n", address);
    return answer(0x26, 0xF0, channel);
  }
  const uint64_t at = uint64_t{address} + kRecipeBase;
  // The range test comes first, so the cast and the write happen only for an offset that fits an
  // int.
  const int ok = at <= 0x7FFFFFFF && write_sram(f + 9, static_cast<int>(at), n) == 1;
  answer(0x26, ok ? 1 : 0, channel);
}

void cmd_get_recipe_size(const unsigned char*, int, int channel) {
  const uint32_t s = sram_size();
  std::vector<unsigned char> a = answer_frame(0x28, 11);
  a[5] = 1;
  // Reports the part a recipe address can reach, so 131072 bytes of SRAM are announced as 130048.
  // The comparison keeps the unsigned subtraction from wrapping when s is smaller than the base.
  put_u32_be(a.data() + 6, s > kRecipeBase ? s - kRecipeBase : 0);
  send(a, channel);
}

// ------------------------------------------------------ versions, display

void cmd_set_version(const unsigned char* f, int len, int channel) {
  if (len < kHead + 6) return answer(0x27, 0, channel);
  const int item = f[5];
  // Stays 0 for an item outside 1 to 5, so such a request is answered with status 0 and stores
  // nothing.
  int stored = 0;
  if (item == 1 || item == 2) {
    unsigned char rec[kEeDisplayBytes];
    std::memcpy(rec, eeprom_shadow + kEeDisplay, sizeof rec);
    vbytes::storeU32Le(rec + (item == 1 ? 8 : 12), get_u32_be(f + 6));
    stored = ee_change_record(kEeDisplay, rec, sizeof rec);
  } else if (item >= 3 && item <= 5) {
    // Items 3 to 5 use only the low half of the four-byte value at [6..9]. Item 5 must also pass
    // both servo version checks before anything is stored.
    const int v = get_u16_be(f + 8);
    if (item == 5 && (!CheckServoVerZone(v) || !CheckServoVersion(v))) return answer(0x27, 0, channel);
    unsigned char rec[kEeVersionBytes];
    std::memcpy(rec, eeprom_shadow + kEeVersion, sizeof rec);
    // Items 3, 4 and 5 go to offsets 4, 6 and 8 of the record.
    vbytes::storeU16Le(rec + 4 + 2 * (item - 3), static_cast<uint16_t>(v));
    stored = ee_change_record(kEeVersion, rec, sizeof rec);
  }
  answer(0x27, stored, channel);
}

void cmd_set_display(const unsigned char* f, int len, int channel) {
  if (len < kHead + 2) return answer(0x29, 0, channel);
  const int value = f[5];
  std::printf("disp=%d\n", value);
  int stored = 1;
  // The record is rewritten only if the word differs; repeating the current value costs no EEPROM
  // change and still answers 1.
  if (vbytes::loadU16Le(eeprom_shadow + kEeDisplayWord) != value) {
    unsigned char rec[kEeDisplayBytes];
    std::memcpy(rec, eeprom_shadow + kEeDisplay, sizeof rec);
    vbytes::storeU16Le(rec + 26, static_cast<uint16_t>(value));
    stored = ee_change_record(kEeDisplay, rec, sizeof rec);
  }
  answer(0x29, stored, channel);
}

void cmd_clr_log(const unsigned char* f, int len, int channel) {
  if (len < kHead + 3) return answer(0x2E, 0, channel);
  // This only places the request word in the register; status 1 means it was placed, not that the
  // log has been cleared.
  SetLW(sysreg::kLwHistClearReq, get_u16_be(f + 5));
  answer(0x2E, 1, channel);
}

// ------------------------------------------------------------------ delete

// The tag at [offset..offset + 4], ahead of the sum byte.
bool tagged(const unsigned char* f, int len, int offset) {
  return len >= offset + settings::kLinkTagLen + 1 && link_tag_ok(f, len, offset);
}

void delete_prefix(const unsigned char* f, int len, int channel, const char* prefix) {
  const int command = f[4];
  if (!tagged(f, len, 6)) return answer(command, 0, channel);
  // Three results reach the PC: 0 for a wrong tag, 0xFF when DelFiles returns nonzero, and 1
  // otherwise.
  answer(command, DelFiles(prefix) ? 0xFF : 1, channel);
}

void cmd_del_macros(const unsigned char* f, int len, int channel) { delete_prefix(f, len, channel, "macro_"); }
void cmd_del_fonts(const unsigned char* f, int len, int channel) { delete_prefix(f, len, channel, "font_"); }

void cmd_del_drivers(const unsigned char* f, int len, int channel) {
  // The tag sits two bytes later than in the other delete commands because the driver number
  // occupies [5..6].
  if (!tagged(f, len, 8)) return answer(0x2B, 0, channel);
  answer(0x2B, DelXPlcFiles(get_u16_be(f + 5)) ? 0xFF : 1, channel);
}

// ------------------------------------------------------------------- clock

// The date as given, when it is one (no normalising of a 31st of April).
bool panel_time_of(int year, int month, int day, int hour, int minute, int second, time_t* t) {
  // There is no upper limit on the day here; the comparison at the end catches a day the month
  // does not have.
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
    return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Copied before the conversion, which may rewrite tm, so the comparison uses the fields as they
  // were asked for.
  const std::tm asked = tm;
  *t = board::panelTimeFromTm(tm);
  std::tm back{};
  gmtime_r(t, &back);
  // The 31st of April converts to the 1st of May, so the month differs and the date is refused.
  return back.tm_year == asked.tm_year && back.tm_mon == asked.tm_mon && back.tm_mday == asked.tm_mday;
}

void cmd_set_rtc(const unsigned char* f, int len, int channel) {
  if (len < kHead + 8) return answer(0x30, 0, channel);
  time_t t = 0;
  if (!panel_time_of(get_u16_be(f + 5), f[7], f[8], f[9], f[10], f[11], &t) || board::setPanelTime(t) != 0)
    return answer(0x30, 0, channel);
  // hwclock -w copies the system time to the hardware clock, so it has to follow a successful
  // setPanelTime.
  board::runCommand("hwclock -w");
  answer(0x30, 1, channel);
}

}  // namespace

// Enters the handlers in the link command table; a command number can reach its handler only after
// this has run.
void install_data_commands() {
  set_link_command(0x04, cmd_set_comm_info);
  set_link_command(0x05, cmd_get_drv0_info);
  set_link_command(0x06, cmd_get_drv1_info);
  set_link_command(0x08, cmd_get_lpt_info);
  set_link_command(0x09, cmd_get_comm_info);
  set_link_command(0x0C, cmd_get_drvx_info);
  set_link_command(0x0D, cmd_get_simdrvx_info);
  set_link_command(0x18, cmd_list_macros);
  set_link_command(0x19, cmd_list_fonts);
  set_link_command(0x1A, cmd_get_file_size);
  set_link_command(0x20, cmd_set_net);
  set_link_command(0x21, cmd_get_net);
  set_link_command(0x25, cmd_read_recipe);
  set_link_command(0x26, cmd_write_recipe);
  set_link_command(0x27, cmd_set_version);
  set_link_command(0x28, cmd_get_recipe_size);
  set_link_command(0x29, cmd_set_display);
  set_link_command(0x2A, cmd_del_macros);
  set_link_command(0x2B, cmd_del_drivers);
  set_link_command(0x2E, cmd_clr_log);
  set_link_command(0x2F, cmd_del_fonts);
  set_link_command(0x30, cmd_set_rtc);
}

}  // namespace servo
