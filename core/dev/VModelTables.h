// Per-board-model tables of the signal lines, shared by gui and servo: the
// GPIO register set, the beeper lines, the backlight line and polarity, and
// the serial-mode lines. Index: the board model code (hardware record byte 6).
// gui alone uses the PWM duty registers and the ramp's adjusters below.
#pragma once
#include <array>
#include <cstdint>

// ---- Model families. The argument is the model code as an int (servo keeps
// ids as ints); a value outside 0..255 lies in none of the ranges.

// Models 128..229: the board family with the EEPROM device "/dev/eeprom", the
// SRAM size in the hardware record, the clock words kept in LW9950.. and
// the PWM backlight.
constexpr bool isEepromFamily(int model) { return model >= 128 && model <= 229; }
// Late boards (112, 113 and the EEPROM family): the second GPIO register
// set, their own serial-mode and supervisor lines; the runtime's GPIO bits
// and the start-up pin functions of GPIO 54 and 85 are absent there.
constexpr bool isLateBoard(int model) { return model == 112 || model == 113 || isEepromFamily(model); }
// Models 90..229: the supervisor and the runtime talk over the FIFO pair,
// and the USB gadget takes the FIFO requests.
constexpr bool hasGuiFifos(int model) { return model >= 90 && model <= 229; }
// Grey panels (27, 30, 47, 50, 67, 87): 8-bit pixels are grey levels, shown
// as they are.
constexpr bool isGreyPanel(int model) {
  return model == 27 || model == 30 || model == 47 || model == 50 || model == 67 || model == 87;
}
// Models 32..35, 230 and 231 keep their link settings elsewhere: the SRAM
// copy of a link's settings is neither filled nor applied there.
constexpr bool keepsLinksInSram(int model) { return !((model >= 32 && model <= 35) || model == 230 || model == 231); }

// Models 110 and 111 may have the panel mounted flipped by 180 degrees: they
// have when their board revision (kEeBoardRevision) is 121.
constexpr bool mayMountFlipped(int model) { return model == 110 || model == 111; }
constexpr bool isMountedFlipped(int model, unsigned revision) { return mayMountFlipped(model) && revision == 121; }

// Register addresses of one GPIO register set, by bank (GPIO number / 32).
struct GpioRegSet {
  uint32_t level[4];      // GPLR
  uint32_t direction[4];  // GPDR
  uint32_t set[4];        // GPSR
  uint32_t clear[4];      // GPCR
};
// Set 1 (index 0) and set 2 (index 1).
extern const GpioRegSet kGpioRegSets[2];
// 2 on late boards, else 1.
int gpioRegSetOfModel(uint8_t model);
const GpioRegSet& gpioRegsOfModel(uint8_t model);

// Beeper row of each model, and the long and short beep line of each row.
inline constexpr int kBeepIdxRows = 6;
extern const std::array<uint8_t, 256> BeepIdx;
extern const uint8_t LongBeepGpio[kBeepIdxRows];
extern const uint8_t ShortBeepGpio[kBeepIdxRows];
int beepLongGpio(uint8_t model);
int beepShortGpio(uint8_t model);

// Backlight line of each model and its polarity (1: the line is set for on).
extern const std::array<uint8_t, 256> backLightGpioCtl;
extern const std::array<uint8_t, 256> backLightSign;
// The polarity on a board of this hardware revision: above 140, models 32
// and 230 use 1.
int backLightSignOf(uint8_t model, unsigned revision);

// How a model switches its backlight.
enum class BackLightMeans { kGpio, kPwm1, kPwm0 };
// Models 25 and 26 PWM 1; the EEPROM family but 130..132, 151 and 152 PWM 0;
// others the line.
BackLightMeans backLightMeans(uint8_t model);
// The PWM 1 level of a backlight switched off.
inline constexpr int kPwm1BackLightOff = 511;

// The two mode lines of a serial port (com 0 or 1); first < 0 when the port
// has none (COM1 of models 233 and 234, any other com).
struct SerialModeLines {
  int first;
  int second;
  bool present() const { return first >= 0; }
};
SerialModeLines serialModeLines(uint8_t model, int com);

// The model's PWM duty register of the backlight / contrast, written
// directly; 0 when the model has none.
uint32_t backLightRegOf(uint8_t model);
uint32_t contrastRegOf(uint8_t model);

// The stepwise adjusters of the backlight and contrast ramp, by device and
// requests (the ramp maps a kind to its function).
enum class PwmAdjuster : uint8_t {
  kNone,
  kIic,      // co-processor step frame
  kPwm,      // contrast PWM 0, backlight PWM 1, requests 2 / d
  kPwm5657,  // PWM 0, requests 2 / d
  kPwm5020,  // PWM 0, requests 0x8002EF02 / 0xEF00 | d
  kPwm4020,  // PWM 1, requests 0x8002F002 / 0xF000 | d
  kPwmKm,    // contrast on PWM 1, requests 0x8002F002 / 0xF000 | d
};
extern const std::array<PwmAdjuster, 256> contrastAdjuster;
extern const std::array<PwmAdjuster, 256> backLightAdjuster;

// The runtime's co-processor busy line (high = busy): 105 on models 90..109,
// 233 and 234; 32 on 112 and 113; 13 on the other models 110..229; else 8.
// (The supervisor picks its own line by its start-up rows.)
int coprocBusyGpio(uint8_t model);

// ---- Video input.
// Analog video channels of each model: 2 on models 7..10, 96 and 97, 4 on 35
// and 231, 0 (no video) on the others.
extern const std::array<uint8_t, 256> videoChannels;
// Models 230, 231 and 32..35 carry the four-channel decoder "/dev/tw2835",
// the others the single-input one "/dev/5150a" (servo stops either).
constexpr bool hasQuadDecoder(int model) { return (model >= 32 && model <= 35) || model == 230 || model == 231; }
inline constexpr const char* kQuadDecoderDevice = "/dev/tw2835";
inline constexpr const char* kSingleDecoderDevice = "/dev/5150a";
constexpr const char* videoDecoderPath(int model) {
  return hasQuadDecoder(model) ? kQuadDecoderDevice : kSingleDecoderDevice;
}
