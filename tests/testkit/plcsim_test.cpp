// The simulated PLC as a port thread sees it: reached only through the entry
// points the loader found.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "plcgate/driver_loader.h"
#include "tests/plcgate/PlcsimFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Value initialization zeroes the request first, so a field not set below never carries stack
// garbage into the plug-in.
PLC_REQ request(uint16_t plc, uint8_t type, uint8_t id, int32_t start, uint16_t offset = 0) {
  PLC_REQ r{};
  r.plc_id = plc;
  r.reg_type = type;
  r.reg_id = id;
  r.start = start;
  r.byte_offset = offset;
  return r;
}

class PlcsimTest : public PlcsimFixture {
 protected:
  // Installs the plug-in under a name of its own for port n, then sets the port up from a serial
  // record and lets the real loader fill port.entry. The returned reference is to the port from
  // newPort(). A failed load is reported with EXPECT, because ASSERT needs a function returning
  // void.
  port_driver& loadPort(int n, const char* so = PLCSIM_PLAIN_SO, uint16_t driver = 7) {
    install(so, "drv_p" + std::to_string(n) + ".so");
    VComInfo rec = serialRecord(static_cast<uint8_t>(n));
    rec.driver_no = driver;
    port_driver& port = newPort();
    driver_port_setup(port, rec, "/dev/ttyS1");
    testing::internal::CaptureStdout();
    const bool ok = load_port_driver(port, 0, {});
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    return port;
  }

  // One read or write of count elements through the port's entry points;
  // buf is the 1024-byte I/O buffer.
  static int read(port_driver& p, PLC_REQ req, uint32_t count, Bytes& buf) {
    // resize keeps what is already there: a buffer prefilled with 0xEE reaches the plug-in
    // unchanged, so callers can tell whether a read delivered anything. An empty one grows with
    // zeros.
    buf.resize(PLC_IO_MIN_BUFFER);
    PLC_IO io{count, buf.data()};
    return p.entry.plc_read(&req, &io, &p.param);
  }
  // buf is taken by value, so padding it to the full I/O size leaves the caller's data as it was.
  static int write(port_driver& p, PLC_REQ req, uint32_t count, Bytes buf) {
    buf.resize(PLC_IO_MIN_BUFFER);
    PLC_IO io{count, buf.data()};
    return p.entry.plc_write(&req, &io, &p.param);
  }
};

