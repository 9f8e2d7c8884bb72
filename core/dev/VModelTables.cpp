/*
 * Translates a board's model code into pins, registers and adjustment methods. The tables have 256
 * entries, so a uint8_t model indexes them without a range check, and they are filled by constexpr
 * functions that go through ranges of models. A model that matches no range keeps the table's
 * default. The accessors look up a table or test ranges directly, some adding a board revision or
 * serial port to the choice.
 */
#include "core/dev/VModelTables.h"

namespace {

constexpr bool inRange(int m, int lo, int hi) { return m >= lo && m <= hi; }

// Gives the row of the two beep pin arrays. Model 111 has row 3, so its long beep is pin 77 and
// its short beep pin 78; rows 0 and 1 differ only in the short pin.
constexpr std::array<uint8_t, 256> makeBeepIdx() {
  std::array<uint8_t, 256> r{};  // row 0 unless listed
  for (int m = 0; m < 256; ++m) {
    if (inRange(m, 0, 6))
      r[m] = 1;
    else if (inRange(m, 90, 109))
      r[m] = 2;
    else if (inRange(m, 110, 111))
      r[m] = 3;
    else if (inRange(m, 112, 169))
      r[m] = 4;
    else if (inRange(m, 233, 234))
      r[m] = 5;
  }
  return r;
}

constexpr std::array<uint8_t, 256> makeBackLightGpio() {
  std::array<uint8_t, 256> r{};
  for (int m = 0; m < 256; ++m) {
    uint8_t g = 0;
    // Has to be tested before 0..89, which also contains 7..10 and 34..35: model 35 gets 27, model
    // 36 gets 14.
    if (inRange(m, 7, 10) || inRange(m, 34, 35) || m == 231)
      g = 27;
    else if (inRange(m, 0, 89) || m == 230 || m == 232)
      g = 14;
    else if (inRange(m, 90, 109))
      g = 89;
    else if (inRange(m, 110, 111))
      g = 20;
    else if (inRange(m, 112, 169))
      g = 78;
    else if (inRange(m, 233, 234))
      g = 87;
    r[m] = g;
  }
  return r;
}

constexpr std::array<uint8_t, 256> makeBackLightSign() {
  std::array<uint8_t, 256> r{};
  constexpr int ones[] = {0, 28, 30, 43, 48, 50, 52};
  for (int m : ones) r[m] = 1;
  for (int m = 0; m < 256; ++m)
    if (inRange(m, 16, 18) || inRange(m, 23, 24) || inRange(m, 36, 38) || inRange(m, 56, 58) || inRange(m, 76, 78) ||
        inRange(m, 90, 169) || inRange(m, 232, 234))
      r[m] = 1;
  return r;
}

}  // namespace

// Each inner row is one kind of register for banks 0 to 3. Banks 0 to 2 are 4 bytes apart but bank
// 3 lies 0x100 above bank 0, so the addresses are listed and not computed. The two sets have the
// same offsets from different bases.
const GpioRegSet kGpioRegSets[2] = {
    {{0x40E00000, 0x40E00004, 0x40E00008, 0x40E00100},
     {0x40E0000C, 0x40E00010, 0x40E00014, 0x40E0010C},
     {0x40E00018, 0x40E0001C, 0x40E00020, 0x40E00118},
     {0x40E00024, 0x40E00028, 0x40E0002C, 0x40E00124}},
    {{0xD4019000, 0xD4019004, 0xD4019008, 0xD4019100},
     {0xD401900C, 0xD4019010, 0xD4019014, 0xD401910C},
     {0xD4019018, 0xD401901C, 0xD4019020, 0xD4019118},
     {0xD4019024, 0xD4019028, 0xD401902C, 0xD4019124}},
};

// The set number counts from 1, hence the - 1 where the array is indexed.
int gpioRegSetOfModel(uint8_t model) { return isLateBoard(model) ? 2 : 1; }
const GpioRegSet& gpioRegsOfModel(uint8_t model) { return kGpioRegSets[gpioRegSetOfModel(model) - 1]; }

const std::array<uint8_t, 256> BeepIdx = makeBeepIdx();
const uint8_t LongBeepGpio[kBeepIdxRows] = {9, 9, 95, 77, 34, 100};
const uint8_t ShortBeepGpio[kBeepIdxRows] = {4, 17, 101, 78, 35, 101};
int beepLongGpio(uint8_t model) { return LongBeepGpio[BeepIdx[model]]; }
int beepShortGpio(uint8_t model) { return ShortBeepGpio[BeepIdx[model]]; }

const std::array<uint8_t, 256> backLightGpioCtl = makeBackLightGpio();
const std::array<uint8_t, 256> backLightSign = makeBackLightSign();

int backLightSignOf(uint8_t model, unsigned revision) {
  // The table holds 0 for both models, so model 32 gives 0 at revision 140 and 1 at revision 141.
  if (revision > 140 && (model == 32 || model == 230)) return 1;
  return backLightSign[model];
}

BackLightMeans backLightMeans(uint8_t model) {
  if (model == 25 || model == 26) return BackLightMeans::kPwm1;
  // The excluded models belong to the range 128..229 but fall through to kGpio: 131 gives kGpio,
  // 133 gives kPwm0.
  if (isEepromFamily(model) && !inRange(model, 130, 132) && model != 151 && model != 152) return BackLightMeans::kPwm0;
  return BackLightMeans::kGpio;
}

