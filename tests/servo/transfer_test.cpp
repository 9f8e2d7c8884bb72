// Downloads (0x10..0x12) and uploads (0x17, 0x13..0x15) served through the
// link's dispatch, over UDP and the other channels; the pclink tool against
// them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/servo/TransferRig.h"

namespace {

using namespace servo;
using namespace transferrig;
namespace fs = std::filesystem;
using TransferTest = TransferRig;

// ---------------------------------------------------------------- downloads

// 32768 bytes: two full chunks and an empty rest, each with its chunk
// answer; a repeated packet answered and stored once; the final answer
// repeated every 50 passes; a second end request unanswered.
TEST_F(TransferTest, DownloadWritesTheFileInChunksAndRepeatsTheFinalAnswer) {
  // Eight packets of 4096 make exactly two chunks of 16384. With the start as 0 and the end as 9
  // the announced count is 10.
  const Bytes data = pattern(32768);
  EXPECT_EQ(one(startFrame("HMI0.hmi", 32768, 10)), xfer(0x10, 0, 1));
  for (unsigned p = 1; p <= 8; ++p) {
    const Bytes part(data.begin() + (p - 1) * 4096, data.begin() + p * 4096);
    EXPECT_EQ(one(dataFrame(p, part)), xfer(0x11, p, 1));
    // Packet 3 goes out twice. It gets the same answer again, and the comparison of the finished
    // file shows that its bytes were not stored a second time.
    if (p == 3) {
      EXPECT_EQ(one(dataFrame(p, part)), xfer(0x11, p, 1));
    }
  }
  // The end request is first answered with status 2, then by one answer for each chunk, and only
  // then by the final status 1.
  EXPECT_EQ(serve(endFrame(9, byteSum(data))),
            (Frames{xfer(0x12, 9, 2), chunk(2, 0), chunk(2, 1), chunk(2, 2), xfer(0x12, 9, 1)}));
  EXPECT_NE(console_.find("0 bytes writed"), std::string::npos) << console_;
  EXPECT_EQ(slept_, 200u);  // 100 ms after each full chunk on a late board
  EXPECT_EQ(fileBytes("app/HMI0.hmi"), data);
  EXPECT_EQ(modeOf("app/HMI0.hmi"), "644");
  // The finished file is the only entry, so no temporary file stays behind.
  for (const auto& e : fs::directory_iterator(path("app"))) EXPECT_EQ(e.path().filename(), "HMI0.hmi");

  Frames again;
  CaptureStdout();
  // 100 passes at one repetition every 50 give two more final answers.
  for (int pass = 0; pass < 100; ++pass) {
    analyse_package();
    for (Bytes& f : take(kChanUdp)) again.push_back(f);
  }
  GetCapturedStdout();
  EXPECT_EQ(again, (Frames{xfer(0x12, 9, 1), xfer(0x12, 9, 1)}));
  EXPECT_TRUE(serve(endFrame(9, byteSum(data))).empty());
  CaptureStdout();
  // 60 passes are more than one repetition interval, so a repetition still armed would show up
  // here.
  for (int pass = 0; pass < 60; ++pass) analyse_package();
  GetCapturedStdout();
  EXPECT_TRUE(take(kChanUdp).empty());  // the frame cleared the repetition
}

TEST_F(TransferTest, ModesByNameAndTheOldFileKeptOnARefusal) {
  // Programs and the driver become executable and the rest does not; "uncompile" shows that a name
  // that sounds like a program is not enough.
  struct Case {
    const char* name;
    const char* mode;
  } cases[] = {{"drv_p3.so", "755"}, {"gui", "755"},        {"fbserver", "755"},
               {"uncompile", "644"}, {"font16.bin", "644"}, {"HMI0.hmi", "644"}};
  for (const Case& c : cases) {
    const Bytes data = pattern(5000, static_cast<unsigned>(std::strlen(c.name)));
    const Frames got = download(c.name, data, kChanFifo);
    ASSERT_FALSE(got.empty()) << c.name;
    EXPECT_EQ(got.back(), xfer(0x12, 3, 1)) << c.name;
    EXPECT_EQ(fileBytes(std::string("app/") + c.name), data) << c.name;
    EXPECT_EQ(modeOf(std::string("app/") + c.name), c.mode) << c.name;
  }
  // A failed download leaves the previous file as it was.
  const Bytes before = fileBytes("app/gui");
  const Bytes other = pattern(5000, 99);
  // The helper sends the start and the data and returns the number that the end request must
  // carry.
  const unsigned end = startAndSend("gui", other, 4096, kChanFifo);
  // A sum that is one too high gives status 240, and the old program is still in place, so the new
  // data had not replaced it before the check.
  EXPECT_EQ(one(endFrame(end, byteSum(other) + 1), kChanFifo), xfer(0x12, end, 240));
  EXPECT_EQ(fileBytes("app/gui"), before);
}

// The refusals of the Part's open points: bad sums, short and long data,
// frames without a download.
TEST_F(TransferTest, BadSumsShortAndLongDataAndStrayFrames) {
  // With no start before them, data and end frames get no answer at all, not even a refusal.
  EXPECT_TRUE(serve(dataFrame(1, {1, 2, 3})).empty());
  EXPECT_TRUE(serve(endFrame(2, 6)).empty());

  const Bytes data = pattern(6000);
  unsigned end = startAndSend("a.bin", data);
  EXPECT_EQ(one(endFrame(end, byteSum(data) ^ 1)), xfer(0x12, end, 240));
  // The failed end closed the download, so sending the right sum afterwards comes too late.
  EXPECT_TRUE(serve(endFrame(end, byteSum(data))).empty());
  EXPECT_TRUE(serve(dataFrame(end, {1})).empty());

  // Lost zero packets keep the sum, not the size.
  Bytes zeros(8192, 0);
  // Only the first byte is not zero, so the sum is 5 whether or not the second packet arrives.
  // Packet 2 is left out on purpose, and only the count of 4096 out of 8192 bytes gives the loss
  // away.
  zeros[0] = 5;
  EXPECT_EQ(one(startFrame("b.bin", 8192, 4)), xfer(0x10, 0, 1));
  EXPECT_EQ(one(dataFrame(1, Bytes(zeros.begin(), zeros.begin() + 4096))), xfer(0x11, 1, 1));
  EXPECT_EQ(one(endFrame(3, 5)), xfer(0x12, 3, 240));

  // Data past the announced size is refused and not stored.
  EXPECT_EQ(one(startFrame("c.bin", 10, 3)), xfer(0x10, 0, 1));
  EXPECT_EQ(one(dataFrame(1, Bytes(8, 1))), xfer(0x11, 1, 1));
  EXPECT_EQ(one(dataFrame(2, Bytes(3, 1))), xfer(0x11, 2, 240));
  EXPECT_EQ(one(dataFrame(3, Bytes(2, 1))), xfer(0x11, 3, 1));
  EXPECT_EQ(serve(endFrame(4, 10)).back(), xfer(0x12, 4, 1));
  EXPECT_EQ(fileBytes("app/c.bin"), Bytes(10, 1));
  EXPECT_FALSE(exists("app/a.bin"));
  EXPECT_FALSE(exists("app/b.bin"));

  // More bytes than the packets can carry, and a packet count without room
  // for the bar: refused, or served without a division by zero.
  EXPECT_EQ(one(startFrame("d.bin", 5000, 1)), xfer(0x10, 0, 240));
  // The bar is drawn while gui is down, so the odd packet count has to pass through its arithmetic
  // here.
  gui_running = 0;
  EXPECT_EQ(one(startFrame("d.bin", 4, 1)), xfer(0x10, 0, 1));
  EXPECT_EQ(one(dataFrame(1, {1, 2, 3, 4})), xfer(0x11, 1, 1));
  EXPECT_EQ(serve(endFrame(2, 10)).back(), xfer(0x12, 2, 1));
}

// While gui is down the bar follows the data packets; a count without data
// packets leaves it empty.
TEST_F(TransferTest, TheBarFollowsThePacketsWhileGuiIsDown) {
  gui_running = 0;
  bar_width = 102;
  bar_height = 10;
  EXPECT_EQ(one(startFrame("a.bin", 8 * 100, 10)), xfer(0x10, 0, 1));
  EXPECT_EQ(load_bar_filled(), 0);
  for (unsigned p = 1; p <= 4; ++p) EXPECT_EQ(one(dataFrame(p, Bytes(100, 1))), xfer(0x11, p, 1));
  // Ten packets less start and end leave eight with data. Four of them are half, which is 50 of
  // the 100 pixels that remain of width 102 without a pixel on either side.
  EXPECT_EQ(load_bar_filled(), 50);
  // Less start and end, these counts leave -1 and 0 data packets, neither of which may be used as
  // a divisor.
  for (unsigned packets : {1u, 2u}) {
    EXPECT_EQ(one(startFrame("b.bin", 1, packets)), xfer(0x10, 0, 1));
    EXPECT_EQ(one(dataFrame(1, {1})), xfer(0x11, 1, 1));
    EXPECT_EQ(load_bar_filled(), 0) << packets;
  }
}

TEST_F(TransferTest, NamesOutsideTheRuleAreRefusedAtTheStart) {
  fs::create_directories(path("outside"));
  // The link's own name looks harmless, but it leads out of the working directory, to a file that
  // does not exist. Writing through it would create that file and change the listing.
  fs::create_symlink(path("outside/target"), path("app/link"));
  fs::create_directories(path("app/dir"));
  const std::set<std::string> before = listing();
  for (const char* name : {"/etc/init.d/rcS", "../x", "a/b", "/disk/sd/../x", "/disk/sdx/a", "abcdefghij0123456789",
                           "link", "dir", "", "."}) {
    EXPECT_EQ(one(startFrame(name, 4, 3)), xfer(0x10, 0, 240)) << name;
    // A refused start opens no download, so the frames after it go unanswered.
    EXPECT_TRUE(serve(dataFrame(1, {1, 2, 3, 4})).empty()) << name;
    EXPECT_TRUE(serve(endFrame(2, 10)).empty()) << name;
  }
  EXPECT_EQ(listing(), before);
  // The name ends at its first 0 byte.
  EXPECT_EQ(one(makeFrame(0x10, cat({be16(0), be32(1), be16(3), text("ok.txt"), {0}, text("/../../etc/passwd")}))),
            xfer(0x10, 0, 1));
}

// The medium word of a project download and the medium's presence.
TEST_F(TransferTest, ProjectsOnAMediumAndTheFreeSpace) {
  // 3 is a marker that differs from the values written below, 1 for the SD card and 0 for the
  // working directory, so it shows whether a refused start touched the word.
  const unsigned char word[2] = {3, 0};
  ASSERT_EQ(write_sram(word, kSramProjectMedium, 2), 1);
  EXPECT_EQ(one(startFrame("/disk/sd/HMI0.hmi", 100, 3)), xfer(0x10, 0, 240));
  EXPECT_EQ(sramBytes(kSramProjectMedium, 2), (Bytes{3, 0}));

  // The card has to be both inserted and mounted before a path under /disk/sd is accepted.
  ASSERT_EQ(board::insertMediumStandIn("sd", 4000, 2000), 0);
  fs::create_directories(path("disk/sd"));
  ASSERT_EQ(board::mountMedium("/dev/mmc/blk0/part1", "/disk/sd", "vfat", 0, ""), 0);
  const Bytes data = pattern(700);
  EXPECT_EQ(download("/disk/sd/HMI0.hmi", data).back(), xfer(0x12, 2, 1));
  EXPECT_EQ(fileBytes("media/sd/HMI0.hmi"), data);
  EXPECT_EQ(sramBytes(kSramProjectMedium, 2), (Bytes{1, 0}));

  // HMI0.hmi of the working directory: the free space and the old file.
  writeFile("dev/mtd3.free", "1000");
  writeFile("app/HMI0.hmi", std::string(500, 'o'));
  EXPECT_EQ(one(startFrame("HMI0.hmi", 1500, 3)), xfer(0x10, 0, 240));
  // The refused start left the word at the value of the card download before it.
  EXPECT_EQ(sramBytes(kSramProjectMedium, 2), (Bytes{1, 0}));
  EXPECT_NE(console_.find("space=1500"), std::string::npos) << console_;
  EXPECT_EQ(one(startFrame("HMI0.hmi", 1499, 3)), xfer(0x10, 0, 1));
  EXPECT_EQ(sramBytes(kSramProjectMedium, 2), (Bytes{0, 0}));
}

TEST_F(TransferTest, GreyPanelsTakeButDoNotWriteGuiAndServoBak) {
  eeprom_shadow[kEeModel] = 27;
  const Bytes enter = cat({{1}, Bytes(settings::kLinkTag, settings::kLinkTag + settings::kLinkTagLen)});
  EXPECT_EQ(one(makeFrame(0x01, enter)), stdAnswer(0x01, 1));
  for (const char* name : {"gui", "servo.bak"}) {
    // The only answer is a final success with number 0 and no chunk answers, so the sender sees a
    // finished download although no file appears.
    EXPECT_EQ(download(name, pattern(300)), (Frames{xfer(0x12, 0, 1)})) << name;
    EXPECT_FALSE(exists(std::string("app/") + name));
  }
  // Another name on the same panel takes the normal way, with the end request as number 2, and is
  // written.
  EXPECT_EQ(download("plcgate", pattern(300)).back(), xfer(0x12, 2, 1));
  EXPECT_TRUE(exists("app/plcgate"));
}

TEST_F(TransferTest, PackagesGoToMemorySlotZeroForStateSix) {
  const Bytes data = pattern(9000);
  // As with the skipped files there is one final answer numbered 0, but here the bytes are kept,
  // in memory slot 0, and the main state changes so that the package gets loaded.
  EXPECT_EQ(download("demo.pkg", data), (Frames{xfer(0x12, 0, 1)}));
  EXPECT_EQ(main_status, kStateLoadPackage);
  EXPECT_EQ(PkgFd, 0);
  EXPECT_EQ(HmiNo, 0);
  ASSERT_EQ(mem_file_size(0), data.size());
  Bytes got(data.size());
  EXPECT_EQ(VRead(0, got.data(), got.size()), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, data);
  EXPECT_FALSE(exists("app/demo.pkg"));
}

// Kernel and logo images go to their partitions; the kernel record holds the
// image's size and the sum of its words once the image is written.
TEST_F(TransferTest, KernelAndLogoImagesInTheirPartitions) {
  partition("mtd1", 4 * 65536);
  partition("mtd2", 4 * 65536);
  const Bytes kernel = pattern(70001, 3), logo = pattern(5000, 4);
  // 70001 bytes need 18 data packets, which makes the end request number 19.
  EXPECT_EQ(download("zImage", kernel).back(), xfer(0x12, 19, 1));
  const std::string k = readFile("dev/mtd2");
  EXPECT_EQ(Bytes(k.begin(), k.begin() + 70001), kernel);
  uint32_t sum = 0;
  for (size_t i = 0; i < kernel.size(); i += 4)
    for (size_t j = 0; j < 4 && i + j < kernel.size(); ++j) sum += uint32_t{kernel[i + j]} << (8 * j);
  EXPECT_EQ(vbytes::loadU32Le(eeprom_shadow + 208), 70001u);
  EXPECT_EQ(vbytes::loadU32Le(eeprom_shadow + 212), sum);
  // The record is kept in SRAM as well, at the same offset.
  EXPECT_EQ(sramBytes(208, 8), Bytes(eeprom_shadow + 208, eeprom_shadow + 216));

  EXPECT_EQ(download("logo", logo).back(), xfer(0x12, 3, 1));
  const std::string l = readFile("dev/mtd1");
  EXPECT_EQ(Bytes(l.begin(), l.begin() + 5000), logo);
  // Too large for the logo, and a partition that fails: 242.
  MAX_LOGO_SIZE = 4000;
  EXPECT_EQ(download("logo", logo).back(), xfer(0x12, 3, 242));
  // The injected erase fault hits block 0, so the kernel download fails with 242.
  writeFile("dev/mtd2.faults", "erase 0\n");
  EXPECT_EQ(download("zImage", kernel).back(), xfer(0x12, 19, 242));
  // After the failure both words of the record read all ones and no longer describe the image
  // written before.
  EXPECT_EQ(vbytes::loadU32Le(eeprom_shadow + 208), 0xFFFFFFFFu);
  EXPECT_EQ(vbytes::loadU32Le(eeprom_shadow + 212), 0xFFFFFFFFu);
  // Five bytes are the word 1 and a short word holding 2, hence 3.
  EXPECT_EQ(image_word_sum(reinterpret_cast<const unsigned char*>("\x01\x00\x00\x00\x02"), 5), 3u);
}

// ------------------------------------------------------------------ uploads

TEST_F(TransferTest, ProjectUploadBehindItsPassword) {
  ProjectBuilder b(26);
  b.settings().setUploadPassword("1234");
  const Bytes project = b.build().bytes();
  writeFile("app/HMI0.hmi", std::string(project.begin(), project.end()));
  // Status 2 tells the sender that the project has a password; a file without one is answered with
  // 1.
  EXPECT_EQ(one(selectFrame("HMI0.hmi")), stdAnswer(0x17, 2));
  EXPECT_NE(console_.find("servo: get 64"), std::string::npos);
  // Until the password has been accepted, neither the size nor a data packet is given out.
  EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());
  EXPECT_TRUE(serve(askFrame(0x15, 2)).empty());
  EXPECT_EQ(one(passwordFrame("1235")), xfer(0x13, 1, 240));
  EXPECT_EQ(one(passwordFrame("1234")), xfer(0x13, 1, 1));
  uint32_t sum = 0;
  EXPECT_EQ(uploadAll(kChanUdp, nullptr, &sum), project);
  EXPECT_EQ(sum, byteSum(project));
  EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());  // the check ends with the upload

  // The same password guards a project on a medium.
  ASSERT_EQ(board::insertMediumStandIn("usb1", 4000, 2000), 0);
  fs::create_directories(path("disk/usb1"));
  ASSERT_EQ(board::mountMedium("/dev/sda1", "/disk/usb1", "vfat", 0, ""), 0);
  writeFile("media/usb1/HMI0.hmi", std::string(project.begin(), project.end()));
  EXPECT_EQ(one(selectFrame("/disk/usb1/HMI0.hmi")), stdAnswer(0x17, 2));
  // The empty password opens only files without one of their own, so it is refused here and
  // accepted for the open project below.
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 240));
  EXPECT_EQ(one(passwordFrame("1234")), xfer(0x13, 1, 1));
  EXPECT_EQ(uploadAll(kChanUdp, nullptr, &sum), project);

  // Without a password the default value opens it.
  const Bytes open = ProjectBuilder(26).build().bytes();
  writeFile("app/HMI0.hmi", std::string(open.begin(), open.end()));
  EXPECT_EQ(one(selectFrame("HMI0.hmi")), stdAnswer(0x17, 1));
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 1));
}

