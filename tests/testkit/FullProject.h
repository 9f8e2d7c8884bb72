// A project with every global table and every settings field filled with
// distinct values, for the builder round trip and the hmidump golden texts.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "testkit/ProjectBuilder.h"

namespace fullproject {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

// The byte to expect at index i of the task bar block, counting up from 0x10 so that a shifted
// block shows.
inline unsigned char taskBarByte(size_t i) { return static_cast<unsigned char>(0x10 + i); }

// A record of n bytes starting with a four-letter tag.
inline Bytes record(const std::string& tag, size_t n) {
  Bytes b(n);
  // Bytes after the tag hold their own index, cut to eight bits: record("win1", 36) is w, i, n, 1,
  // then 4 to 35. A misplaced or shortened record can be told by its content. A tag longer than n
  // is cut off.
  for (size_t i = 0; i < n; ++i)
    b[i] = i < tag.size() ? static_cast<unsigned char>(tag[i]) : static_cast<unsigned char>(i);
  return b;
}

// One digit keeps the tag at four letters: account(0) begins with acc0.
inline Bytes account(int a) { return record("acc" + std::to_string(a), ProjectBuilder::kAccountSize); }

inline ProjectBuilder build(int32_t version) {
  ProjectBuilder b(version);
  b.setStartCode("RNDTRIP1");
  b.setStartReserved(0x01020304);
  b.setChecksum(0xCAFEF00D);
  b.setNetwork(ProjectBuilder::ipv4(127, 0, 0, 5), ProjectBuilder::ipv4(127, 0, 0, 1),
               ProjectBuilder::ipv4(255, 0, 0, 0), 3);

  // The two links use baudOrIp differently: this one holds an IPv4 address, the next the rate
  // 115200. Negative values in params and slaveStation make a sign lost on the way visible.
  ProjectBuilder::Link e;
  e.id = 0;
  e.mode = 85;
  e.setTcpPort(8502);
  e.baudOrIp = ProjectBuilder::ipv4(127, 0, 0, 2);
  e.driver = 7;
  e.params = {1, -2, 300000};
  e.slaveStation = -1;
  e.maxWords = 64;
  e.maxBits = 256;
  e.wordGap = 4;
  e.bitGap = 16;
  b.addLink(e);
  ProjectBuilder::Link s;
  s.id = 1;
  s.mode = 2;
  s.dataBits = 8;
  s.parity = 2;
  s.baudOrIp = 115200;
  s.stopBits = 1;
  s.slave = 1;
  s.driver = 3;
  s.slaveStation = 5;
  s.maxWords = 32;
  s.maxBits = 128;
  s.wordGap = 1;
  s.bitGap = 2;
  b.addLink(s);

  b.setCountBlock(0xDEAD, {4, 5, 6, 0, 0, 9});
  std::array<unsigned char, ProjectBuilder::kTaskBarSize> tb{};
  for (size_t i = 0; i < tb.size(); ++i) tb[i] = taskBarByte(i);
  b.setTaskBar(tb);

  // A reference into b, so each setter below changes the builder that is returned.
  ProjectBuilder::Settings& g = b.settings();
  g.setColorBits(16);
  g.setScreenSaverMinutes(5);
  g.setStartWindow(1);
  g.setQuickWindow(-1);
  g.setCommonWindow(2);
  g.setCommonWindowOrder(1);
  g.setPopupOrder(1);
  g.setStartMacro(1);
  g.setLanguage(1);
  g.setLanguageCount(2);
  g.setUploadPassword("4321");
  // Sixteen grades get 1000 to 1015, so two swapped grades would differ.
  for (int grade = 0; grade < 16; ++grade) g.setGradePassword(grade, 1000u + grade);
  g.setPrinterModel(-1);
  g.setCursorColor(0xF800);
  g.setTouchBeep(1);
  g.setEventMax(500);
  g.setEventRwAddr(6000);
  g.setCanUpload(1);
  g.setEventExData({0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7});
  g.setFileBrowserWindow(7);
  g.setPrintPort(3);
  std::array<unsigned char, 16> ps{};
  for (size_t i = 0; i < ps.size(); ++i) ps[i] = static_cast<unsigned char>(0xC0 + i);
  g.setPrintSerial(ps);
  g.setSaverWindow(2);
  g.setWindowSaverMinutes(10);
  g.setAlarmBackLight(1);
  g.setSaverReturn(1);
  g.setConfirmWindow(4);
  g.setGradeCount(5);
  g.setRecOper(11, 12);
  g.setExRtc(1);
  for (int i = 0; i < 3; ++i) g.setStamp(i, 91u + i);
  g.setTextAlpha(true);
  g.setStatusTexts(record("sitx", 12));
  g.setStartFlags(3);
  g.setForbidColor(0x1234);
  g.setFtp(true);
  // A space, a semicolon and a quote: characters that a careless split or quoting would break.
  g.setFtpPassword("a b;c'd");
  g.setShotStorage(2);
  g.setIoctPeriod(3);
  g.setScrollBarWidth(30);
  g.setInputFontHeight(28);
  g.setPasswordWindow(8);
  g.setNetPrinter(record("ntpt", 8));
  b.addAccount(account(0));
  b.addAccount(account(1));

  for (int i = 0; i < 3; ++i) b.addStrLib(record("sli" + std::to_string(i), 8));
  // The empty window entry comes before the real ones and the empty macro after its one, so gaps
  // are covered at both ends.
  b.addNoWindow();
  b.addWindow(record("win1", 36));
  b.addWindow(record("win2", 36));
  b.addMacro(record("mcro", 10));
  b.addNoMacro();

  b.addStation({1, 0, 8000, ProjectBuilder::ipv4(127, 0, 0, 2)});
  b.addStation({2, 9, 8001, ProjectBuilder::ipv4(127, 0, 0, 3)});
  b.addCodeMap(0, 0xA1A1, 0x3000);
  b.addCodeMap(0, 0xA1A2, 0x3001);
  std::array<unsigned char, 16> rest{};
  // Only the last byte is set, so a record that is cut short or moved by one loses it.
  rest[15] = 0x5A;
  b.addExMem(1);
  b.addExMem(3, rest);
  std::array<unsigned char, 16> clip{};
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<unsigned char>(0x60 + i);
  b.addSound(clip);
  // The second clip counts from 0x70 and the first from 0x60, 16 bytes each, so they share no
  // value.
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<unsigned char>(0x70 + i);
  b.addSound(clip);
  b.addCodeMap(1, 0x0041, 0x0061);
  return b;
}

}  // namespace fullproject