// Bits, bytes, words and double words by element, with the byte offset.
TEST_F(PlcsimTest, ReadsAndWritesTheMemoryByElement) {
  port_driver& port = loadPort(1);
  unsigned char* mem = memory(1);
  ASSERT_NE(mem, nullptr);
  unsigned char* sp = space(mem, 1, 7);
  // Neighbouring bytes all differ, so a block read from the wrong place cannot match by chance.
  for (int i = 0; i < 64; ++i) sp[i] = static_cast<uint8_t>(0x10 + i);

  struct Case {
    const char* what;
    uint8_t type;
    int32_t start;
    uint16_t offset;
    uint32_t count;
    size_t first;  // first byte of the block in the space
    size_t bytes;
  };
  // The first byte is start times element width plus offset: words from 10 begin at 10 * 2 = 20,
  // and double word 2 with offset 2 begins at 2 * 4 + 2 = 10.
  const Case cases[] = {
      {"bytes", 1, 5, 0, 3, 5, 3},
      {"words", 2, 10, 0, 3, 20, 6},
      {"double words", 4, 2, 0, 2, 8, 8},
      {"double word from byte 2", 4, 2, 2, 1, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buf;
    ASSERT_EQ(read(port, request(1, c.type, 7, c.start, c.offset), c.count, buf), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.bytes), Bytes(sp + c.first, sp + c.first + c.bytes));

    // The whole 64-byte window is compared after the write, so a stray byte beside the block shows
    // up too. The snapshot is put back at the end so the next case finds the same pattern.
    const Bytes before(sp, sp + 64);
    Bytes data(c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(write(port, request(1, c.type, 7, c.start, c.offset), c.count, data), 0);
    Bytes want = before;
    std::copy(data.begin(), data.end(), want.begin() + static_cast<std::ptrdiff_t>(c.first));
    EXPECT_EQ(Bytes(sp, sp + 64), want);
    std::copy(before.begin(), before.end(), sp);
  }

  // Ten bits from bit 13: bits 5-7 of byte 1 and bits 0-6 of byte 2.
  sp[1] = 0xA6;
  sp[2] = 0x3C;
  sp[3] = 0x99;
  Bytes buf;
  ASSERT_EQ(read(port, request(1, 0, 7, 13), 10, buf), 0);
  // The first bit asked for becomes bit 0 of the buffer. Bits 5-7 of 0xA6 give 5, and the low
  // seven bits of 0x3C go above them: 5 + (0x3C << 3) = 0x1E5, stored low byte first.
  EXPECT_EQ(buf[0], 0xE5);
  // Ten bits fill only two bits of the second byte; the rest of it is not checked.
  EXPECT_EQ(buf[1] & 0x03, 0x01);
  ASSERT_EQ(write(port, request(1, 0, 7, 13), 10, Bytes{0x5A, 0x03}), 0);
  EXPECT_EQ(sp[0], 0x10);
  // The ten bits written are 0x35A. Their low three, 2, land in bits 5-7 as 0x40 and the old low
  // bits 0x06 stay, giving 0x46; the other seven, 0x35A >> 3 = 0x6B, go to the next byte, whose
  // top bit was and stays 0.
  EXPECT_EQ(sp[1], 0x46);
  EXPECT_EQ(sp[2], 0x6B);
  EXPECT_EQ(sp[3], 0x99);
  // Another station and area are other spaces.
  EXPECT_EQ(space(mem, 0, 7)[1], 0);
  EXPECT_EQ(space(mem, 1, 6)[1], 0);
}

TEST_F(PlcsimTest, BlocksOutsideTheMemoryAreRefused) {
  port_driver& port = loadPort(1);
  unsigned char* mem = memory(1);
  ASSERT_NE(mem, nullptr);
  struct Case {
    const char* what;
    PLC_REQ req;
    uint32_t count;
  };
  // The range cases miss by the least possible amount. Two words from the last word leave one
  // outside, five bits are asked where four remain, and the last double word moved by one byte
  // ends one byte too far. 1024 / 2 + 1 = 513 words need 1026 bytes of buffer.
  const Case cases[] = {
      {"no such station", request(PLCSIM_STATIONS, 2, 0, 0), 1},
      {"negative start", request(0, 2, 0, -1), 1},
      {"past the space", request(0, 2, 0, PLCSIM_SPACE_BYTES / 2 - 1), 2},
      {"bits past the space", request(0, 0, 0, PLCSIM_SPACE_BYTES * 8 - 4), 5},
      {"offset past the space", request(0, 4, 0, PLCSIM_SPACE_BYTES / 4 - 1, 1), 1},
      {"more than the buffer", request(0, 2, 0, 0), PLC_IO_MIN_BUFFER / 2 + 1},
      {"unknown width", request(0, 3, 0, 0), 1},
  };
  const Bytes zero(PLCSIM_SPACE_BYTES, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buf(PLC_IO_MIN_BUFFER, 0xEE);
    EXPECT_EQ(read(port, c.req, c.count, buf), 3);
    // A refused read must leave the whole buffer alone, not just its first bytes.
    EXPECT_EQ(buf, Bytes(PLC_IO_MIN_BUFFER, 0xEE));
    EXPECT_EQ(write(port, c.req, c.count, Bytes(PLC_IO_MIN_BUFFER, 0x77)), 3);
    EXPECT_EQ(Bytes(space(mem, 0, 0), space(mem, 0, 0) + PLCSIM_SPACE_BYTES), zero);
  }
}

TEST_F(PlcsimTest, CallLogCarriesTheRequest) {
  port_driver& port = loadPort(2);
  unsigned char* sp = space(memory(2), 3, 200);
  sp[20] = 0x34;
  sp[21] = 0x12;
  Bytes buf;
  ASSERT_EQ(read(port, request(3, 2, 200, 10), 1, buf), 0);
  // Byte element 40 with offset 1 starts at byte 41, which the last check looks at.
  ASSERT_EQ(write(port, request(3, 1, 200, 40, 1), 2, Bytes{0xAB, 0xCD}), 0);
  const std::vector<SimCall> log = calls(2);
  ASSERT_EQ(log.size(), 4u);  // init, init2, read, write
  const SimCall& r = log[2];
  EXPECT_EQ(r.entry, "tn_plc_read");
  EXPECT_EQ(r.at("req.plc"), "3");
  EXPECT_EQ(r.at("req.type"), "2");
  EXPECT_EQ(r.at("req.id"), "200");
  EXPECT_EQ(r.at("req.start"), "10");
  EXPECT_EQ(r.at("req.offset"), "0");
  EXPECT_EQ(r.at("io.count"), "1");
  // The data is logged as hex in memory order, so the word 0x1234 appears low byte first.
  EXPECT_EQ(r.at("data"), "3412");
  EXPECT_EQ(r.at("param.driver"), "7");
  EXPECT_EQ(r.at("result"), "0");
  const SimCall& w = log[3];
  EXPECT_EQ(w.entry, "tn_plc_write");
  EXPECT_EQ(w.at("req.offset"), "1");
  EXPECT_EQ(w.at("data"), "abcd");
  EXPECT_EQ(sp[41], 0xAB);
}

// Results, counts, lost link and delay follow the control file as it changes.
TEST_F(PlcsimTest, ControlFileSetsResults) {
  port_driver& port = loadPort(1);
  unsigned char* sp = space(memory(1), 0, 1);
  sp[0] = 0x55;
  const PLC_REQ req = request(0, 1, 1, 0);
  // Makes n reads and returns their results in order. Each gets a fresh buffer of 0xEE, so a
  // failed read that delivered data would be noticed.
  auto reads = [&](int n) {
    std::vector<int> r;
    for (int i = 0; i < n; ++i) {
      Bytes buf(PLC_IO_MIN_BUFFER, 0xEE);
      const int res = read(port, req, 1, buf);
      if (res != 0) {
        EXPECT_EQ(buf[0], 0xEE) << "a failed read delivers nothing";
      }
      r.push_back(res);
    }
    return r;
  };

  // The first number is the result and the second how many calls get it; after two calls reads
  // succeed again. Without a second number the result holds for every call.
  control(1, "result read 2 2\n");
  EXPECT_EQ(reads(3), (std::vector<int>{2, 2, 0}));
  control(1, "result read 7   # every call\n");
  EXPECT_EQ(reads(2), (std::vector<int>{7, 7}));
  control(1, "result read 3 1\nresult write 5\n");
  EXPECT_EQ(reads(2), (std::vector<int>{3, 0}));
  EXPECT_EQ(write(port, req, 1, Bytes{0x11}), 5);
  EXPECT_EQ(sp[0], 0x55) << "a failed write changes nothing";
  // The settings are the same as before and only the trailing remark differs, yet the used-up
  // single failure is armed again.
  control(1, "result read 3 1\nresult write 5 # changed: counts restart\n");
  EXPECT_EQ(reads(2), (std::vector<int>{3, 0}));

  control(1, "link_lost 1\n");
  EXPECT_EQ(reads(2), (std::vector<int>{PLCSIM_LOST_RESULT, PLCSIM_LOST_RESULT}));
  EXPECT_EQ(write(port, req, 1, Bytes{0x11}), PLCSIM_LOST_RESULT);
  control(1, "link_lost 0\n");
  EXPECT_EQ(reads(1), (std::vector<int>{0}));
  EXPECT_EQ(write(port, req, 1, Bytes{0x11}), 0);
  EXPECT_EQ(sp[0], 0x11);

  // With no control file the simulation falls back to plain success.
  std::filesystem::remove(portFile(PLCSIM_CTL_NAME, 1));
  EXPECT_EQ(reads(1), (std::vector<int>{0}));

  control(1, "delay_ms 40\n");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(reads(1), (std::vector<int>{0}));
  // Only the lower bound is checked, since a busy machine can make the read take any amount
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
}

// Copies of one built file are separate ports with separate memories.
TEST_F(PlcsimTest, EachCopyIsItsOwnPort) {
  port_driver& one = loadPort(1);
  port_driver& two = loadPort(2);
  // Different addresses show that the dynamic loader mapped two separate objects. A single shared
  // one would also share its static data between the ports.
  ASSERT_NE(one.entry.plc_write, two.entry.plc_write);
  ASSERT_EQ(write(one, request(0, 2, 5, 0), 1, Bytes{0x01, 0x02}), 0);
  ASSERT_EQ(write(two, request(0, 2, 5, 0), 1, Bytes{0x03, 0x04}), 0);
  EXPECT_EQ(space(memory(1), 0, 5)[0], 0x01);
  EXPECT_EQ(space(memory(2), 0, 5)[0], 0x03);
  EXPECT_EQ(entryNames(1).back(), "tn_plc_write");
  EXPECT_EQ(entryNames(2).back(), "tn_plc_write");
}

TEST_F(PlcsimTest, DamagedMemoryFileIsAnError) {
  port_driver& port = loadPort(1);
  {
    // Opening the stream cuts the file to nothing before the short text goes in. The enclosing
    // block closes it, so the text is on file before the read.
    std::ofstream bad(portFile(PLCSIM_MEM_NAME, 1));
    bad << "not a memory file";
  }
  Bytes buf(PLC_IO_MIN_BUFFER, 0xEE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(port, request(0, 2, 0, 0), 1, buf), 3);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("plcsim_p1.mem: wrong size"), std::string::npos);
  EXPECT_EQ(buf[0], 0xEE);
}

