// Writing a whole buffer to a file descriptor.
#pragma once
#include <cstddef>

namespace board {

// Writes n bytes of data to fd, again after a short write or EINTR. False when
// a write fails or writes nothing.
bool writeAll(int fd, const void* data, size_t n);

}  // namespace board