TEST_F(TransferTest, TheSeventhWrongPasswordLocksUploads) {
  writeFile("app/notes.txt", "abc");
  EXPECT_EQ(one(selectFrame("notes.txt")), stdAnswer(0x17, 1));
  // Six wrong tries get the ordinary refusal and the seventh gets 0xFF. From then on the correct,
  // empty password is answered with 0xFF too, and no data can be asked for.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(one(passwordFrame("99")), xfer(0x13, 1, 240)) << i;
  EXPECT_EQ(one(passwordFrame("99")), xfer(0x13, 1, 0xFF));
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 0xFF));
  EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());
}

TEST_F(TransferTest, PacketSizesByChannelAndProtocol) {
  const Bytes data = pattern(10000);
  writeFile("app/data.bin", std::string(data.begin(), data.end()));
  struct Case {
    int channel, protocol;
    size_t packet;
    // The order of the rows matters: the FIFO has no packet size of its own and takes over the
    // 4096 that the USB row before it has set.
    size_t slices;  // writes of one full data packet
  } cases[] = {{kChanUdp, 1, 4200, 1},
               {kChanSerial, 1, 1024, 1},
               {kChanUsb, 1, 120, 1},
               {kChanUsb, 2, 4096, 33},
               {kChanFifo, 1, 4096, 1}};
  for (const Case& c : cases) {
    protocol_version_id = c.protocol;
    EXPECT_EQ(one(selectFrame("data.bin"), c.channel), stdAnswer(0x17, 1));
    EXPECT_EQ(one(passwordFrame(""), c.channel), xfer(0x13, 1, 1));
    Frames size;
    std::vector<size_t> lengths;
    uint32_t sum = 0;
    EXPECT_EQ(uploadAll(c.channel, &lengths, &sum, &size), data) << c.channel;
    EXPECT_EQ(sum, byteSum(data));
    const size_t full = data.size() / c.packet;
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0], makeFrame(0x14, cat({be16(0), be32(10000),
                                            be16(unsigned((data.size() + c.packet - 1) / c.packet + 3))})));
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths.front(), c.packet) << c.channel;
    // The last packet holds the remainder, 1600 bytes for UDP. A size that divides evenly would
    // end on a full packet, not on an empty one.
    EXPECT_EQ(lengths.back(), full * c.packet == data.size() ? c.packet : data.size() % c.packet);
    // How many writes a full packet took.
    EXPECT_EQ(one(passwordFrame(""), c.channel), xfer(0x13, 1, 1));
    serve(askFrame(0x14, 0), c.channel);
    EXPECT_EQ(serve(askFrame(0x15, 2), c.channel).size(), c.slices) << c.channel << "/" << c.protocol;
  }
  // The FIFO keeps the packet size of the upload before.
  EXPECT_EQ(one(passwordFrame(""), kChanUdp), xfer(0x13, 1, 1));
  serve(askFrame(0x14, 0), kChanUdp);
  const Bytes fifo = one(askFrame(0x14, 0), kChanFifo);
  EXPECT_EQ(fifo, makeFrame(0x14, cat({be16(0), be32(10000), be16(3 + 3)})));
}

