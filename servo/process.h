// Launching, killing and watching the other programs; the FIFO pair with gui.
#pragma once

namespace servo {

// Slot offsets from the info-area start (segment byte 36).
inline constexpr int kSlotGui = 4;
inline constexpr int kSlotPlcgate = 8;
inline constexpr int kSlotFbserver = 24160;

extern int FifoWr;  // "fifo.1", -1 while closed
extern int FifoRd;  // "fifo.2", -1 while closed

void launch_gui_process(int mode);
void launch_plcgate_process(int mode);
int kill_gui_process();
void kill_plcgate_process();
int kill_process(int slot);
int closeVideo();
void newFifo();
void openFifo();
void closeFifo();
// The watchdog, once per loop pass.
void TestGui();
// Forgets the watchdog's last sample (tests).
void reset_watchdog();

}  // namespace servo