// servo and gui load the file for its information word only.
TEST_F(PlcsimTest, DriverInfoWordFromControl) {
  install(PLCSIM_PLAIN_SO, "drv_p4.so");
  control(4, "driver_info 0x00030011\n");
  // The leading "./" makes dlopen take the name as a path instead of searching the library
  // directories. No init entry point is called before the information word is asked for.
  void* h = dlopen("./drv_p4.so", RTLD_NOW);
  ASSERT_NE(h, nullptr) << dlerror();
  auto info = reinterpret_cast<tn_plc_driver_info_fn>(dlsym(h, "tn_plc_driver_info"));
  ASSERT_NE(info, nullptr);
  uint32_t word = 0;
  info(&word);
  EXPECT_EQ(word, 0x00030011u);
  // The library stays loaded, so the second call shows that the word follows the control file at
  // each call and is 0 without one.
  std::filesystem::remove(portFile(PLCSIM_CTL_NAME, 4));
  info(&word);
  EXPECT_EQ(word, 0u);
  dlclose(h);
}

PLC_BATCH_ITEM item(uint8_t plc, uint8_t type, uint8_t id, int32_t element, uint16_t count, uint16_t offset = 0) {
  PLC_BATCH_ITEM it{};
  it.plc_id = plc;
  it.reg_type = type;
  it.reg_id = id;
  it.element = element;
  it.count = count;
  it.byte_offset = offset;
  return it;
}

