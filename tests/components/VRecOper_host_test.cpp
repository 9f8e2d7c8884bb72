// glibc's iconv reads the operation log as the operator's PC would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelClock.h"
#include "components/VRecOper.h"
#include "core/services/VAuthUserInf.h"
#include "testkit/ChildProcess.h"
#include "tests/components/OperLogFixture.h"

namespace {

std::string run(const std::string& cmd) { return testkit::shellOutput(cmd); }

class OperLogIconv : public OperLogFixture {};

TEST_F(OperLogIconv, ReadsTimeUserTextAsTabSeparatedColumns) {
  board::freezePanelTime(1705327509);  // 2024-01-15 14:05:09
  // Flags 1 gives one ops.csv with a leading number line and a DATE column; flags 0 in
  // VRecOper_test.cpp gives a file named after the day.
  ASSERT_EQ(load(26, 1, {.flags = 1, .name = "ops", .limit = 10, .blockSize = 0}), 1);
  VUserItem u;
  u.flags = VUserItem::kInUse;
  std::strcpy(u.name, "alice");
  VAuthUserInf::Instance()->setItemForTest(0, u);
  VAuthUserInf::Instance()->setCurrentForTest(0);
  const std::u16string text = u"Log in \u00e9";  // a non-ASCII character passes unchanged
  ASSERT_EQ(VAuthUserInf::Instance()->recOper(reinterpret_cast<const uint16_t*>(text.data()),
                                              static_cast<int>(text.size())),
            1);
  // The file is complete only once the thread has stopped. The clock stays frozen until then, so
  // the time is fixed whether it is taken at queueing or at writing.
  VAuthUserInf::stopLogThreadForTest();
  board::unfreezePanelTime();

  const std::string utf8 = run("iconv -f UTF-16LE -t UTF-8 '" + path("disk/sd/log/ops/ops.csv") + "'");
  // Given UTF-16LE, iconv keeps the byte order mark, which becomes EF BB BF. Its literal is split
  // off because \xBF would otherwise swallow the digits that follow.
  EXPECT_EQ(utf8,
            "\xEF\xBB\xBF"
            "00000001\t\n"
            "DATE\tTIME\tUSER\tCONTENT\t\n"
            "2024-01-15\t14:05:09\talice\tLog in \xC3\xA9\t\n");
}

}  // namespace