TEST_F(TransferTest, WebPicturesAndRefusedNames) {
  makeIpc();
  writeFile("var/hmi.jpg", "jpeg bytes");
  writeFile("var/index.html", "<img src=\"hmi.jpg\">");
  SetLB(sysreg::kLbWebOn);
  // The web server is on, but the picture bit is not set yet, so the selection is refused, and the
  // password step then reports 241 because no file is selected.
  EXPECT_EQ(one(selectFrame("hmi.pic")), stdAnswer(0x17, 240));
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 241));
  SetLB(sysreg::kLbWebPicture);
  EXPECT_EQ(one(selectFrame("hmi.scr")), stdAnswer(0x17, 1));
  // Accepting the picture uses up the bit; the next one has to be announced afresh.
  EXPECT_EQ(ReadLB(sysreg::kLbWebPicture), 0);
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 1));
  uint32_t sum = 0;
  EXPECT_EQ(uploadAll(kChanUdp, nullptr, &sum), text("jpeg bytes"));

  for (const char* name : {"/etc/passwd", "../HMI0.hmi", "/var/index.html", "/disk/sd/../../x"}) {
    EXPECT_EQ(one(selectFrame(name)), stdAnswer(0x17, 240)) << name;
    EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 241)) << name;
    EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());
  }
  // A well-formed name is not looked up at the selection, so a missing file shows only at the
  // password step, as 241.
  EXPECT_EQ(one(selectFrame("missing.bin")), stdAnswer(0x17, 1));
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 241));
  EXPECT_NE(console_.find("upload: file not find!"), std::string::npos);
}

