/*
 * Opens a port's PLC memory file, gives an empty one its size and header, and returns it as a
 * shared mapping once the header check passes; failures go through refuse, which turns a reason
 * into a null result.
 */
#include "testkit/PlcsimMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testkit/plcsim/plcsim_mem.h"

namespace testkit {

namespace {

unsigned char* refuse(std::string* err, const std::string& why) {
  if (err) *err = why;
  return nullptr;
}

}  // namespace

unsigned char* mapPlcsimMemory(const std::string& path, std::string* err) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    const std::string why = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return refuse(err, why);
  }
  // A file just created also has size 0: ftruncate extends it with zero bytes to PLCSIM_MEM_BYTES,
  // then the header goes to offset 0.
  if (st.st_size == 0) {
    unsigned char hdr[PLCSIM_HEADER_BYTES];
    plcsim_mem_header(hdr);
    if (ftruncate(fd, PLCSIM_MEM_BYTES) != 0 || pwrite(fd, hdr, sizeof hdr, 0) != sizeof hdr) {
      const std::string why = path + ": " + std::strerror(errno);
      close(fd);
      return refuse(err, why);
    }
  } else if (st.st_size != static_cast<off_t>(PLCSIM_MEM_BYTES)) {
    close(fd);
    return refuse(err, path + ": not a PLC memory file (wrong size)");
  }
  void* p = mmap(nullptr, PLCSIM_MEM_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (p == MAP_FAILED) return refuse(err, path + ": " + std::strerror(errno));
  if (!plcsim_mem_header_ok(static_cast<unsigned char*>(p))) {
    munmap(p, PLCSIM_MEM_BYTES);
    return refuse(err, path + ": not a PLC memory file (bad header)");
  }
  return static_cast<unsigned char*>(p);
}

}  // namespace testkit
