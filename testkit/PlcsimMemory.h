// The simulated PLC's memory file of one port, as tests preset and read it.
#pragma once
#include <string>

namespace testkit {

// Maps the memory file at path shared and writable (PLCSIM_MEM_BYTES bytes),
// creating it with its header when missing or empty; null on failure (a file
// of another size or header is refused), with the reason in err when given.
// The caller unmaps it with munmap(p, PLCSIM_MEM_BYTES).
unsigned char* mapPlcsimMemory(const std::string& path, std::string* err = nullptr);

}  // namespace testkit
