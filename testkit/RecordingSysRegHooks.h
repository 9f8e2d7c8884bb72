// System-register hooks that record every call instead of acting, for tests
// of the system-register pass and its callers.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace testkit {

// Installs itself in sysRegHooks() for its lifetime (one at a time). Each
// call becomes one line: the entry's name and its arguments in decimal
// (booleans as 0/1, EEPROM data as hex bytes: "eepromWrite 164 c0 a8 00 01").
// The answers of the queries are the public members below.
class RecordingSysRegHooks {
 public:
  RecordingSysRegHooks();
  // Resets sysRegHooks().
  ~RecordingSysRegHooks();
  RecordingSysRegHooks(const RecordingSysRegHooks&) = delete;
  RecordingSysRegHooks& operator=(const RecordingSysRegHooks&) = delete;

  std::vector<std::string> calls() const;
  // Lines whose first word is name.
  int count(const std::string& name) const;
  void clear();
  // Adds a line of the test's own (a beep, a command), so that its place
  // among the hook calls shows.
  static void record(const std::string& line);

  // Answers.
  bool backlightReg = true;       // writeBacklightReg
  bool contrastReg = true;        // writeContrastReg
  int eepromResult = 1;           // eepromWrite
  bool mixerOk = true;            // setMixerVolume
  int copyState = 0;              // projectCopyState
  bool browserOpen = false;       // fileBrowserOpen
  int recipeSign = 0;             // takeRecipeSign, reset to 0 once taken
  std::map<int, int> gpioLevels;  // gpioRead; missing pins read -1
};

}  // namespace testkit