TEST_F(TransferTest, LogoUploadsByTheirHeader) {
  partition("mtd1", 65536 * 5);
  MAX_LOGO_SIZE = 262000;
  // 100 x 50 pixels of 16 bits.
  Bytes head(16, 0);
  vbytes::storeU16Le(head.data() + 4, 100);
  vbytes::storeU16Le(head.data() + 6, 50);
  head[9] = 16;
  vbytes::storeU32Le(head.data() + 12, 100 + 50 + 16);
  // 100 * 50 pixels of two bytes are 10000; with the 16 header bytes that gives the 10016 reported
  // below.
  Bytes image = cat({head, pattern(10000)});
  std::string flash = readFile("dev/mtd1");
  std::copy(image.begin(), image.end(), flash.begin());
  writeFile("dev/mtd1", flash);
  EXPECT_EQ(one(selectFrame("logo")), stdAnswer(0x17, 1));
  EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 1));
  uint32_t sum = 0;
  EXPECT_EQ(uploadAll(kChanUdp, nullptr, &sum), image);
  EXPECT_NE(console_.find("upload file size=10016"), std::string::npos);

  // A sum that does not hold, and a size past what was read.
  struct Case {
    unsigned width, height;
    uint32_t sumDelta;
  } bad[] = {{100, 50, 1}, {60000, 3, 0}};
  for (const Case& c : bad) {
    vbytes::storeU16Le(head.data() + 4, static_cast<uint16_t>(c.width));
    vbytes::storeU16Le(head.data() + 6, static_cast<uint16_t>(c.height));
    vbytes::storeU32Le(head.data() + 12, c.width + c.height + 16 + c.sumDelta);
    // Only the header is replaced; the pixels in the partition stay as they were.
    std::copy(head.begin(), head.end(), flash.begin());
    writeFile("dev/mtd1", flash);
    EXPECT_EQ(one(selectFrame("logo")), stdAnswer(0x17, 1));
    // The header is judged at the password step, not at the selection, which still answers 1.
    EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 241)) << c.width;
    EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());
  }
  EXPECT_NE(console_.find("upload: logo data bad"), std::string::npos);
}

