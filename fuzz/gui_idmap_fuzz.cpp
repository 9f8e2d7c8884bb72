// Any bytes as the working directory's "idmap", through gui's own reader
// (getSetupHmiFilename) and the set-up start's project choice
// (chooseProjectFile in start mode 1): a name given is at most 31
// characters, holds no line end, "#" or "$", is relative and has no ".."
// part, and is the text after "$<model>," of an entry (1 to 4 digits of the
// board model) that no "#" comes before; the project opened is that name,
// or "setup.hmi" when there is none.
//
// Input: [0] the board model, [1] bit 0: the named file exists, then the
// list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/dev/VHwInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "fuzz/ProjectFuzzRoot.h"
#include "screen/HmiFile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string workDir;

void setUp() {
  fuzzproject::setUpRoot("gui_idmap_fuzz");
  workDir = fuzzproject::rootDir + "/app";
  std::filesystem::create_directories(workDir);
  check(chdir(workDir.c_str()) == 0);
  std::ofstream("setup.hmi", std::ios::binary) << std::string(64, '\0');
}

bool safeName(const std::string& s) {
  if (s.size() > 31 || s.find_first_of("\n\r#$") != std::string::npos || (!s.empty() && s[0] == '/')) return false;
  for (size_t at = 0;;) {
    const size_t end = s.find('/', at);
    if (s.compare(at, end == std::string::npos ? std::string::npos : end - at, "..") == 0) return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

// An entry "$<digits>,<name>" of the model before any "#".
bool listed(const std::string& text, int model, const std::string& name) {
  const size_t stop = text.find('#');
  for (size_t at = text.find('$'); at != std::string::npos && at < stop; at = text.find('$', at + 1)) {
    size_t p = at + 1;
    int v = 0, digits = 0;
    while (p < text.size() && digits < 4 && text[p] >= '0' && text[p] <= '9') v = v * 10 + (text[p++] - '0'), ++digits;
    if (digits > 0 && v == model && p < text.size() && text[p] == ',' && text.compare(p + 1, name.size(), name) == 0)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (workDir.empty()) setUp();
  if (size < 2 || size > 4096) return 0;
  const int model = data[0];
  const bool makeNamed = (data[1] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  {
    std::ofstream out("idmap", std::ios::binary | std::ios::trunc);
    out << text;
    check(out.good());
  }
  setHwModelForTest(static_cast<uint8_t>(model));

  const char* got = getSetupHmiFilename();
  std::string name;
  if (got != nullptr) {
    check(std::strlen(got) < kHmiFileNameSize);
    name = got;
    check(safeName(name) && listed(text, model, name));
  }
  if (text.find('$') == std::string::npos) check(got == nullptr);

  // The named file, when it is a plain new name, is made for the open.
  const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "idmap" && name != "setup.hmi" &&
                     name != "." && name != "..";
  if (plain && makeNamed) std::ofstream(name, std::ios::binary) << std::string(64, '\0');
  const int savedMode = VLwObj::mode;
  VLwObj::mode = 1;
  VHmiFile* f = chooseProjectFile();
  VLwObj::mode = savedMode;
  const std::string chosen = name.empty() ? "setup.hmi" : name;
  check(chosen == HmiFile);
  if (name.empty() || (plain && makeNamed)) check(f != nullptr);
  delete f;
  pfile = nullptr;
  if (plain && makeNamed) unlink(name.c_str());
  return 0;
}