std::vector<PLC_BATCH_ITEM> batchItems() {
  // By byte, these are a word at 3 * 2 = 6, twenty bits from bit 4, a double word at 1 * 4 + 1 =
  // 5, and byte 7. Widths, offsets and overlapping blocks are thus mixed in one batch.
  return {item(1, 2, 9, 3, 1), item(1, 0, 9, 4, 20), item(1, 4, 9, 1, 1, 1), item(1, 1, 9, 7, 1)};
}

void presetBatchSpace(unsigned char* sp) {
  for (int i = 0; i < 16; ++i) sp[i] = static_cast<uint8_t>(0x40 + i);
}

// Values as the items above read from presetBatchSpace.
void expectBatchValues(const std::vector<PLC_BATCH_ITEM>& it) {
  // Word 3 covers bytes 6 and 7; value bytes beyond the item's width must read as zero. For the
  // bits, 0x424140 >> 4 = 0x42414 is stored low byte first.
  EXPECT_EQ(Bytes(it[0].value, it[0].value + 4), (Bytes{0x46, 0x47, 0, 0}));
  // Bits 4..23: the high nibble of byte 0, bytes 1 and 2 below it.
  EXPECT_EQ(Bytes(it[1].value, it[1].value + 4), (Bytes{0x14, 0x24, 0x04, 0}));
  EXPECT_EQ(Bytes(it[2].value, it[2].value + 4), (Bytes{0x45, 0x46, 0x47, 0x48}));
  EXPECT_EQ(Bytes(it[3].value, it[3].value + 4), (Bytes{0x47, 0, 0, 0}));
}

