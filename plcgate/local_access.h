// The panel's own areas as the server serves them: LW words and LB bits in the
// shared segment, the recipe words in the SRAM file. Every access runs inside
// P ... V of the segment semaphore, which is the innermost lock: nothing here
// takes another lock or allocates while holding it, so callers may hold the
// cache lock or the one-shot mutex when they call in, never the reverse.
//
// Area by reg_id and reg_type: reg_type 2 moves 16-bit words (LW for 249, 254,
// 255; RW from SRAM byte 1024 for 250..253); any other width is a run of
// reg_data_width bits (249: bits of LW words, 254 and 255: LB bits, 250..253:
// bits of the RW words). 250 and 251 add the signed index LW9000..LW9001
// (words: index, bits: 16 x index). Bit runs travel packed from bit 0 of byte 0.
//
// Start and count come from peers: every block needs start >= 0 (taken as
// s32), count >= 1, a value of 1..kLocalMaxValueBytes bytes and every element
// inside its area (sizes from the segment header, the SRAM file's own size);
// anything else is refused before a byte is touched.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"

// Results (reads return the value size instead of kLocalOk).
enum : int {
  kLocalOk = 1,
  kLocalRefused = -1,      // block outside its area, bad count or width, short buffer
  kLocalSramError = -2,    // SRAM file missing ("SRAM open error\r" printed) or short I/O
  kLocalSemError = -3,     // semaphore unusable; nothing was touched
  kLocalNotAttached = -4,  // local_mem_attach was not called or failed
};

// Most data bytes one answer can carry.
inline constexpr int kLocalMaxValueBytes = 4081;

// The LW and LB areas (header words 3 and 5) and their sizes in bytes (words 4
// and 6) of the attached segment; null / 0 before local_mem_attach. Driver
// slave sides receive local_bit and local_short.
extern uint8_t* local_short;
extern uint8_t* local_bit;
extern uint32_t local_short_size;
extern uint32_t local_bit_size;

// Takes the areas of an attached segment of segment_size bytes and the
// semaphore id. False (nothing taken) when the header does not describe a
// segment of that size. Call before any thread uses the areas.
bool local_mem_attach(void* segment, uint32_t segment_size, int semid);
void local_mem_detach();

// Areas served here: 249..255, of which 250..253 live in SRAM.
bool is_local_area(uint8_t reg_id);
bool is_sram_area(uint8_t reg_id);

// Data bytes of a local value: the cache's block size (bits: (count + 7) / 8,
// widths 1, 2, 4: width x count); 0 for other widths or a count below 1.
int local_value_bytes(const VRegAddr& record);

// Reads the block into buffer (zeroed to local_value_bytes first); returns the
// value size (> 0) or a negative result. cap is the buffer's size.
int read_local_mem_rw(const VRegAddr& record, uint8_t* buffer, size_t cap);  // 249, 254, 255
int read_sram_rw(const VRegAddr& record, uint8_t* buffer, size_t cap);       // 250..253
int local_read(const VRegAddr& record, uint8_t* buffer, size_t cap);         // either

// Writes the block from data (len bytes: at least 2 x count for words,
// (count + 7) / 8 for bits); kLocalOk or a negative result. The console lines
// of the write command ("start=%d\r\n", ...) are the caller's.
int write_local_mem_rw(const VRegAddr& record, const uint8_t* data, size_t len);
int write_sram_rw(const VRegAddr& record, const uint8_t* data, size_t len);
int local_write(const VRegAddr& record, const uint8_t* data, size_t len);

// Command 9 on a local area: reads the block, applies the operation
// (process_rw_operation, which updates operation->state) and writes the block
// back, all inside one P ... V so no other writer lands between read and write.
// kLocalOk or a negative result (the operation is then unchanged).
int local_read_modify_write(const VRegAddr& record, rw_operation* operation);

// LB bit n, for callers that already hold the semaphore; false (nothing done)
// when n is outside the LB area.
bool set_bit(uint32_t n);
bool clear_bit(uint32_t n);

// True when the SRAM word at byte 550 (LW10019, serial ports swapped) is 1.
bool read_sram_change_uart();
