/*
 * Creates the shared segment and its semaphore, gives access to bits and words in it and fills its
 * info area from a project file. The segment must exist first: until then the accessors do nothing
 * or return 0. init_shared_info_area follows offsets through the file to the port number and link
 * records, may replace link settings with those kept in SRAM, and stores the result while holding
 * the semaphore. On the way it also switches the serial mode lines and the loop's speed. A missing
 * or damaged file leads to default contents.
 */
#include "servo/shm.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/dev/VModelTables.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSysRegs.h"
#include "servo/ee.h"
#include "servo/serial.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"

namespace servo {

int shmid = -1;
int semid = -1;
unsigned char* shmbuff = nullptr;
void (*info_area_held_hook)() = nullptr;

namespace {

constexpr int kIpcMode = 0600;
sembuf mysembuf{};

// False without a segment, which is how the bit and word routines below become no-ops or return 0.
bool view(shm::View& v) { return shmbuff != nullptr && v.open(shmbuff, build_const::kShmSize); }

int semStep(short op) {
  mysembuf.sem_num = 0;
  mysembuf.sem_op = op;
  // Without SEM_UNDO the kernel gives nothing back when a holder exits; each take needs its own
  // servo_sem_v.
  mysembuf.sem_flg = 0;
  while (semop(semid, &mysembuf, 1) != 0) {
    // A signal only interrupts the wait, so the step is tried again; other errors end it with -1.
    if (errno == EINTR) continue;
    std::perror("semop");
    return -1;
  }
  return 0;
}

}  // namespace

int servo_sem_p_within(int ms) {
  sembuf op{};
  op.sem_num = 0;
  op.sem_op = -1;
  op.sem_flg = 0;
  // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanoseconds below one second.
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  for (;;) {
    if (semtimedop(semid, &op, 1, &left) == 0) return 0;
    if (errno == EINTR) continue;
    // Results are 0 for taken, 1 for time run out and -1 for an error. Only 0 obliges the caller
    // to give the semaphore back.
    if (errno == EAGAIN) return 1;
    // A kernel without timed waits falls back to the plain take, which waits without limit.
    if (errno == ENOSYS) return semStep(-1);
    std::perror("semop");
    return -1;
  }
}

int servo_sem_holder() {
  // Only a value of 0 means taken. GETPID then names the process of the last operation on the
  // semaphore, the one that took it; a free semaphore or an error gives 0.
  if (semctl(semid, 0, GETVAL) != 0) return 0;
  const int pid = semctl(semid, 0, GETPID);
  return pid > 0 ? pid : 0;
}

bool create_shared_memory() {
  const int id = shmget(IPC_PRIVATE, build_const::kShmSize, IPC_CREAT | kIpcMode);
  if (id < 0) {
    std::perror("shmget");
    return false;
  }
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    std::perror("shmat");
    // The segment has been created but cannot be used, so it is removed; shmid and shmbuff are set
    // only after a successful attach.
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  shmid = id;
  shmbuff = static_cast<unsigned char*>(p);
  std::printf("shmid=%d\n", shmid);
  std::fflush(stdout);
  // Cleared before the header is written, as the other order would wipe the header.
  std::memset(shmbuff, 0, build_const::kShmSize);
  shm::writeHeader(shmbuff, build_const::kShmInfoSize);
  return true;
}

int create_semaphore() {
  const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | kIpcMode);
  if (id < 0) {
    std::perror("semget");
    return 0;
  }
  semid = id;
  std::printf("semid=%d\n", semid);
  std::fflush(stdout);
  // A new semaphore starts at 0, which counts as taken; this step raises it to 1 so that the first
  // servo_sem_p can pass.
  if (semStep(1) != 0) return 0;
  return semid;
}

int servo_sem_p() { return semStep(-1); }
int servo_sem_v() { return semStep(1); }

void SetLB(int n) {
  shm::View v;
  if (n >= 0 && view(v)) v.setLbBit(static_cast<uint32_t>(n), true);
}

