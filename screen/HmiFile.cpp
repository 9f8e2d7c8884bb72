/*
 * Picks the project file at start-up, opens it, and leaves its name in HmiFile and the result in
 * pfile. In start mode 1 the name comes from idmap, with the setup project as fallback; otherwise
 * the medium named by a local word is tried first and the working directory after it. A name from
 * idmap is checked for leaving the working directory before it is used.
 */
#include "screen/HmiFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VServices.h"

char HmiFile[kHmiFileNameSize] = {};

namespace {
constexpr int kOpenTries = 6;
constexpr uint32_t kRetryMs = 100;

char setupName[kHmiFileNameSize];

void setHmiFile(const char* name) {
  std::strncpy(HmiFile, name, sizeof HmiFile - 1);
  HmiFile[sizeof HmiFile - 1] = 0;
}

// A name from idmap is opened in the working directory: an absolute path or
// a ".." step would leave it.
bool staysInWorkDir(const char* name) {
  if (name[0] == '/') return false;
  for (const char* p = name; *p != 0;) {
    const char* end = std::strchr(p, '/');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Only a whole step of two dots is refused: "a/../b" fails, "a/..b" passes.
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// Characters of idmap with one character of push-back.
class IdmapReader {
 public:
  explicit IdmapReader(std::FILE* f) : f_(f) {}
  int get() {
    if (back_ != kNone) {
      const int c = back_;
      back_ = kNone;
      return c;
    }
    return std::fgetc(f_);
  }
  void unget(int c) { back_ = c; }

 private:
  // Must differ from EOF, so that an EOF pushed back is delivered again and ends the search.
  static constexpr int kNone = -2;
  std::FILE* f_;
  int back_ = kNone;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

VHmiFile* OpenHmiFile() {
  const int medium = VLwObj::Instance()->readLwDat(sysreg::kLwProjectMedium);
  std::string path = kRunProjectFile;
  if (medium >= 1 && medium <= 3)
    path = board::sysPath(std::string(DirName_UsbLocals[medium - 1]) + "/" + kRunProjectFile);
  for (int i = 0; i < kOpenTries; ++i) {
    if (VHmiFile* f = VHmiFile::open(path.c_str())) return f;
    // The medium may still be being mounted.
    if (services().checkBlkStore) services().checkBlkStore();
    panelSleepMs(kRetryMs);
  }
  // Reached after six waits, about 600 ms in all besides the time the probes take.
  return VHmiFile::open(kRunProjectFile);
}

const char* getSetupHmiFilename() {
  std::FILE* f = std::fopen(kSetupIdmapFile, "rb");
  if (f == nullptr) return nullptr;
  IdmapReader in(f);
  const int model = hwModel();
  bool found = false;
  for (;;) {
    int c = in.get();
    if (c == EOF || c == '#') break;
    if (c != '$') continue;
    int number = 0, digits = 0;
    // On model 25, "$25,a.hmi" gives number 25 with c at the comma, and the name follows. At most
    // four digits are taken, so in "$12345," c is the 5 and the entry does not match.
    for (c = in.get(); digits < 4 && isDigit(c); c = in.get(), ++digits) number = number * 10 + (c - '0');
    // A "$" without digits names no model.
    if (digits > 0 && number == model && c == ',') {
      found = true;
      break;
    }
    // The character after the number is looked at again ("#" ends the search).
    in.unget(c);
  }
  if (!found) {
    std::fclose(f);
    return nullptr;
  }
  std::memset(setupName, 0, sizeof setupName);
  // Stops one short of the buffer, so the zero from memset still ends a 31 character name.
  for (int n = 0; n < kHmiFileNameSize - 1; ++n) {
    const int c = in.get();
    if (c == EOF || c == '\n' || c == '\r' || c == '#' || c == '$') break;
    setupName[n] = static_cast<char>(c);
  }
  std::fclose(f);
  if (!staysInWorkDir(setupName)) {
    std::fprintf(stderr, "gui: idmap names \"%s\", outside the application directory; using %s\n", setupName,
                 kSetupProjectFile);
    return nullptr;
  }
  return setupName;
}

VHmiFile* chooseProjectFile() {
  if (VLwObj::mode == 1) {
    const char* name = getSetupHmiFilename();
    // An entry with an empty name arrives as "", not null, hence both tests.
    setHmiFile(name && name[0] ? name : kSetupProjectFile);
    pfile = VHmiFile::open(HmiFile);
  } else {
    setHmiFile(kRunProjectFile);
    pfile = OpenHmiFile();
    if (pfile == nullptr) pfile = VHmiFile::open(HmiFile);
  }
  if (pfile == nullptr) refuseHmiFile(HmiFile, "cannot be opened", "no project file could be opened");
  return pfile;
}
