/*
 * Loads the project's alarm table and turns changes of each alarm's bit into beeps, sound clips,
 * backlight and a list of current alarms. initAlarmList drops the old table and lets init fill one
 * array element per record. After that, refreshAlarmList polls the elements through evaluate,
 * which calls addItem and removeItem; updateAlarmStatus runs the same check for one alarm but
 * leaves the list alone. List nodes live inside the array elements, so the list is valid only
 * while the array stays in place. The listed flag keeps each node from being inserted or counted
 * twice.
 */
#include "history/VAlarmObj.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/base/VBytes.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VAudio.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "graphics/VTextDraw.h"
#include "screen/VUxHmiDispatch.h"

VAlarmObj* VAlarmObj::pAlarmLogList = nullptr;
int VAlarmObj::alarm_amount = 0;
VAlmInfGList VAlarmObj::curAlarmList;
int32_t VAlarmObj::curAlarmItems = 0;
int32_t VAlarmObj::isAlarmInfoChange = 0;

namespace {

constexpr int kTextLabel = 1, kTextLibrary = 2, kTextPicture = 3;

// A negative offset is refused before the cast, which would turn it into a huge unsigned value.
bool fitsAt(int64_t o, uint64_t n) { return pfile != nullptr && o >= 0 && pfile->fits(static_cast<uint64_t>(o), n); }

}  // namespace

// On success the caller owns the object and *next is the offset just past the record; on refusal
// the result is null and *next is 0.
VText* readTextRecord(int kind, int o, int64_t* next) {
  *next = 0;
  if (kind < kTextLabel || kind > kTextPicture || !fitsAt(o, VText::kFixedBytes + 4)) return nullptr;
  // 64-bit arithmetic, as an offset near the int limit would overflow here.
  int64_t end = int64_t{o} + VText::kFixedBytes + 4;
  if (kind == kTextLabel) {
    uint32_t n = 0;
    if (!pfile->readU32At(static_cast<uint64_t>(o) + VText::kFixedBytes, &n) ||
        !pfile->fitsRecords(static_cast<uint64_t>(end), n, 2))
      return nullptr;
    // A label carries its count of 2-byte units after the fixed part: a count of 5 moves the end
    // on by 10 bytes.
    end += int64_t{n} * 2;
  } else if (kind == kTextLibrary && hmiVersion() > 24) {
    end += 8;  // the TrueType text table and the font table
    if (!fitsAt(o, static_cast<uint64_t>(end - o))) return nullptr;
  }
  if (end > std::numeric_limits<int>::max()) return nullptr;
  VText* t = nullptr;
  switch (kind) {
    case kTextLabel: t = new VLabeltext(o); break;
    case kTextLibrary: t = new VLibtext(o); break;
    default: t = new VPictext(o); break;
  }
  if (t != nullptr) *next = end;
  return t;
}

VAlarmObj::VAlarmObj() { vbytes::storeU32Le(soundInf, static_cast<uint32_t>(kNoSound)); }

// A listed node must leave the shared list before its memory goes. The item count is not lowered
// here; freeAlarmList zeroes it.
VAlarmObj::~VAlarmObj() {
  if (listed != 0) curAlarmList.removeItem(&node);
  node.unlink();
  delete text;
  text = nullptr;
}

// Reads head, optional text, sound and group into locals and stores them only once every step has
// succeeded, so a failed load keeps the previous text, sound and group.
int VAlarmObj::init(int offset) {
  listed = 0;
  if (!fitsAt(offset, kHeadSize)) return 0;
  unsigned char head[kHeadSize];
  if (!pfile->readAt(static_cast<uint64_t>(offset), head, sizeof head)) return 0;
  const int kind = head[17];
  int64_t next = int64_t{offset} + static_cast<int64_t>(kHeadSize);
  VText* t = nullptr;
  // Any other kind means no text record: the sound block then follows the head directly.
  if (kind >= kTextLabel && kind <= kTextPicture) {
    t = readTextRecord(kind, static_cast<int>(next), &next);
    if (t == nullptr) return 0;
  }
  unsigned char sound[kSoundSize];
  unsigned char groupBytes[kGroupSize] = {};
  // Formats without a sound block keep this default.
  vbytes::storeU32Le(sound, static_cast<uint32_t>(kNoSound));
  std::memset(sound + 4, 0, kSoundSize - 4);
  const int32_t version = hmiVersion();
  bool ok = true;
  if (version >= kSoundFormat) {
    ok = fitsAt(next, kSoundSize) && pfile->readAt(static_cast<uint64_t>(next), sound, kSoundSize);
    next += kSoundSize;
  }
  if (ok && version >= kGroupFormat)
    ok = fitsAt(next, kGroupSize) && pfile->readAt(static_cast<uint64_t>(next), groupBytes, kGroupSize);
  if (!ok || initBackCmpBase(offset) == 0) {
    delete t;
    return 0;
  }
  level = head[16];
  beepLength = vbytes::loadU16Le(head + 18);
  delete text;
  text = t;
  std::memcpy(soundInf, sound, kSoundSize);
  std::memcpy(groupBlock, groupBytes, kGroupSize);
  return 1;
}

bool VAlarmObj::hasShownText() const {
  return text != nullptr && text->rect.x2 >= text->rect.x1 && text->rect.y2 >= text->rect.y1;
}

int32_t VAlarmObj::group() const { return vbytes::loadI32Le(groupBlock); }
int32_t VAlarmObj::soundClip() const { return vbytes::loadI32Le(soundInf); }

int VAlarmObj::belong2(int low, int high) const { return low <= group() && group() <= high ? 1 : 0; }

