// File date and size, as the system reports files to the operator.
#pragma once
#include <cstdint>

struct VFileInf {
  uint32_t date;  // local modification date as YYYYMMDD
  uint32_t size;  // bytes
};

// {0, 0} when the file cannot be examined. Absolute paths are panel paths.
VFileInf GetFileInf(const char* path);
