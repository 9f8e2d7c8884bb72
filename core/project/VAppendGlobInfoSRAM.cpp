/*
 * Builds the SRAM copy of the settings as a byte image in raw. save fills the image from a
 * settings record, local_ip_info and the link table, and reads current SRAM for what those cannot
 * supply. Nothing reaches SRAM until write is called, and since save leaves some bytes untouched,
 * raw must be read or zeroed beforehand.
 */
#include "core/project/VAppendGlobInfoSRAM.h"

#include <cstring>

#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VComObj.h"

int VComInfoSRAM::loadComInf(int link) {
  if (!keepsLinksInSram(hwModel())) return 0;
  if (link < 0) return 0;
  const VComInfo* c = VComInfo::FindItem(static_cast<unsigned>(link));
  if (!c) return 0;
  // The record's one-byte fields are widened to words here, so offsets differ from VComInfo: 2 + 4
  // + 4 x 2 + 12 = 26 bytes.
  vbytes::storeU16Le(raw + 0, c->work_mode);
  vbytes::storeU32Le(raw + 2, c->baud_or_ip);
  vbytes::storeU16Le(raw + 6, c->data_bits);
  vbytes::storeU16Le(raw + 8, c->parity);
  vbytes::storeU16Le(raw + 10, c->stop_bits);
  vbytes::storeU16Le(raw + 12, static_cast<uint16_t>(c->slave_station));
  for (int i = 0; i < 3; ++i) vbytes::storeU32Le(raw + 14 + 4 * i, static_cast<uint32_t>(c->drv_param[i]));
  return 1;
}

uint32_t AppendGlobInfoSRAM::addr(size_t off) const {
  uint32_t a = 0;
  // Only the low byte of each word counts: words 10, 1, 168, 192 give 0xC0A8010A, which is
  // 192.168.1.10.
  for (int k = 0; k < 4; ++k) a |= uint32_t{u16(off + 2 * size_t(k)) & 0xFFu} << (8 * k);
  return a;
}

void AppendGlobInfoSRAM::setAddr(size_t off, uint32_t a) {
  for (int k = 0; k < 4; ++k) setU16(off + 2 * size_t(k), static_cast<uint16_t>(a >> (8 * k) & 0xFF));
}

namespace {
size_t gradeOffset(int g) {
  // kSize lies past the last field, so u32 returns 0 and setU32 writes nothing for a bad grade.
  if (g < 0 || g >= AppendGlobInfo::kMaxGrades) return AppendGlobInfoSRAM::kSize;
  return g < 3 ? AppendGlobInfoSRAM::kGrades0 + 4 * size_t(g) : AppendGlobInfoSRAM::kGrades3 + 4 * size_t(g - 3);
}
}  // namespace

uint32_t AppendGlobInfoSRAM::gradePassword(int g) const { return u32(gradeOffset(g)); }
void AppendGlobInfoSRAM::setGradePassword(int g, uint32_t v) { setU32(gradeOffset(g), v); }

void AppendGlobInfoSRAM::save(const AppendGlobInfo& rec) {
  // Values of the project are held to what it has before they are kept.
  setU16(kStartWin, static_cast<uint16_t>(AppendGlobInfo::usableStartWin(rec.startWin())));
  setU16(kScrSaveTime, static_cast<uint16_t>(rec.scrSaveTime()));
  setU16(kTouchBeep, static_cast<uint16_t>(rec.touchBeep()));
  raw[kPopupOrder] = rec.popupOrder();
  // The order is one byte in a 16-bit word; a stale high byte would change the word's value.
  raw[kPopupOrder + 1] = 0;
  raw[kCommonWinOrder] = rec.commonWinOrder();
  std::memset(raw + kCommonWinOrder + 1, 0, 3);
  setU16(kExRtc, static_cast<uint16_t>(rec.u32(AppendGlobInfo::kExRtc)));
  const int16_t lang = rec.curLanguage();
  // Valid languages are 0 to count - 1: with 3 languages, 3 becomes 0.
  setU16(kCurLanguage, static_cast<uint16_t>(lang >= 0 && lang < rec.languageCount() ? lang : 0));
  setU16(kCurLanguage + 2, 0);
  setU16(kPortSwap, 0);
  for (int g = 0; g < AppendGlobInfo::kMaxGrades; ++g) setGradePassword(g, rec.gradePassword(g));
  if (local_ip_info.usable()) {
    setAddr(kIp, local_ip_info.ip);
    setAddr(kGateway, local_ip_info.gateway);
    setAddr(kNetmask, local_ip_info.netmask);
  } else {
    // Addresses that cannot be the interface's leave the stored ones.
    for (const size_t field : {kIp, kGateway, kNetmask}) {
      // Eight bytes are one address, four words of two bytes. After a short read the field keeps
      // what raw held.
      unsigned char cur[8];
      if (VInComObj::readSRAM(cur, kSramOffset + static_cast<int>(field), sizeof cur) == static_cast<int>(sizeof cur))
        std::memcpy(raw + field, cur, sizeof cur);
    }
  }

  unsigned char port[2];
  if (VInComObj::readSRAM(port, kSramOffset + kServoPort, 2) == 2) std::memcpy(raw + kServoPort, port, 2);
  const size_t slots[2] = {kLink0, kLink1};
  for (int link = 0; link < 2; ++link) {
    unsigned char* slot = raw + slots[link];
    VComInfoSRAM form;
    if (form.loadComInf(link)) {
      std::memcpy(slot, form.raw, VComInfoSRAM::kSize);
      // Clears the 14 bytes behind the 26-byte form, so nothing of an earlier link stays in the
      // slot.
      std::memset(slot + VComInfoSRAM::kSize, 0, VComInfoSRAM::kSlotSize - VComInfoSRAM::kSize);
    } else {
      unsigned char cur[VComInfoSRAM::kSlotSize];
      if (VInComObj::readSRAM(cur, kSramOffset + static_cast<int>(slots[link]), sizeof cur) ==
          static_cast<int>(sizeof cur))
        std::memcpy(slot, cur, sizeof cur);
    }
  }
}

// A short transfer counts as failure, so raw must not be taken as a full record after 0.
int AppendGlobInfoSRAM::read() { return VInComObj::readSRAM(raw, kSramOffset, kSize) == static_cast<int>(kSize); }

int AppendGlobInfoSRAM::write() const {
  return VInComObj::writeSRAM(raw, kSramOffset, kSize) == static_cast<int>(kSize);
}
