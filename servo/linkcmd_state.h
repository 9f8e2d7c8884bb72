// The PC link's mode, session and port commands, and the serial ports they
// open (the PC line, pass-through and COM test).
#pragma once
#include "core/project/VGlobInfo.h"

namespace servo {

// The PC serial line's record: port 2 ("/dev/ttyS0"), RS232, 115200 baud,
// 8 data bits, no parity, 1 stop bit.
extern const VComInfo DefComInf;

// The device of a port index: 0 "/dev/ttyS1", 1 "/dev/ttyS2", 2 "/dev/ttyS0";
// nullptr for another index.
const char* com_device(int port);

// Opens the record's port (byte 0), sets its rate and format (parity 0 is
// none) and, for ports 0 and 1, the transceiver by its mode (0 RS232, 1 RS422,
// 2 RS485). The descriptor; -1 when the port does not open, its rate is not
// one of the line's table ("Set Speed Error") or its format is refused
// ("Set Parity Error").
int OpenComDev(const VComInfo& record);

// One row of the COM-test table: rows 2..13.
struct ComTestRow {
  int port;
  int mode;
  int baud;
};
// false for a selector without a row.
bool com_test_row(int selector, ComTestRow* row);

// State 8 before its screen: the PC serial line again with the PC-side
// record when that is serial (mode below 4), else with DefComInf unless the
// PLC side takes port 2; then the PLC port with the PLC-side record.
void open_direct_ports();

// Handlers (link_handler form).
void cmd_ent_download(const unsigned char* frame, int len, int channel);     // 0x01
void cmd_ent_simulation(const unsigned char* frame, int len, int channel);   // 0x02
void cmd_reboot(const unsigned char* frame, int len, int channel);           // 0x07
void cmd_ent_setup(const unsigned char* frame, int len, int channel);        // 0x0A
void cmd_ent_serial(const unsigned char* frame, int len, int channel);       // 0x0B
void cmd_end_session(const unsigned char* frame, int len, int channel);      // 0x0F
void cmd_allow_write(const unsigned char* frame, int len, int channel);      // 0x41
void cmd_ent_direct_com(const unsigned char* frame, int len, int channel);   // 0x42
void cmd_exit_direct_com(const unsigned char* frame, int len, int channel);  // 0x43
void cmd_fast_poll(const unsigned char* frame, int len, int channel);        // 0x44
void cmd_end_upload(const unsigned char* frame, int len, int channel);       // 0x45
void cmd_com_test(const unsigned char* frame, int len, int channel);         // 0xA5
void cmd_screen_test(const unsigned char* frame, int len, int channel);      // 0xA6

}  // namespace servo
