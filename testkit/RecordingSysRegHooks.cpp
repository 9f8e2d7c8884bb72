/*
 * Installs hooks that write actions as lines and answer queries from the public members of the
 * living instance. The hooks carry no object of their own and reach that instance through current,
 * so the constructor sets current before installing them and the destructor resets the table
 * before clearing it. Lines are kept in a file static until clear or the next construction.
 */
#include "testkit/RecordingSysRegHooks.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "core/regs/VSysRegHooks.h"

namespace testkit {
namespace {

// Guards lines; current and the answers are read without it, so a test sets them before hooks run
// on another thread.
std::mutex mu;
std::vector<std::string> lines;
RecordingSysRegHooks* current = nullptr;

void rec(std::string line) {
  std::lock_guard<std::mutex> lock(mu);
  lines.push_back(std::move(line));
}
// Booleans arrive here as 0 or 1: {2, true} for hideWindows gives "hideWindows 2 1".
void rec(const char* name, std::initializer_list<long long> args) {
  std::string s = name;
  for (long long a : args) s += " " + std::to_string(a);
  rec(std::move(s));
}

}  // namespace

RecordingSysRegHooks::RecordingSysRegHooks() {
  clear();
  current = this;
  VSysRegHooks h;
  h.hideWindows = [](int bit, bool hide) { rec("hideWindows", {bit, hide}); };
  h.startRamp = [](int bits) { rec("startRamp", {bits}); };
  h.writeBacklightReg = [](int v) {
    rec("writeBacklightReg", {v});
    return current->backlightReg;
  };
  h.writeContrastReg = [](int v) {
    rec("writeContrastReg", {v});
    return current->contrastReg;
  };
  h.eepromWrite = [](int offset, const void* data, int n) {
    std::string s = "eepromWrite " + std::to_string(offset);
    // Unsigned, so that a byte such as 0xc0 prints as "c0" and is not sign-extended to "ffffffc0".
    const auto* b = static_cast<const unsigned char*>(data);
    for (int i = 0; i < n; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", b[i]);
      s += hex;
    }
    rec(std::move(s));
    return current->eepromResult;
  };
  h.gpioRead = [](int pin) {
    rec("gpioRead", {pin});
    // find, not [], so that reading a pin the test did not set leaves the map unchanged.
    const auto it = current->gpioLevels.find(pin);
    return it == current->gpioLevels.end() ? -1 : it->second;
  };
  h.gpioWrite = [](int pin, int value) { rec("gpioWrite", {pin, value}); };
  h.setMixerVolume = [](int v) {
    rec("setMixerVolume", {v});
    return current->mixerOk;
  };
  h.setTvStandard = [](int pal) { rec("setTvStandard", {pal}); };
  h.showPinyinCandidates = [](int first) { rec("showPinyinCandidates", {first}); };
  h.setSpellingMode = [](bool on) { rec("setSpellingMode", {on}); };
  h.endSpellMode = [] { rec("endSpellMode"); };
  h.clearSpellPermit = [] { rec("clearSpellPermit"); };
  h.setCursorPage = [](int page) { rec("setCursorPage", {page}); };
  h.cancelTextCursor = [] { rec("cancelTextCursor"); };
  h.restartBaseWinEntry = [] { rec("restartBaseWinEntry"); };
  h.restartScreenEntry = [] { rec("restartScreenEntry"); };
  // Logs just a non-zero sign, so idle polling adds no lines. With recipeSign 2 the first call
  // logs "takeRecipeSign 2" and returns 2; the next returns 0 in silence.
  h.takeRecipeSign = [] {
    const int sign = current->recipeSign;
    current->recipeSign = 0;
    if (sign) rec("takeRecipeSign", {sign});
    return sign;
  };
  h.setPlcAddrOffset = [](int win, int offset) { rec("setPlcAddrOffset", {win, offset}); };
  // This query and projectCopyState leave no line, so count gives 0 for them.
  h.fileBrowserOpen = [] { return current->browserOpen; };
  h.closeFileBrowser = [] { rec("closeFileBrowser"); };
  h.reopenFileBrowser = [] { rec("reopenFileBrowser"); };
  h.startHistoryClear = [](int bits) { rec("startHistoryClear", {bits}); };
  h.startProjectCopy = [] { rec("startProjectCopy"); };
  h.projectCopyState = [] { return current->copyState; };
  h.forgetProjectCopy = [] {
    rec("forgetProjectCopy");
    current->copyState = 0;
  };
  h.switchLanguage = [](int lang) { rec("switchLanguage", {lang}); };
  h.flipScreen = [](bool up) { rec("flipScreen", {up}); };
  h.setTextAlpha = [](bool on) { rec("setTextAlpha", {on}); };
  h.webMirror = [](bool open) { rec("webMirror", {open}); };
  setSysRegHooks(h);
}

RecordingSysRegHooks::~RecordingSysRegHooks() {
  resetSysRegHooks();
  current = nullptr;
}

std::vector<std::string> RecordingSysRegHooks::calls() const {
  std::lock_guard<std::mutex> lock(mu);
  return lines;
}

int RecordingSysRegHooks::count(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu);
  int n = 0;
  for (const std::string& l : lines)
    if (l == name || l.rfind(name + " ", 0) == 0) ++n;
  return n;
}

// Drops the lines; the answers keep their values.
void RecordingSysRegHooks::clear() {
  std::lock_guard<std::mutex> lock(mu);
  lines.clear();
}

void RecordingSysRegHooks::record(const std::string& line) { rec(line); }

}  // namespace testkit
