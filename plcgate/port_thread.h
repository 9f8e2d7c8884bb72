// Port threads: one per served PLC port. Each loads its port's driver plug-in,
// then loops: up to three one-shot requests, the read areas of changed groups
// rebuilt, one area (or one batch) read and stored in the address cache.
//
// The area list of a port is private to its thread, but it is changed only
// under the cache write lock, since groups point into it (FAT::first_opt).
// Driver calls are made holding neither the cache lock nor `mutex`.
//
// Tests drive a port pass by pass: port_thread_setup, port_thread_load, then
// process_pass / can_process_pass, and port_thread_release at the end.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "core/link/PlcDriverAbi.h"
#include "core/project/VGlobInfo.h"
#include "plcgate/address_cache.h"
#include "plcgate/driver_loader.h"

// The I/O buffer of a port: the longest area and every one-shot block fit it.
inline constexpr int32_t kPortIoBytes = 1024;
inline constexpr int32_t kPortMaxWords = kPortIoBytes / 2;  // W
inline constexpr int32_t kPortMaxBits = kPortIoBytes * 8;   // B
// Items per batch call of drivers 422 and 1002..1006, and of the CAN port.
inline constexpr int kOmronCallItems = 70;
inline constexpr int kCanCallItems = 36;
// Areas of one batch: driver 404's batch, driver 1001's word budget.
inline constexpr int kBatch404Areas = 100;
inline constexpr int kBatch1001Words = 127;
// Items a port builds for one pass at most, so a huge area list cannot exhaust
// the heap. Driver 404 reads the areas beyond its batch one by one; drivers
// 422 and 1002..1006 and the CAN port read them in the next pass
// (port_thread::batch_from).
inline constexpr int kPortBatchItems = 4096;
// CAN: failed batch calls in a row after which the driver is initialised again.
inline constexpr int kCanReinitFailures = 8;
inline constexpr int kCanSlotMax = 5;
inline constexpr int kPortDevices = 7;  // ttyp entries

// The CAN ports' device lock, handed to every CAN driver call.
extern pthread_mutex_t spi_mutex;

// Read limits of a port, after the raising of zeros, the rule of drivers
// 1001..1006 and the clamp to the I/O buffer.
struct port_limits {
  int32_t words = 1;       // W
  int32_t bits = 1;        // B
  uint8_t word_gap = 0;    // g
  uint8_t bit_gap = 0;     // b
  bool bit_items = false;  // batch ports: a bit area is one 32-bit item
};

port_limits port_read_limits(const VComInfo& rec);
// Longest area and largest bridged gap, in elements, for a group's width.
void OPT_limits(const port_limits& lim, uint8_t reg_type, int32_t& longest, int32_t& gap);

// The device of a serial port index (ttyp, or ttyp_change with the serial
// swap, which names indexes 0..3; 4..6 keep their ttyp names); null when the
// index has no device.
const char* port_device_name(unsigned port_index, bool swapped);

struct port_thread {
  port_thread() = default;
  port_thread(const port_thread&) = delete;
  port_thread& operator=(const port_thread&) = delete;

  VComInfo rec{};
  bool can = false;
  port_driver drv;  // keeps the records the plug-in holds on to
  pthread_mutex_t* spi = nullptr;
  port_limits lim;
  OPT head{};  // area list sentinels
  OPT tail{};
  OPT* current = nullptr;  // the area of the pass, or &head
  bool areas_changed = false;
  bool batch_done = false;
  int batch_areas = 0;  // areas of the last registration (404, 1001)
  int batch_items = 0;  // their items
  // 422, 1002..1006 and CAN: index of the first area of the next pass's batch
  // when the last one did not hold every area (0: from the first). An index,
  // since areas are rebuilt between passes.
  int batch_from = 0;
  PLC_BATCH_ITEM* items = nullptr;  // kPortBatchItems
  int can_failures = 0;
  int reads = 0;
  alignas(8) uint8_t io[kPortIoBytes] = {};

