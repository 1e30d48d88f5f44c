// The nested results of a RESULTS column whose value holds a zero byte before its end: the
// column cut by it does not end before the end of the value and is refused (status 6), so
// a cut value is never written as if it were whole; what came before it stays written.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/req_env.h"

namespace {

class ResultsColumnTest : public RequestEnv {
 protected:
  struct Written {
    int status;
    std::string xml;
  };
  // writeResultColumn of `value` (its bytes as they stand, the closing byte included).
  Written write(const std::string& value) {
    CaptureServer server;
    WSQL_Request request(hub_.get(), &server);
    int status = request.writeResultColumn(value.data(), static_cast<unsigned long>(value.size()));
    WSQL_ResponseBuffer* buffer = server.getBuffer();
    return {status, buffer != nullptr && buffer->getBuffer() != nullptr ? buffer->getBuffer() : ""};
  }
};

const char kDiskA[] =
    "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n<DATA>\n<ROW>\n<Mount_Point>/a</Mount_Point>";

TEST_F(ResultsColumnTest, AColumnCutByAZeroByteIsRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string value;
    int status;
    std::string xml;
  } cases[] = {
      // Whole values, for comparison.
      {"DISK.MOUNTPT=/a;DISK.USEDMB=5~"s, 0,
       kDiskA + "<Used_MB>5</Used_MB></ROW>\n</DATA>\n</TABLE>\n"s},
      // Cut inside the last column: the columns before it stay, the cut one is not written.
      {"DISK.MOUNTPT=/a;DISK.USEDMB=5\0" "7;DISK.MOUNTPT=/b~"s, 6, kDiskA + "</ROW>\n</DATA>\n</TABLE>\n"s},
      // Cut right after a separator: the column after it was cut.
      {"DISK.MOUNTPT=/a;\0DISK.USEDMB=5~"s, 6, kDiskA + "</ROW>\n</DATA>\n</TABLE>\n"s},
      {"DISK.MOUNTPT=/a~\0DISK.MOUNTPT=/b~"s, 6, kDiskA + "</ROW>\n</DATA>\n</TABLE>\n"s},
      // Cut before any column.
      {"\0DISK.MOUNTPT=/a~"s, 6, ""},
      // A zero byte as the closing byte is no cut.
      {"DISK.MOUNTPT=/a\0"s, 0, kDiskA + "</ROW>\n</DATA>\n</TABLE>\n"s},
  };
  for (const Case& c : cases) {
    std::string shown = c.value;
    for (char& ch : shown) if (ch == '\0') ch = '@';
    SCOPED_TRACE(shown);
    Written w = write(c.value);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.xml, c.xml);
  }
}

}  // namespace
