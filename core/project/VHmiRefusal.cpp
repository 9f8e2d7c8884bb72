// Refusals of the project file. Apart from VHmiFile.cpp so that the programs
// that only read the file (servo) do not take in the status codes.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiFile.h"

namespace {
constexpr int kStatusSystemError = 0;
char refusedFile[64];
char refusedReason[64];
}  // namespace

void refuseHmiFile(const char* file, const char* shown, const char* fmt, ...) {
  if (file == nullptr) file = pfile != nullptr && pfile->path()[0] != 0 ? pfile->path() : "project file";
  char detail[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(detail, sizeof detail, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "gui: %s: %s\n", file, detail);
  if (refusedReason[0] == 0) {
    const char* slash = std::strrchr(file, '/');
    // Both are cut to their buffers.
    constexpr int kFileChars = static_cast<int>(sizeof refusedFile) - 1;
    constexpr int kReasonChars = static_cast<int>(sizeof refusedReason) - 1;
    std::snprintf(refusedFile, sizeof refusedFile, "%.*s", kFileChars, slash != nullptr ? slash + 1 : file);
    std::snprintf(refusedReason, sizeof refusedReason, "%.*s", kReasonChars,
                  shown != nullptr && shown[0] != 0 ? shown : "refused");
  }
  VPLCErrInfo::trigErrorInfo(kStatusSystemError);
}

const char* hmiRefusalFile() { return refusedFile; }
const char* hmiRefusalReason() { return refusedReason; }

void clearHmiRefusal() {
  refusedFile[0] = 0;
  refusedReason[0] = 0;
}
