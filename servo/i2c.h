// The board co-processor on "/dev/i2c" (slave 0x10): its frames, the EEPROM
// behind it, the beeper and contrast, and its busy and reset lines. The
// frames are those of core/dev/VCoprocFrame.h.
#pragma once
#include "core/dev/VCoprocFrame.h"

namespace servo {

inline constexpr int kI2cFrameMax = coproc::kFrameMax;

extern int i2c_file;       // open co-processor descriptor, -1 when closed
extern int GPIO_I2C_BUSY;  // busy line (8 unless start-up picks the model's)
inline constexpr int kGpioAvrReset = 11;
inline constexpr int kGpioLateBeep = 85;

// Board model deciding the EEPROM path and the beeper (EEPROM byte 38).
int i2c_board_model();

// Opens the bus and selects slave 0x10. 1 done (i2c_file set), else 0.
int init_i2c_device();
void close_i2c_device();
void reset_i2c_device();

// 1 when all n bytes went out ("write error!len=%d,ret=%d\n" otherwise).
int i2c_write(const unsigned char* frame, int n);
// Reads one answer frame into buffer (kI2cFrameMax bytes): 1 complete (n =
// its length), 2 no or short frame, 3 read error.
int i2c_read(unsigned char* buffer, int* n);
// 1 when byte n-1 is the 8-bit sum of the bytes before it (n >= 1).
int test_i2c_checksum(const unsigned char* frame, int n);
// Sends the probe; 1 on a complete, well-summed answer.
int i2c_probe();

// Reads *count bytes at offset: 1 and *count = bytes copied on a good answer;
// 0 with buffer unchanged otherwise. offset + *count stay inside 0..255.
int i2c_ee_normal_read(unsigned char* buffer, int offset, int* count);
// 1 when the co-processor confirmed the byte.
int i2c_ee_normal_write_byte(unsigned char value, int offset);
// One frame per byte, all sent; 1 only when every byte was confirmed.
int i2c_ee_normal_write(const unsigned char* data, int offset, int n);

void i2c_contrast(int value);  // on the open device
void i2c_beep_enable();
void i2c_beep_disable();
// 0 free (after a further 100 ms), 1 still busy after `tries` waits. Busy
// means the line reads 1 (a missing GPIO device reads as free).
int wait_i2c_free(int tries, int microseconds);
void reset_avr();

// Waits for the co-processor, opens and probes it: 1 with the device left
// open, 0 (closed) when it stays busy.
int VI2cReady();

}  // namespace servo