// Works back from a node's address to its array index. The division truncates, so an address a few
// bytes before the first node also gives 0; the final address comparison rejects it.
VAlarmObj* VAlarmObj::ofNode(VListHead* n) {
  if (pAlarmLogList == nullptr || n == nullptr) return nullptr;
  const ptrdiff_t nodeAt = reinterpret_cast<char*>(&pAlarmLogList[0].node) - reinterpret_cast<char*>(pAlarmLogList);
  const ptrdiff_t i = (reinterpret_cast<char*>(n) - nodeAt - reinterpret_cast<char*>(pAlarmLogList)) /
                      static_cast<ptrdiff_t>(sizeof(VAlarmObj));
  if (i < 0 || i >= alarm_amount || &pAlarmLogList[i].node != n) return nullptr;
  return &pAlarmLogList[i];
}

void VAlarmObj::dispFormatInfo(VRect& rect) const {
  if ((VLwObj::Instance()->readLBDat(sysreg::kLbAlarmListOpt, 1) & 1) == 0) return;
  char digits[16];
  const int len = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(triggerCount));
  const VFont font = text != nullptr ? *text->getTextFont() : VFont{};
  dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(digits), font, rect, -1, 0);
  // Moves the caller's left edge past the count and one blank: count 12 with a zero 8 wide shifts
  // it by (2 + 1) * 8 = 24.
  const int step = (len + 1) * font.charSize('0', kEncProject).width;
  rect.x1 = static_cast<int16_t>(rect.x1 + step);
}

void VAlarmObj::addItem(int i) {
  if (i < 0 || i >= alarm_amount) return;
  VAlarmObj& a = pAlarmLogList[i];
  // An alarm without a visible text rectangle is never listed, though it still beeps and plays its
  // clip.
  if (a.listed != 0 || !a.hasShownText()) return;
  curAlarmList.insertItem(&a.node);
  a.listed = 1;
  ++curAlarmItems;
}

void VAlarmObj::removeItem(int i) {
  if (i < 0 || i >= alarm_amount) return;
  VAlarmObj& a = pAlarmLogList[i];
  if (a.listed == 0) return;
  curAlarmList.removeItem(&a.node);
  a.listed = 0;
  --curAlarmItems;
}

// Acts on changes only: with level 1, bits 0, 1, 1, 0 return 0, 1, 0, 1 and raise triggerCount
// once. A failed read returns 0 and keeps the state.
int VAlarmObj::evaluate(int index, bool withList) {
  unsigned char v = 0;
  if (readAddressData(&v, 1) != 1) return 0;
  const bool atLevel = (v & 1) == level;
  if (!atLevel) {
    if (active == 0) return 0;
    active = 0;
    // Whatever alarm started the beep, the end of one with a beep stops it.
    if (beepLength != 0) gpio_loopbeep(-1);
    if (withList && listed != 0) {
      removeItem(index);
      isAlarmInfoChange = 1;
    }
    return 1;
  }
  if (active != 0) return 0;
  active = 1;
  ++triggerCount;
  if (beepLength != 0) gpio_loopbeep(beepLength);
  VAudio::GotoPlay(soundClip());
  // The screen saver's time restarts only if the option is on and the backlight call returns 1.
  if (glob_append_info.alarmBackLight() != 0 && inputServices().backLight(1) == 1) AppendGlobInfo::initCurScrSaveTime();
  if (withList) {
    addItem(index);
    isAlarmInfoChange = 1;
  }
  return 1;
}

int VAlarmObj::updateAlarmStatus() {
  const int i = pAlarmLogList != nullptr ? static_cast<int>(this - pAlarmLogList) : -1;
  return evaluate(i >= 0 && i < alarm_amount ? i : -1, false);
}

void VAlarmObj::refreshAlarmList() {
  // Cleared first, so after the pass the flag tells whether this pass saw a change.
  isAlarmInfoChange = 0;
  for (int i = 0; i < alarm_amount; ++i) pAlarmLogList[i].evaluate(i, true);
}

void VAlarmObj::initAlarmList(int offset) {
  freeAlarmList();
  uint32_t n = 0;
  if (pfile == nullptr || offset <= 0 || !pfile->readU32At(static_cast<uint64_t>(offset), &n) || n == 0) return;
  const uint64_t listAt = static_cast<uint64_t>(offset) + 4;
  // The count is checked against the file before allocating, so a damaged one cannot demand a huge
  // array.
  if (n > static_cast<uint32_t>(std::numeric_limits<int>::max() / 4) || !pfile->fitsRecords(listAt, n, 4)) return;
  VAlarmObj* table = new VAlarmObj[n];
  if (table == nullptr) return;
  pAlarmLogList = table;
  alarm_amount = static_cast<int>(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = 0;
    // A bad entry leaves a default object in its slot, so later alarms keep their index.
    if (!pfile->readU32At(listAt + 4 * uint64_t{i}, &at) || at > static_cast<uint32_t>(std::numeric_limits<int>::max()))
      continue;
    table[i].init(static_cast<int>(at));
  }
  setTable(kTableAlarms, table, alarm_amount, static_cast<int>(sizeof(VAlarmObj)));
}

void VAlarmObj::freeAlarmList() {
  // The table is withdrawn before its memory is freed; the counters are reset after the
  // destructors have unlinked their nodes.
  setTable(kTableAlarms, nullptr, 0, 0);
  delete[] pAlarmLogList;
  pAlarmLogList = nullptr;
  alarm_amount = 0;
  curAlarmItems = 0;
  isAlarmInfoChange = 0;
}