// The end of a session or an upload frees the buffers and ends what ran.
TEST_F(TransferTest, SessionAndUploadEndsFreeTheBuffers) {
  writeFile("app/a.txt", "abc");
  for (uint8_t end : {0x0F, 0x45}) {
    EXPECT_EQ(one(selectFrame("a.txt")), stdAnswer(0x17, 1));
    EXPECT_EQ(one(passwordFrame("")), xfer(0x13, 1, 1));
    // An upload and a download are now open together, and the single end frame has to close both:
    // neither the size request nor the data and end frames get an answer afterwards.
    EXPECT_EQ(one(startFrame("b.txt", 3, 3)), xfer(0x10, 0, 1));
    EXPECT_EQ(one(makeFrame(end)), stdAnswer(end, 1));
    EXPECT_TRUE(serve(askFrame(0x14, 0)).empty());
    EXPECT_TRUE(serve(dataFrame(1, {1, 2, 3})).empty());
    EXPECT_TRUE(serve(endFrame(2, 6)).empty());
    // Puts the state back so that the second end frame starts from the same one as the first.
    main_status = kStateRun;
  }
}

// --------------------------------------------------------------- the tool

// pclink in a thread while this thread serves servo's UDP receiver; the
// tool's exit code, its output and its progress lines.
int runTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  // Both threads use this flag, so it is atomic. The exit code and the texts are written by the
  // tool thread and read only after the join, and need no protection.
  std::atomic<bool> done{false};
  int code = -1;
  std::thread tool([&] {
    code = testkit::pclink::runCaptured(args, out, err);
    done = true;
  });
  CaptureStdout();
  // Serves until the tool is done, but for 60 seconds at most. After that the join still waits for
  // the tool to give up by itself.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !done && std::chrono::steady_clock::now() < end;) {
    linkrig::serveUdp();
    usleep(200);
  }
  tool.join();
  GetCapturedStdout();
  return code;
}

