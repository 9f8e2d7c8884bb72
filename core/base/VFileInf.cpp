/*
 * Looks a file up through its system path and packs its local modification day and its size into
 * two numbers.
 */
#include "core/base/VFileInf.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "board/PanelPath.h"

VFileInf GetFileInf(const char* path) {
  if (path == nullptr) return {0, 0};
  const std::string p = board::sysPath(path);
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return {0, 0};
  const time_t t = st.st_mtime;
  struct tm lt {};
  if (localtime_r(&t, &lt) == nullptr) return {0, 0};
  // tm_year counts from 1900 and tm_mon from 0, which the last term makes up for: 5 March 2024
  // gives 1240000 + 200 + 5 + 19000100 = 20240305.
  const int64_t date = int64_t{lt.tm_year} * 10000 + int64_t{lt.tm_mon} * 100 + lt.tm_mday + 19000100;
  return {static_cast<uint32_t>(date), static_cast<uint32_t>(st.st_size)};
}
