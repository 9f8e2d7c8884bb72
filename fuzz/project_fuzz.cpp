// The project file as the loader meets it: the input is the whole file, held
// in a memory-backed VHmiFile of exactly its size, so that any read past the
// end is reported; every service is a counter and the SRAM is a stand-in file
// under a temporary panel root. An allocation that a damaged count asks for
// beyond what the file can hold trips the malloc limit of the run.
#include <cstddef>
#include <cstdint>

#include "core/VHmiFile.h"
#include "core/VSystemInfo.h"
#include "fuzz/ProjectFuzzRoot.h"
#include "screen/VUxHmiScr.h"

namespace {

const VSystemInfo kDisplay{800, 480, 16, 768000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzproject::setUpRoot("/tmp/project_fuzz-XXXXXX"), true);
  (void)ready;
  system_info = kDisplay;  // a portrait project swaps it
  pfile = VHmiFile::fromMemory(data, size);
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  fuzzproject::joinBackCmp();
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