void ClrLB(int n) {
  shm::View v;
  if (n >= 0 && view(v)) v.setLbBit(static_cast<uint32_t>(n), false);
}

int ReadLB(int n) {
  shm::View v;
  return n >= 0 && view(v) && v.lbBit(static_cast<uint32_t>(n)) ? 1 : 0;
}

void SetLW(int n, int value) {
  shm::View v;
  if (n >= 0 && view(v)) v.setLwWord(static_cast<uint32_t>(n), static_cast<uint16_t>(value));
}

uint32_t Read2LW(int n) {
  shm::View v;
  // Both words must lie inside the area, so the last word alone gives 0. The lower word comes
  // first: 0x5678 followed by 0x1234 reads as 0x12345678.
  if (n < 0 || static_cast<uint32_t>(n) + 1 >= shm::kLwWords || !view(v)) return 0;
  const auto u = static_cast<uint32_t>(n);
  return uint32_t{v.lwWord(u)} | uint32_t{v.lwWord(u + 1)} << 16;
}

namespace {

constexpr uint32_t kStartAreaBytes = 24;
constexpr uint32_t kTableBytes = 20;
constexpr uint32_t kIpSegBytes = 16;
constexpr int kSramFirst = sysreg::kSramLwBase;
constexpr int kSramBytes = 140;
// These offsets are relative to kSramFirst, because the buffer they index is read from that
// address on.
constexpr int kSramChecksum = sysreg::sramByteOf(sysreg::kLwPrjSum) - kSramFirst;
constexpr int kSramUartSwap = sysreg::sramByteOf(sysreg::kLwPortSwap) - kSramFirst;
constexpr int kSramComRecord = sysreg::sramByteOf(sysreg::kLwLinkSetFirst) - kSramFirst;  // + 40 per port
constexpr int kSramComStride = static_cast<int>(VComInfoSRAM::kSlotSize);
constexpr uint8_t kModeSerialLink = 32;
constexpr uint8_t kModeEthernetLink = 85;

VHmiFile* openProject(int source) { return source == 1 ? VHmiFile::open(kSetupProjectFile) : OpenHmiFile(); }

void writeDefaults(const shm::View& v) {
  // Takes the semaphore itself, so it must not be called by code that already holds it: the second
  // take would wait for the first. It is released only if the take succeeded.
  const bool held = servo_sem_p() == 0;
  std::memset(v.info + shm::kInfoRecords, 0, v.recordCapacity() * shm::kRecordBytes);
  shm::writeDefaultInfo(v);
  if (held) servo_sem_v();
}

void setTransceiver(int port, int mode) {
  using Fn = void (*)();
  static const Fn kModes[2][3] = {
      {servo::set_com0_232_mode, servo::set_com0_422_mode, servo::set_com0_485_mode},
      {servo::set_com1_232_mode, servo::set_com1_422_mode, servo::set_com1_485_mode},
  };
  // Other ports and modes are ignored, so callers may pass the bytes of a link record unchecked.
  if ((port == 0 || port == 1) && mode >= 0 && mode <= 2) kModes[port][mode]();
}

bool sramOverrideAllowed(int hardwareId) { return hardwareId != 0xFFFF && keepsLinksInSram(hardwareId); }

// The port's SRAM form over the record: mode, baud, data bits, parity, stop
// bits, bytes 24..25 and the three driver parameters.
void overrideFromSram(unsigned char* rec, const unsigned char* sram, int port) {
  const unsigned char* w = sram + kSramComRecord + kSramComStride * port;
  auto word = [w](int i) { return vbytes::loadU16Le(w + 2 * i); };
  // Two words form a 32-bit value, low word first: a baud rate of 115200 is kept as 0xC200 and 1.
  auto pair = [&word](int i) { return uint32_t{word(i)} | uint32_t{word(i + 1)} << 16; };
  rec[1] = static_cast<uint8_t>(word(0));
  vbytes::storeU32Le(rec + 4, pair(1));
  rec[2] = static_cast<uint8_t>(word(3));
  rec[3] = static_cast<uint8_t>(word(4));
  rec[8] = static_cast<uint8_t>(word(5));
  vbytes::storeU16Le(rec + 24, word(6));
  vbytes::storeU32Le(rec + 12, pair(7));
  vbytes::storeU32Le(rec + 16, pair(9));
  vbytes::storeU32Le(rec + 20, pair(11));
}

void closePcLine() {
  if (pc_com_fd >= 0) close(pc_com_fd);
  pc_com_fd = -1;
}

}  // namespace

