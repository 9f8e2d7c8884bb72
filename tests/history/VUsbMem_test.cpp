// The directory cursor on a panel root folder: path limits, hold-file naming
// and search, numbered files with the caller's capacity, listings, deleting
// one level deep, and a scripted directory reader.
#include "history/VUsbMem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/VStrList.h"
#include "testkit/PanelRootFixture.h"

namespace {

// Writes hold files as a 16-byte head followed by data, and turns a list into strings that can be
// compared, such as "sub/|42" for the text "sub/" with icons 4 and 2.
class UsbMemTest : public PanelRootFixture {
 protected:
  void writeHold(const std::string& rel, const VFileStoreHead& h, const std::string& rest = "") {
    unsigned char b[16];
    h.toBytes(b);
    writeFile(rel, std::string(reinterpret_cast<char*>(b), 16) + rest);
  }
  std::vector<std::string> names(VListHead& list) {
    std::vector<std::string> out;
    for (VListHead* p = list.next; p != &list; p = p->next) {
      VStrList* n = VStrList::ofLink(p);
      std::string icons;
      for (int i = 0; i < n->iconCount(); ++i) icons += static_cast<char>('0' + n->icons[i]);
      out.push_back(std::string(n->text()) + "|" + icons);
    }
    // Directory entries come in no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  void freeList(VListHead& list) { VStrList::Free(&list); }
};

// The base head: the tests change ident or medium in copies of it to get heads that must not match
// each other. Its files are named hevt with four digits and .evt.
const VFileStoreHead kEvt{{'.', 'e', 'v', 't'}, 7, 0x12345678, 1};

TEST_F(UsbMemTest, PathEditingKeepsTheLimitOf255Characters) {
  VUsbMem m("/disk/sd/");
  EXPECT_EQ(m.ent("trend/"), 1);
  EXPECT_TRUE(m.isEqualTo("/disk/sd/trend/"));
  EXPECT_EQ(m.esc(), 1);
  EXPECT_TRUE(m.isEqualTo("/disk/sd/"));
  const std::string base = "/" + std::string(249, 'a');  // 250 characters
  m.go(base.c_str());
  EXPECT_EQ(m.ent("bcdef"), 1) << "255 fits";
  m.go(base.c_str());
  EXPECT_EQ(m.ent("bcdefg"), 0) << "256 does not";
  EXPECT_TRUE(m.isEqualTo(base.c_str())) << "unchanged";
  m.go("/");
  EXPECT_EQ(m.esc(), 0);
  char out[VUsbMem::kPathSize];
  // go() cuts an overlong path to 255 characters, whereas ent() refuses it and leaves the path as
  // it was.
  m.go(std::string(400, 'x').c_str());
  m.loadDirs(out);
  EXPECT_EQ(std::string(out).size(), 255u);
}

TEST_F(UsbMemTest, NewHoldFilesAreNumberedAfterTheHighest) {
  ASSERT_TRUE(VUsbMem("/").openDir("disk/"));
  ASSERT_TRUE(VUsbMem("/disk/").openDir("sd/"));
  ASSERT_TRUE(VUsbMem("/disk/sd/").openDir("historystore/"));
  VUsbMem m("/disk/sd/historystore/");
  // The caller owns the returned descriptor and has to close it.
  int fd = m.lookupHoldFile(kEvt);
  ASSERT_GE(fd, 1);
  close(fd);
  EXPECT_TRUE(exists("disk/sd/historystore/hevt0000.evt"));
  struct stat st;
  ASSERT_EQ(stat(path("disk/sd/historystore/hevt0000.evt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // This content is shorter than a head and matches none, yet its number counts: the next file
  // becomes 0004, and the free numbers 1 and 2 aren't filled.
  writeFile("disk/sd/historystore/hevt0003.evt", "other head");
  VFileStoreHead second = kEvt;
  second.ident = 8;
  fd = m.lookupHoldFile(second);
  ASSERT_GE(fd, 1);
  close(fd);
  EXPECT_TRUE(exists("disk/sd/historystore/hevt0004.evt"));
  EXPECT_EQ(m.getNewFileNo("hevt"), 5);
  // 0 means that no file has this prefix yet, and -1 that the folder can't be read.
  EXPECT_EQ(m.getNewFileNo("htrd"), 0);
  EXPECT_EQ(VUsbMem("/disk/none/").getNewFileNo("hevt"), -1);
}

TEST_F(UsbMemTest, TheHeadIsFoundAmongSeveralHoldFilesAndKeepsItsData) {
  VFileStoreHead a = kEvt, b = kEvt, c = kEvt;
  // The three heads differ in one field at a time, so a search that left out ident or medium would
  // stop at the wrong file.
  a.ident = 1;
  b.ident = 2;
  c.medium = 2;
  writeHold("disk/sd/historystore/hevt0000.evt", a, "AAAA");
  writeHold("disk/sd/historystore/hevt0001.evt", b, "BBBB");
  writeHold("disk/sd/historystore/hevt0002.evt", c, "CCCC");
  VUsbMem m("/disk/sd/historystore/");
  char buf[8] = {};
  // The result counts only the data after the head, 4 bytes here, even though the buffer has room
  // for 8.
  EXPECT_EQ(m.loadHold(b, buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "BBBB");
  // The offset counts from the start of the file: 18 is the 16-byte head plus 2, so the first two
  // C stay and "xy" replaces the others.
  EXPECT_EQ(m.storeHold(c, "xy", 2, 18), 1);
  EXPECT_EQ(readFile("disk/sd/historystore/hevt0002.evt").substr(16), "CCxy");
  EXPECT_FALSE(exists("disk/sd/historystore/hevt0003.evt")) << "no new file for a head that has one";
  EXPECT_EQ(m.getMatchedFile(VFileStoreHead{{'.', 't', 'r', 'd'}, 1, 0, 1}), -1);
  EXPECT_EQ(VUsbMem("/disk/none/").loadHold(a, buf, 8), -1);
  EXPECT_EQ(VUsbMem("/disk/none/").storeHold(a, "x", 1, 16), 0);
}

TEST_F(UsbMemTest, FileNumbersFillNoMoreThanTheCapacity) {
  for (const char* f : {"20240101.csv", "20240102.csv", "20240103.csv", "7.csv", "x.csv.bak", "notes.txt"})
    writeFile(std::string("disk/sd/log/a/") + f, "");
  writeFile("disk/sd/log/a/sub.csv/keep", "");  // a folder is no file
  VUsbMem m("/disk/sd/log/a/");
  int out[8] = {};
  std::vector<std::string> got;
  // The pattern may stand anywhere in the name, so x.csv.bak counts too. Having no leading digits,
  // it gives the number 0.
  EXPECT_EQ(m.getFileNos(out, 8, ".csv", &got), 5);
  std::vector<int> nums(out, out + 5);
  std::sort(nums.begin(), nums.end());
  EXPECT_EQ(nums, (std::vector<int>{0, 7, 20240101, 20240102, 20240103}));
  EXPECT_EQ(got.size(), 5u);
  int small[2] = {-1, -1};
  int guard = 12345;
  EXPECT_EQ(m.getFileNos(small, 2, ".csv"), 2);
  EXPECT_EQ(guard, 12345);
  EXPECT_EQ(m.getFileNos(out, 0, ".csv"), 0);
  EXPECT_EQ(VUsbMem("/disk/none/").getFileNos(out, 8, ".csv"), -1);
  EXPECT_EQ(m.files(), 6);
  EXPECT_EQ(m.folders(), 3) << "., .. and sub.csv";
}

TEST_F(UsbMemTest, DelAllFilesGoesOneLevelDeepAndNeverUp) {
  for (const char* f : {"top.csv", "trend/a.csv", "trend/a.trd", "trend/s/b.csv", "trend/s/deep/c.csv"})
    writeFile(std::string("disk/sd/") + f, "");
  VUsbMem m("/disk/sd/trend/");
  // The 1 reports success, not a count, as two files go here: a.csv and s/b.csv. The .. entry is a
  // directory as well and must be skipped, or top.csv would be deleted.
  EXPECT_EQ(m.delAllFiles(".csv"), 1);
  EXPECT_FALSE(exists("disk/sd/trend/a.csv"));
  EXPECT_FALSE(exists("disk/sd/trend/s/b.csv"));
  EXPECT_TRUE(exists("disk/sd/trend/s/deep/c.csv"));
  EXPECT_TRUE(exists("disk/sd/trend/a.trd"));
  EXPECT_TRUE(exists("disk/sd/top.csv"));
  EXPECT_TRUE(exists("disk/sd/trend/s/deep"));
  // A null pattern matches every file of the folder itself; subfolders are left alone.
  EXPECT_EQ(m.delCurDirFiles(nullptr), 1);
  EXPECT_FALSE(exists("disk/sd/trend/a.trd"));
  EXPECT_TRUE(exists("disk/sd/trend/s"));
}

TEST_F(UsbMemTest, ListsByFlagsAndPatterns) {
  for (const char* f : {"p.pkg", "r.rcp", "t.txt", "sub/x"}) writeFile(std::string("disk/usb1/") + f, "");
  VUsbMem m("/disk/usb1/");
  // An empty string ends the patterns, so the last row lists nothing. The icon goes with the file
  // type and not with the pattern's position: .rcp comes first in the second row and still gets 9.
  // A .txt file isn't listed even when asked for.
  struct Row {
    std::vector<const char*> patterns;
    std::vector<std::string> listed;
  } rows[] = {
      {{".pkg", ""}, {"p.pkg|8"}},
      {{".rcp", ".pkg", ""}, {"p.pkg|8", "r.rcp|9"}},
      {{".txt", ""}, {}},
      {{"", ".pkg"}, {}},
  };
  for (const Row& r : rows) {
    VListHead list;
    std::vector<const char*> p = r.patterns;
    EXPECT_EQ(m.getFileList(&list, p.data()), static_cast<int>(r.listed.size()));
    EXPECT_EQ(names(list), r.listed);
    freeList(list);
  }
  VListHead list;
  EXPECT_EQ(m.getFileList(&list, nullptr), 0);
  // The flags choose both the entries and their icons: this set lists ../ and sub/ with two icons
  // each, the one below only sub/ with icon 7. Neither lists the folder's own . entry.
  EXPECT_EQ(m.getFolderList(&list, 1 | 0x400 | 0x100), 2);
  EXPECT_EQ(names(list), (std::vector<std::string>{"../|43", "sub/|42"}));
  freeList(list);
  EXPECT_EQ(m.getFolderList(&list, 3 | 0x200), 1);
  EXPECT_EQ(names(list), (std::vector<std::string>{"sub/|7"}));
  freeList(list);
}

TEST_F(UsbMemTest, ScriptedReaderAndOverlongEntries) {
  // A listing the tests script: an entry whose full path passes 255
  // characters is passed over.
  struct Script : VDirReader {
    // The second name has 254 characters; with the 9 of "/disk/sd/" that makes 263, past the
    // limit. The array below has four places, so the expected 2 isn't caused by its size.
    std::vector<std::string> entries;
    int forEach(const std::string&, const std::function<bool(const char*)>& each) override {
      // A false result from the callback ends the listing early, which the reader has to respect.
      for (const std::string& e : entries)
        if (!each(e.c_str())) break;
      return 0;
    }
    bool isDir(const std::string& p) override { return p.back() == 'd'; }
  } script;
  script.entries = {"1.csv", std::string(250, '9') + ".csv", "2.csv", "dird"};
  setDirReader(&script);
  VUsbMem m("/disk/sd/");
  int out[4] = {};
  EXPECT_EQ(m.getFileNos(out, 4, ".csv"), 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(m.folders(), 1);
  // The overlong name is included here: files() counts it, while getFileNos() passes over it.
  EXPECT_EQ(m.files(), 3);
  setDirReader(nullptr);
}

}  // namespace
