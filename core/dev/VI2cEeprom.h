// The board co-processor on "/dev/i2c" (slave 0x10) and the EEPROM bytes by
// board model: models 128..229 have the EEPROM device "/dev/eeprom", the
// others reach their EEPROM through the co-processor. Frames and answers are
// [length incl. itself and the sum][command or status][arguments][8-bit sum].
// The co-processor is busy while its busy line (coprocBusyGpio of the model)
// reads 1.
//
// Bus lock: one co-processor transaction at a time (the main loop and the
// ramp thread share the one bus descriptor). VI2cWrite, VI2cRead,
// VI2cWriteBlock, i2cStepContrast and i2cStepBrightness take it themselves;
// whoever calls the frame functions or VI2cReady directly holds an I2cBusLock
// around the whole transaction. Never taken while holding the segment
// semaphore.
#pragma once
#include "core/dev/VCoprocFrame.h"

namespace hmidev {

inline constexpr int kI2cFrameMax = coproc::kFrameMax;

class I2cBusLock {
 public:
  I2cBusLock();
  ~I2cBusLock();
  I2cBusLock(const I2cBusLock&) = delete;
  I2cBusLock& operator=(const I2cBusLock&) = delete;
};

// Opens the bus and selects slave 0x10: 1, or 0 with status 20 "Device
// Error". Any descriptor still open is closed first.
int init_i2c_device();
void close_i2c_device();

// Sends the probe frame; 1 when the answer is accepted (its length byte is the
// number of bytes read, its sum is right and its status is not 1).
int i2c_probe();
// One answer into buf (kI2cFrameMax bytes): the length byte (12 tries, 20 ms
// apart, until one is not 0), then the frame from its start; *n = bytes read.
// 1 complete, 2 short or nothing came, 3 read error.
int i2c_read(unsigned char* buf, int* n);
// 1 when all n bytes went out, else 0 ("write error!len=%d,ret=%d\n").
int i2c_write(const unsigned char* frame, unsigned n);
// Polls the busy line up to n times, usecs apart: 1 when it stayed busy, else
// 0 after a further 20 ms.
int wait_i2c_free(int n, int usecs);
// Step frames on the open bus (not answered), d = direction 0 or 1. 1 sent.
int i2c_contrast(int d);
int i2c_brightness(int d);
// 1 when the 8-bit sum of the first n - 1 bytes equals byte n - 1.
int test_i2c_checksum(const unsigned char* frame, int n);
// Read-EEPROM frame for n (1..252) bytes at offset: copies exactly n bytes to
// dst when the answer is n + 3 bytes long, well summed and its status is not
// 0; returns 1, else 0 (dst untouched; "ee read checksum error\n" or
// "ee read failed\n" traced).
int i2c_ee_normal_read(unsigned char* dst, unsigned char offset, int n);
// Write-byte frames, one per byte, each answer checked (sum, status not 0).
// 1 when every byte was taken.
int i2c_ee_normal_write_byte(unsigned char value, unsigned char offset);
int i2c_ee_normal_write(const unsigned char* data, unsigned char offset, int n);

// Waits for the free line (1000 x 2 ms, then 20 ms), opens the bus, probes,
// waits again: 1 with the bus open, 0 (closed) when busy or the bus is
// missing. The caller holds the bus lock and closes the bus.
int VI2cReady();
// A whole frame, then its answer after the busy line (20 x 100 ms): 1 when
// the answer is well summed with status not 0. Closes the bus.
int VI2cWriteBlock(const unsigned char* frame, int n);

// EEPROM bytes at offset (the range lies in 0..255): 1 done, 0 failed (busy
// co-processor, missing device, a byte the co-processor did not take).
int VI2cWrite(const void* data, int offset, int n);
int VI2cRead(void* dst, int offset, int n);
// The EEPROM device alone, whatever the model. 1 done, 0 failed (status 20
// when the device is missing).
int VEeWrite(const void* data, int offset, int n);
int VEeRead(void* dst, int offset, int n);

// One whole stepwise adjustment (the IIC adjusters): waits for the bus,
// opens, probes, waits again, sends the step frame (d = direction 0 or 1) and
// closes, under the bus lock. 1 sent, 0 busy or missing bus.
int i2cStepContrast(int d);
int i2cStepBrightness(int d);

}  // namespace hmidev
