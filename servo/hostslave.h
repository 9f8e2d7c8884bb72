// The host-slave register service: an outside master reads and writes the
// panel's registers with short frames on the UDP, serial and USB links while
// the panel runs its project (HostSlaveMode 1). Each frame becomes requests
// to the panel's own plcgate through the tunnel, and a short reply.
//
// Request (c = 17 for a read, 17 + B for a write):
//   0..4 mark 60 71 17 06 14, 5 link id, 6 PLC station, 7 unit, 8 type (2 read,
//   3 write), 9 element width (0 bits), 10 area, 11 count, 12..13 address
//   (s16 little-endian), 14.. B data bytes (write), c-3 spare, c-2 sum of bytes
//   8 .. c-3, c-1 0x33; B = (count + 7) / 8 for bits, count * width otherwise.
// Replies (the last byte the sum of all before it):
//   read 87 50, the B data, 00, sum of the data, 33, sum;
//   write 87 50 B3, 07 done or 70 refused, 00, sum of B3 07|70 00, 33, sum;
//   error 87 05, sum.
#pragma once
#include <cstdint>

namespace servo {

inline constexpr unsigned char kHostSlaveMark[5] = {0x60, 0x71, 0x17, 0x06, 0x14};
inline constexpr int kHostSlaveReadBytes = 17;  // c of a read
inline constexpr unsigned char kHostSlaveEnd = 0x33;
inline constexpr int kHostSlaveRead = 2, kHostSlaveWrite = 3;
// Accumulation per channel (UDP, serial, USB); more is dropped.
inline constexpr int kHostSlaveBufBytes = 4210;
// Attempts of a read and of the write polls; wait between them.
inline constexpr int kHostSlaveAttempts = 16;
inline constexpr int kHostSlaveRetryMs = 10;
// Write reply status.
inline constexpr unsigned char kHostSlaveWriteDone = 0x07;
inline constexpr unsigned char kHostSlaveWriteRefused = 0x70;

// The reading of every chunk of UDP, serial and USB before the link receiver:
// 1 taken by the service, 0 the chunk belongs to the PC link. Chunks go to
// the link while its receiver is collecting a frame of that channel, and
// when they begin 5A A5 while nothing is accumulated.
int TestHostSlave(const unsigned char* bytes, int n, int channel);
// Frame at the mark (a read, whole and checked): 1 when the master got its
// data, 0 when the read failed (the caller sends the error reply).
int ReadHostSlave(const unsigned char* frame, int channel);
// Frame at the mark (a write, whole and checked): always 1, the reply tells
// done (07) or refused or still pending after every poll (70).
int WriteHostSlave(const unsigned char* frame, int channel);
// The tunnel frame of one plcgate request: the panel's IP (EEPROM 164..167)
// and the port at EEPROM 176, then the request head and payload. Returns its
// length (payload + 22); out holds at least that.
int Packaging(const unsigned char* payload, int n, unsigned char* out);

// Bytes accumulated on a channel (tests).
int host_slave_held(int channel);
// Installs TestHostSlave as the link receivers' filter and the audio test
// as command 0xA7 (not in the older build).
void fill_hostslave_hooks();
// Forgets the accumulations and closes the tunnel connection (tests).
void reset_host_slave();

}  // namespace servo