  bool empty() const { return head.next == &tail; }
  bool isArea(const OPT* a) const { return a && a != &head && a != &tail; }
};

// Fills the records and limits from rec, links the sentinels and takes the
// batch buffer; prints the thread's opening lines. spi_fd is the CAN port's
// "/dev/spi" descriptor (ignored for serial ports). False when memory is short.
bool port_thread_setup(port_thread& t, const VComInfo& rec, bool can, int32_t spi_fd, bool swapped);
// Loads and starts the plug-in; false when the port cannot run (its reads and
// one-shot requests then end with status 3).
bool port_thread_load(port_thread& t, int plcgate_mode, const driver_slave_side& slave);
// Frees the areas (under the cache write lock, clearing the groups' first
// areas) and the batch buffer, and unloads the plug-in. Tests only.
void port_thread_release(port_thread& t);

// One pass of the serial/Ethernet and of the CAN thread.
void process_pass(port_thread& t);
void can_process_pass(port_thread& t);

// Thread bodies, started detached. process_thread: record is a
// new uint8_t[PLC_LINK_RECORD_SIZE] copy, freed here. can_process_thread: a
// slot from fill_can_slot (the record, then the s32 descriptor), kept.
// Both take the plcgate mode and the slave side from the program's globals.
void* process_thread(void* record);
void* can_process_thread(void* slot);
// The next of kCanSlotMax CAN slots filled with rec and the descriptor; null
// with a console line when all are taken (that port then gets no thread).
uint8_t* fill_can_slot(const VComInfo& rec, int32_t spi_fd);
void reset_can_slots();  // tests

// --- One-shot requests ---
// Takes the port's next pending request and performs it; false when none.
bool perform_realtime_req(port_thread& t);

// --- Area list (cache write lock held) ---
// Rebuilds the areas of every changed group of the port and removes empty
// groups, keeping the round-robin position (pass step 3).
void update_OPT_areas(port_thread& t);
// Pass step 3 as a pass runs it (takes the cache lock): the write lock only
// when a group of the port changed, so clients' reads are not held back by
// passes with nothing to rebuild.
void update_changed_OPT_areas(port_thread& t);
// Links the group's areas after `after`; false when the area pool refused one
// (the areas made so far stay linked).
bool build_OPT_area(FAT* group, OPT* after, int32_t longest, int32_t gap);
OPT* find_OPT_delete_start(port_thread& t, FAT* group);
void delete_OPT_area(port_thread& t, FAT* group);

// --- Storing results (each takes the cache write lock) ---
// status: 1 good (data copied), 2 or 3 failed (values kept).
void refresh_ORG_buff(const OPT* area, const uint8_t* data, int16_t status);
void refresh_ORG_buff_omron(const OPT* area, const uint8_t* data, int16_t status);
// After a good write of addr's block: patches the cached ranges of the same
// key, width and format byte that hold its first element.
void refresh_writeOK_ORG(const VRegAddr& addr, const uint8_t* data, int32_t data_len);
// Stores k areas' item results, the items laid out as build_OMRON_buff made them.
void refresh_bat_ORG(const OPT* first, const PLC_BATCH_ITEM* items, int k, int16_t status);

// Items of k areas from first: one per bit area, one per element otherwise.
// Returns the item count, at most cap (areas that do not fit are left out:
// *areas_done tells how many areas were built).
int build_OMRON_buff(const OPT* first, int k, PLC_BATCH_ITEM* items, int cap, int* areas_done);

// Bits numbered from bit 0 of byte 0. bit_cpy: n bits from bit k of src to
// bit 0.. of dst; bit_cpy_to: n bits from bit 0.. of src to bit k.. of dst.
void bit_cpy(uint8_t* dst, const uint8_t* src, int32_t n, int32_t k);
void bit_cpy_to(uint8_t* dst, const uint8_t* src, int32_t n, int32_t k);

// Driver result to status: 0 -> 1, 2 -> 2, anything else -> 3.
int16_t driver_status(int result);