TEST_F(PlcsimTest, BatchReadsTheRegisteredItems) {
  port_driver& port = loadPort(1, PLCSIM_BATCH_SO, 404);
  presetBatchSpace(space(memory(1), 1, 9));
  std::vector<PLC_BATCH_ITEM> items = batchItems();
  const int n = static_cast<int>(items.size());

  // A batch read needs an earlier registration of the same items; without one it returns 3 and the
  // call log marks it as unregistered.
  EXPECT_EQ(port.entry.omron_plc_read(items.data(), n, &port.param), 3) << "nothing registered";
  EXPECT_EQ(calls(1).back().at("unregistered"), "1");
  ASSERT_EQ(port.entry.omron_plc_register(items.data(), n, &port.param), 0);
  ASSERT_EQ(port.entry.omron_plc_read(items.data(), n, &port.param), 0);
  expectBatchValues(items);

  std::vector<PLC_BATCH_ITEM> other = batchItems();
  other[2].element = 2;
  EXPECT_EQ(port.entry.omron_plc_read(other.data(), n, &port.param), 3) << "not the batch";
  // A shorter list is refused even though its items all match the start of the registered batch.
  EXPECT_EQ(port.entry.omron_plc_read(items.data(), n - 1, &port.param), 3) << "not the batch";

  control(1, "result register 2 1\n");
  // The control file makes this one registration fail, so other must not replace items as the
  // batch the next read is checked against.
  EXPECT_EQ(port.entry.omron_plc_register(other.data(), n, &port.param), 2);
  EXPECT_EQ(port.entry.omron_plc_read(items.data(), n, &port.param), 0) << "a failed registration keeps the last batch";
  const SimCall last = calls(1).back();
  EXPECT_EQ(last.at("items"), "4");
  // The fields are station, type, id, element, count, offset and the four value bytes in hex.
  EXPECT_EQ(last.items.at(1), "1:0:9:4:20:0:14240400");
}

// The CAN forms take the spi_mutex they are given for the whole call.
TEST_F(PlcsimTest, CanCallsHoldTheSpiMutex) {
  // The steps of loadPort are repeated here because a CAN port needs its own work mode, a further
  // setup argument and the loader that takes the mutex.
  install(PLCSIM_CAN_SO, "drv_p1.so");
  VComInfo rec = serialRecord(1);
  rec.work_mode = PLC_WORK_MODE_CAN;
  port_driver& port = newPort();
  driver_port_setup(port, rec, "/dev/ttyS1", 9);
  pthread_mutex_t spi = PTHREAD_MUTEX_INITIALIZER;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(load_can_port_driver(port, 0, {}, &spi));
  testing::internal::GetCapturedStdout();
  presetBatchSpace(space(memory(1), 1, 9));

  std::vector<PLC_BATCH_ITEM> items = batchItems();
  const int n = static_cast<int>(items.size());
  ASSERT_EQ(port.entry.canopen_plc_read(items.data(), n, &port.param, &spi), 0);
  expectBatchValues(items);
  PLC_REQ req = request(1, 2, 9, 0);
  Bytes buf(PLC_IO_MIN_BUFFER);
  PLC_IO io{1, buf.data()};
  ASSERT_EQ(port.entry.can_plc_read(&req, &io, &port.param, &spi), 0);
  EXPECT_EQ(buf[0], 0x40);
  // io still points at buf, so the write below sends this new byte.
  buf[0] = 0x99;
  ASSERT_EQ(port.entry.can_plc_write(&req, &io, &port.param, &spi), 0);
  EXPECT_EQ(space(memory(1), 1, 9)[0], 0x99);
  // A successful trylock proves the mutex is free and also takes it, which is what makes the
  // reader thread below wait.
  ASSERT_EQ(pthread_mutex_trylock(&spi), 0) << "every call gave the mutex back";

  // Held here, the batch read waits until it is given back.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int result = -1;
  // The thread works on its own items and hands its result over under m, so the waits below see
  // done and result together.
  std::thread reader([&] {
    std::vector<PLC_BATCH_ITEM> mine = batchItems();
    const int r = port.entry.canopen_plc_read(mine.data(), n, &port.param, &spi);
    std::lock_guard<std::mutex> g(m);
    result = r;
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> l(m);
    // The wait has to time out: done turning true within 100 ms would mean the call ran without
    // the mutex.
    EXPECT_FALSE(cv.wait_for(l, std::chrono::milliseconds(100), [&] { return done; }));
  }
  pthread_mutex_unlock(&spi);
  {
    std::unique_lock<std::mutex> l(m);
    // EXPECT rather than ASSERT, so that join is still reached; returning with the thread joinable
    // would end the program. The long limit only matters when the call hangs.
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return done; }));
  }
  reader.join();
  EXPECT_EQ(result, 0);
  // The batch read logs the same mutex as the earliest call in the log, so one mutex serves the
  // port throughout.
  EXPECT_EQ(calls(1).back().at("spi"), calls(1).front().at("spi"));
}

}  // namespace