TEST_F(TransferTest, PclinkDownloadsAndUploadsBackWithProgress) {
  ProjectBuilder b(26);
  b.settings().setUploadPassword("4321");
  Bytes project = b.build().bytes();
  // 40000 bytes: two full chunks and a rest.
  ASSERT_LT(project.size(), 40000u);
  const Bytes tail = pattern(40000 - project.size(), 5);
  project.insert(project.end(), tail.begin(), tail.end());
  writeFile("pc/demo.hmi", std::string(project.begin(), project.end()));
  const std::string udp = "127.0.0.1:" + std::to_string(linkrig::portOf(sock_descriptor));
  std::string out, err;
  ASSERT_EQ(runTool({"--udp", udp, "download", path("pc/demo.hmi"), "--as", "HMI0.hmi"}, &out, &err), 0) << err;
  EXPECT_EQ(fileBytes("app/HMI0.hmi"), project);
  // Ten data packets for 40000 bytes, plus start and end, make 12.
  const unsigned total = static_cast<unsigned>((project.size() + 4095) / 4096 + 2);
  EXPECT_NE(err.find("download HMI0.hmi: " + std::to_string(total) + "/" + std::to_string(total) + " packets (100%)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("download HMI0.hmi: chunk 0 of 2 written"), std::string::npos) << err;
  EXPECT_NE(err.find("download HMI0.hmi: chunk 2 of 2 written"), std::string::npos) << err;
  size_t lines = 0;
  for (size_t at = 0; (at = err.find(" packets (", at)) != std::string::npos; ++at) ++lines;
  // The progress is thinned out: 10 or 11 lines come from 12 packets, and the repeated search
  // counts them by their common text.
  EXPECT_GE(lines, 10u);
  EXPECT_LE(lines, 11u);

  // The refused password ends the tool with 1, and the same upload then works with the right one,
  // so a single wrong try does not block the file.
  EXPECT_EQ(runTool({"--udp", udp, "upload", "HMI0.hmi", "--password", "1", "-o", path("pc/back.hmi")}, &out, &err), 1);
  EXPECT_NE(err.find("password refused, status 240"), std::string::npos) << err;
  ASSERT_EQ(runTool({"--udp", udp, "upload", "HMI0.hmi", "--password", "4321", "-o", path("pc/back.hmi")}, &out, &err),
            0)
      << err;
  EXPECT_EQ(fileBytes("pc/back.hmi"), project);
  EXPECT_NE(err.find("upload HMI0.hmi: "), std::string::npos) << err;

  // A refused name: non-zero with the status.
  EXPECT_EQ(runTool({"--udp", udp, "download", path("pc/demo.hmi"), "--as", "../x"}, &out, &err), 1);
  EXPECT_NE(err.find("download ../x: start refused, status 240"), std::string::npos) << err;
  // Called directly, with nobody serving the link, and without a password or output file. The exit
  // code 2 therefore comes without any answer from servo and differs from the 1 of a refusal.
  EXPECT_EQ(testkit::pclink::runCaptured({"--udp", udp, "upload", "HMI0.hmi"}, &out, &err), 2);
}

}  // namespace