SerialModeLines serialModeLines(uint8_t model, int com) {
  // -1 marks a line that does not exist, here for an unknown port and below for port 1 of models
  // 233 and 234.
  if (com != 0 && com != 1) return {-1, -1};
  const bool c0 = com == 0;
  if (inRange(model, 90, 109)) return c0 ? SerialModeLines{103, 51} : SerialModeLines{98, 100};
  if (model == 233 || model == 234) return c0 ? SerialModeLines{103, 51} : SerialModeLines{-1, -1};
  if (model == 110 || model == 111 || inRange(model, 114, 127))
    return c0 ? SerialModeLines{80, 81} : SerialModeLines{82, 83};
  if (isLateBoard(model)) return c0 ? SerialModeLines{109, 110} : SerialModeLines{111, 112};
  return c0 ? SerialModeLines{10, 6} : SerialModeLines{5, 2};
}

namespace {

// Shared by the contrast register, contrast adjuster and backlight adjuster tables, so a model
// adjusted by kPwm for contrast also has a contrast register. Changing a range here changes all
// three.
constexpr bool pwmPanel(int m) {
  return inRange(m, 16, 31) || inRange(m, 36, 51) || inRange(m, 56, 71) || inRange(m, 76, 89);
}

// PWM duty registers written directly: entry 0 none.
constexpr int kGpioAddrs = 5;
constexpr uint32_t GpioAddrs[kGpioAddrs] = {0, 0x40C00004, 0x40B00004, 0xD401A004, 0xD401A404};

// Each model's entry of GpioAddrs for its backlight / contrast register.
constexpr std::array<uint8_t, 256> makeBkLightAddrIdx() {
  std::array<uint8_t, 256> r{};
  for (int m = 0; m < 256; ++m) {
    uint8_t i = 0;
    // Backlight and contrast use opposite registers on some models: model 20 has entry 1 for
    // backlight and 2 for contrast, model 233 has 2 and 1.
    if (inRange(m, 7, 10) || inRange(m, 90, 109) || inRange(m, 233, 234))
      i = 2;
    else if (inRange(m, 16, 51) || inRange(m, 56, 71) || inRange(m, 76, 89) || inRange(m, 110, 111) ||
             inRange(m, 230, 231))
      i = 1;
    else if (inRange(m, 112, 127))
      i = 3;
    else if (inRange(m, 128, 169))
      i = 4;
    r[m] = i;
  }
  return r;
}

constexpr std::array<uint8_t, 256> makeContrastAddrIdx() {
  std::array<uint8_t, 256> r{};
  for (int m = 0; m < 256; ++m) {
    uint8_t i = 0;
    if (pwmPanel(m))
      i = 2;
    else if (inRange(m, 233, 234))
      i = 1;
    r[m] = i;
  }
  return r;
}

constexpr std::array<PwmAdjuster, 256> makeContrastAdjuster() {
  std::array<PwmAdjuster, 256> r{};
  for (int m = 0; m < 256; ++m) {
    PwmAdjuster a = PwmAdjuster::kNone;
    // The same models are kIic in the backlight table, and both register tables leave them at
    // entry 0, as they are adjusted without a duty register.
    if (inRange(m, 0, 6) || inRange(m, 11, 15))
      a = PwmAdjuster::kIic;
    else if (pwmPanel(m))
      a = PwmAdjuster::kPwm;
    else if (inRange(m, 233, 234))
      a = PwmAdjuster::kPwmKm;
    r[m] = a;
  }
  return r;
}

constexpr std::array<PwmAdjuster, 256> makeBackLightAdjuster() {
  std::array<PwmAdjuster, 256> r{};
  for (int m = 0; m < 256; ++m) {
    PwmAdjuster a = PwmAdjuster::kNone;
    if (inRange(m, 0, 6) || inRange(m, 11, 15))
      a = PwmAdjuster::kIic;
    else if (inRange(m, 7, 10))
      a = PwmAdjuster::kPwm5657;
    else if (pwmPanel(m) || inRange(m, 32, 35) || inRange(m, 230, 231))
      a = PwmAdjuster::kPwm;
    else if (inRange(m, 90, 109) || m == 112 || m == 113 || inRange(m, 128, 169) || inRange(m, 233, 237))
      a = PwmAdjuster::kPwm5020;
    else if (inRange(m, 110, 111) || inRange(m, 114, 127))
      a = PwmAdjuster::kPwm4020;
    r[m] = a;
  }
  return r;
}

constexpr std::array<uint8_t, 256> bkLightAddrIdx = makeBkLightAddrIdx();
constexpr std::array<uint8_t, 256> contrastAddrIdx = makeContrastAddrIdx();

}  // namespace

// Entries run from 0 to 4, so the modulo changes none of them and only bounds the index. A result
// of 0 means the model has no such register.
uint32_t backLightRegOf(uint8_t model) { return GpioAddrs[bkLightAddrIdx[model] % kGpioAddrs]; }
uint32_t contrastRegOf(uint8_t model) { return GpioAddrs[contrastAddrIdx[model] % kGpioAddrs]; }

const std::array<PwmAdjuster, 256> contrastAdjuster = makeContrastAdjuster();
const std::array<PwmAdjuster, 256> backLightAdjuster = makeBackLightAdjuster();

int coprocBusyGpio(uint8_t model) {
  if (inRange(model, 90, 109) || model == 233 || model == 234) return 105;
  // Must precede the range 110..229, which contains both models: 111 gives 13, 112 gives 32.
  if (model == 112 || model == 113) return 32;
  if (inRange(model, 110, 229)) return 13;
  return 8;
}

namespace {

constexpr std::array<uint8_t, 256> makeVideoChannels() {
  // Models not set below keep 0.
  std::array<uint8_t, 256> t{};
  for (int m = 7; m <= 10; ++m) t[m] = 2;
  t[96] = 2;
  t[97] = 2;
  t[35] = 4;
  t[231] = 4;
  return t;
}

}  // namespace

const std::array<uint8_t, 256> videoChannels = makeVideoChannels();
