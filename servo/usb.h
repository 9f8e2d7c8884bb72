// The USB device side's bus state.
#pragma once

namespace servo {

// 1 when the USB frame number in "/proc/driver/udc" is unchanged since the
// previous call (the bus is suspended), else 0 (the first call, a changed
// number, an unreadable file: "Proc File open error").
int is_suspend();

// Forgets the stored frame number (tests).
void reset_is_suspend();

}  // namespace servo
