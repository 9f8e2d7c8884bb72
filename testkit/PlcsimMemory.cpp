#include "testkit/PlcsimMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testkit/plcsim/plcsim_mem.h"

namespace testkit {

unsigned char* mapPlcsimMemory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  if (st.st_size == 0) {
    unsigned char hdr[PLCSIM_HEADER_BYTES];
    plcsim_mem_header(hdr);
    if (ftruncate(fd, PLCSIM_MEM_BYTES) != 0 || pwrite(fd, hdr, sizeof hdr, 0) != sizeof hdr) {
      close(fd);
      return nullptr;
    }
  }
  void* p = mmap(nullptr, PLCSIM_MEM_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

}  // namespace testkit