void init_shared_info_area(int source) {
  shm::View v;
  if (!view(v)) return;
  std::unique_ptr<VHmiFile> p(openProject(source));
  if (p == nullptr) {
    std::printf("dat file not find!use default instead\n");
    std::fflush(stdout);
    writeDefaults(v);
    return;
  }

  unsigned char start[kStartAreaBytes] = {};
  const size_t want = p->size() < sizeof start ? static_cast<size_t>(p->size()) : sizeof start;
  // A file shorter than the start area leaves startOk false and so ends in the defaults, even
  // though the bytes it has were read.
  const size_t got = p->readAt(0, start, want) ? want : 0;
  const bool startOk = got == sizeof start;
  std::printf("#Servo:size of startarea=%d,read=%d\n", static_cast<int>(sizeof start), static_cast<int>(got));
  bool ok = startOk;
  uint32_t segTable = 0, globeTable = 0, ipSeg = 0, comTable = 0;
  uint16_t port = 0;
  if (ok) {
    // From here each table gives the offset of the next: start area, segment table, globe table,
    // then the IP segment and the link table. One failed read clears ok and the remaining steps
    // are skipped.
    segTable = vbytes::loadU32Le(start + 20);
    std::printf("#Servo:seg table=%x\n", segTable);
    unsigned char t[kTableBytes];
    ok = p->readAt(segTable, t, sizeof t);
    if (ok) {
      globeTable = vbytes::loadU32Le(t);
      std::printf("#Servo:globe_data_sub_table=%x\n", globeTable);
      ok = p->readAt(globeTable, t, sizeof t);
    }
    if (ok) {
      ipSeg = vbytes::loadU32Le(t);
      comTable = vbytes::loadU32Le(t + 4);
      std::printf("#Servo: ip_seg=%x\n", ipSeg);
      unsigned char ip[kIpSegBytes];
      ok = p->readAt(ipSeg, ip, sizeof ip);
      if (ok) {
        port = vbytes::loadU16Le(ip + 12);
        std::printf("#Servo: gui port=%x\n", port);
      }
    }
  }

  unsigned char sram[kSramBytes] = {};
  const bool sramOk = read_sram(sram, kSramFirst, kSramBytes) == 1;
  const int hardwareId = vbytes::loadU16Le(eeprom_shadow + kEeModel);
  std::printf("#servo: hardware_id=%d\n", hardwareId);
  const uint32_t sramChecksum = vbytes::loadU32Le(sram + kSramChecksum);
  const uint32_t fileChecksum = vbytes::loadU32Le(start + 16);
  std::printf("#Servo: checksum in sram = %x,in hmi=%x\n", sramChecksum, fileChecksum);
  // SRAM settings count only if they could be read, the model keeps them there and they belong to
  // this project by checksum. The setup project, source 1, is exempt from the checksum.
  const bool fromSram = sramOk && sramOverrideAllowed(hardwareId) && (source == 1 || sramChecksum == fileChecksum);

  uint32_t countWord = 0;
  // The count is read before the semaphore is taken, so the damaged-file path can still call
  // writeDefaults.
  if (ok) ok = p->readU32At(comTable, &countWord);
  if (!ok) {
    std::printf("#Servo: project file damaged!use default instead\n");
    writeDefaults(v);
    return;
  }
  const uint32_t count = countWord & 0xFFFF;
  // Held until the end of the routine. If the take fails, the area is filled all the same and
  // nothing is given back.
  const bool held = servo_sem_p() == 0;

  const uint32_t capacity = v.recordCapacity();
  std::memset(v.info + shm::kInfoRecords, 0, capacity * shm::kRecordBytes);
  uint32_t passed = 0, refused = 0, serial = 0;
  struct Pair {
    uint8_t port, mode;
  };
  std::vector<Pair> handed;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    unsigned char rec[shm::kRecordBytes];
    // The pointers follow the 4-byte count, so record 2 has its pointer at comTable + 12. The sum
    // is made in 64 bits and cannot wrap round to a valid offset.
    if (!p->readU32At(uint64_t{comTable} + 4 + 4 * uint64_t{i}, &at)) {
      std::printf("#Servo: com info %u outside the file, %u records kept\n", i, passed);
      break;
    }
    std::printf("#Servo: com info pointer=%x\n", at);
    if (!p->readAt(at, rec, sizeof rec)) {
      std::printf("#Servo: com info %u outside the file, %u records kept\n", i, passed);
      break;
    }
    // Counted from the file's mode, before SRAM settings may replace it.
    if (rec[1] < 4) ++serial;
    if (rec[1] == kModeSerialLink) {
      // This kind of record is not stored in the area; with byte 9 zero it switches the loop to
      // its busy pace.
      if (rec[9] == 0) {
        loop_usleep_time = kBusyUsleep;
        IsSerialCom = 1;
      }
    } else if (passed >= capacity) {
      ++refused;
    } else {
      const int portIndex = rec[0];
      // Only ports 0 and 1 have SRAM settings, and an Ethernet record keeps the file's. The
      // replacement comes before the copy and the line switching, so both use the SRAM mode.
      if (fromSram && portIndex <= 1 && rec[1] != kModeEthernetLink) {
        std::printf("#Servo: load comminfo from sram!\n");
        overrideFromSram(rec, sram, portIndex);
      }
      std::memcpy(v.record(passed++), rec, sizeof rec);
      setTransceiver(portIndex, rec[1]);
      // A record that uses port 2 in mode 0 closes the PC line, unless its bytes 10 and 11 are
      // 0xFFFF.
      if (portIndex == 2 && rec[1] == 0 && vbytes::loadU16Le(rec + 10) != 0xFFFF) closePcLine();
      std::printf("working_mode:%d, baud:%d\n", rec[1], static_cast<int>(vbytes::loadU32Le(rec + 4)));
    }
    // Includes records that were not stored, so positions in this list follow the file and not the
    // info area.
    handed.push_back(Pair{rec[0], rec[1]});
  }
  if (refused) std::printf("#Servo: %u com infos refused, the info area holds %u\n", refused, capacity);

  if (sramOk && vbytes::loadU16Le(sram + kSramUartSwap) == 1) {
    // With the ports swapped, COM0 gets the mode of the second record and COM1 that of the first,
    // replacing what the loop above set.
    if (handed.size() > 1) setTransceiver(0, handed[1].mode);
    if (!handed.empty()) setTransceiver(1, handed[0].mode);
  }
  p.reset();
  if (serial >= 4) {
    // Runs only with four or more records of modes 0 to 3; records of ports other than 3 and 5 are
    // turned down by XR_SetupCommMode.
    for (const Pair& h : handed) servo::XR_SetupCommMode(h.port, h.mode);
  }

  vbytes::storeU16Le(v.info + shm::kInfoPort, port);
  // Counts the stored records only; refused ones and serial-link records are left out.
  vbytes::storeU16Le(v.info + shm::kInfoCount, static_cast<uint16_t>(passed));
  // Called after the area is complete but before the release, so the hook sees it while other
  // users of the semaphore still wait.
  if (info_area_held_hook) info_area_held_hook();
  std::printf("#Servo: release semop\n");
  std::fflush(stdout);
  if (held) servo_sem_v();
}

}  // namespace servo
