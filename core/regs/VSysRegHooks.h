// Effects of the system-register pass that live above core (windows, texts,
// the screen, the web mirror, input components) or in board devices. Their
// owners register functions here at start-up, before any thread starts
// (gui/GuiWiring.cpp). Null: the feature is absent and the effect does
// nothing (a query answers false / 0).
#pragma once

struct VSysRegHooks {
  // --- Windows (LB9040..9043). bit: 0 the quick window, 1 the task bar and
  // the LED bar, 2 the work window, 3 all four. hide: minimise, else restore.
  void (*hideWindows)(int bit, bool hide) = nullptr;

  // --- Backlight and contrast (LB9091..9094, LW9140, LW9141).
  // Starts the detached ramp thread with LB9091..9094 as bits 0..3; the ramp
  // clears the bits and lastSeen().rampRunning when it ends.
  void (*startRamp)(int bits) = nullptr;
  // Writes the model's backlight / contrast register; false when the model
  // has none (nothing is then stored).
  bool (*writeBacklightReg)(int value) = nullptr;
  bool (*writeContrastReg)(int value) = nullptr;

  // --- Board devices.
  // Writes n bytes at EEPROM byte offset; 1 done, 0 failed.
  int (*eepromWrite)(int offset, const void* data, int n) = nullptr;
  // Level 0/1 of a GPIO pin, -1 when unknown (LB9905 from pin 0, LB9906 from 57).
  int (*gpioRead)(int pin) = nullptr;
  // Drives a GPIO output (LB9907 pin 54, LB9908 pin 85).
  void (*gpioWrite)(int pin, int value) = nullptr;
  // Mixer volume 0..100; false when the mixer refused it.
  bool (*setMixerVolume)(int volume) = nullptr;
  // LB9164 handed to the video decoder.
  void (*setTvStandard)(int pal) = nullptr;

  // --- Text and numeric entry.
  // Pinyin candidates shown from index first (LW9150); called every pass.
  void (*showPinyinCandidates)(int first) = nullptr;
  // LB9100 changed: true starts the spelling mode, false ends it.
  void (*setSpellingMode)(bool on) = nullptr;
  // An input ended: the spelling being entered is dropped.
  void (*endSpellMode)() = nullptr;
  // An input ended: the entry no longer accepts pinyin (state bit 0).
  void (*clearSpellPermit)() = nullptr;
  // LW9170: page of the text-entry cursor's view; called every pass.
  void (*setCursorPage)(int page) = nullptr;
  // An input ended: the text-entry cursor goes away.
  void (*cancelTextCursor)() = nullptr;
  // LB9129 / LB9142: restart text entry on the base window / on the screen.
  void (*restartBaseWinEntry)() = nullptr;
  void (*restartScreenEntry)() = nullptr;

  // --- Components and windows that read registers.
  // The recipe component's pending sign (1..4), taken and forgotten; 0 none.
  int (*takeRecipeSign)() = nullptr;
  // LW9100..9101 changed: window win applies offset to its PLC addresses.
  void (*setPlcAddrOffset)(int win, int offset) = nullptr;
  bool (*fileBrowserOpen)() = nullptr;
  void (*closeFileBrowser)() = nullptr;
  // LB9152 changed with the browser open: close it, open the project's
  // browser window as a sub-window of its parent and switch it to browsing
  // (the pass clears LW9300..9363).
  void (*reopenFileBrowser)() = nullptr;

  // --- Background jobs.
  // LB9156..9158 as bits 0..2 (SD, USB 1, USB 2): the detached clearing thread.
  void (*startHistoryClear)(int bits) = nullptr;
  // LB9150: the project or recipe copy of LW9364, LW9365.
  void (*startProjectCopy)() = nullptr;
  // 0 none, 1 running, 2 ended, 3 ended with a failure.
  int (*projectCopyState)() = nullptr;
  void (*forgetProjectCopy)() = nullptr;

  // --- Screen.
  // After lang became current: every library text and the task-bar icons.
  void (*switchLanguage)(int lang) = nullptr;
  // LB9163: screen and touch upside down or back, whole-screen repaint.
  void (*flipScreen)(bool upsideDown) = nullptr;
  // LB9162: text alpha blending.
  void (*setTextAlpha)(bool on) = nullptr;
  // LB9910 changed: open or close the web mirror.
  void (*webMirror)(bool open) = nullptr;
};

// The registered set; owners fill their entries at start-up.
VSysRegHooks& sysRegHooks();
void setSysRegHooks(const VSysRegHooks& hooks);
// Every entry back to null (tests).
void resetSysRegHooks();
