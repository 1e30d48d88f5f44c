// The coding an Accept-Encoding value lets an answer take.
#include <gtest/gtest.h>

#include <string>

#include "platform/compress.h"

namespace {

// Runs HttpAcceptedCoding over single header values and compares its choice, first by a table and
// then with very long values. A null or empty value, or one that names only other codings, gives
// identity, and so does "identity;q=0" with nothing else to take. "*" speaks for the codings not
// named: in "deflate;q=0.3, *;q=0.5" gzip gets 0.5 and wins.
TEST(AcceptEncoding, TheAcceptableCodingOfHighestQualityIsChosen) {
  struct Case {
    const char* value;
    HttpCoding coding;
  } cases[] = {
      {nullptr, HTTP_CODING_IDENTITY},
      {"", HTTP_CODING_IDENTITY},
      {"gzip", HTTP_CODING_GZIP},
      {"x-gzip", HTTP_CODING_GZIP},
      {"GZip", HTTP_CODING_GZIP},
      {"deflate", HTTP_CODING_DEFLATE},
      {"gzip, deflate", HTTP_CODING_GZIP},
      {"deflate, gzip", HTTP_CODING_GZIP},  // a tie goes to gzip
      {"gzip;q=0.5, deflate", HTTP_CODING_DEFLATE},
      {"gzip ; q=0.999 , deflate ; q=1.000", HTTP_CODING_DEFLATE},
      {"gzip;q=0", HTTP_CODING_IDENTITY},
      {"gzip;q=0.000, deflate;q=0.001", HTTP_CODING_DEFLATE},
      {"*", HTTP_CODING_GZIP},
      {"*;q=0", HTTP_CODING_IDENTITY},
      {"gzip;q=0, *", HTTP_CODING_DEFLATE},
      {"deflate;q=0.3, *;q=0.5", HTTP_CODING_GZIP},
      {"identity", HTTP_CODING_IDENTITY},
      {"identity;q=0", HTTP_CODING_IDENTITY},
      {"identity;q=0, deflate", HTTP_CODING_DEFLATE},
      {"br, zstd, compress", HTTP_CODING_IDENTITY},
      {"gzip;level=9;q=0.2", HTTP_CODING_GZIP},
      // Qualities that are no qvalue refuse their coding.
      {"gzip;q=2", HTTP_CODING_IDENTITY},
      {"gzip;q=1.5", HTTP_CODING_IDENTITY},
      {"gzip;q=0.1234", HTTP_CODING_IDENTITY},
      {"gzip;q=", HTTP_CODING_IDENTITY},
      {"gzip;q=-1, *", HTTP_CODING_DEFLATE},
      {"gzip junk", HTTP_CODING_IDENTITY},
      // A coding refused once stays refused.
      {"gzip, gzip;q=0", HTTP_CODING_IDENTITY},
      {",,, ;;, gzip", HTTP_CODING_GZIP},
      {"gzipped, deflat", HTTP_CODING_IDENTITY},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpAcceptedCoding(c.value), c.coding) << (c.value ? c.value : "(null)");
}

TEST(AcceptEncoding, ALongListIsReadOnce) {
  std::string value;
  // Each round appends an unsupported coding with a quality and a quoted parameter, 388890 bytes
  // in all. The trailing ", " lets the next element be joined on directly.
  for (int i = 0; i < 20000; ++i) value += "c" + std::to_string(i) + ";q=0.5;p=\"x\", ";
  // The unsupported codings carry 0.5, yet deflate at 0.1 is chosen: they don't compete.
  EXPECT_EQ(HttpAcceptedCoding((value + "deflate;q=0.1").c_str()), HTTP_CODING_DEFLATE);
  EXPECT_EQ(HttpAcceptedCoding((value + "gzip;q=0").c_str()), HTTP_CODING_IDENTITY);
  // Semicolons alone name no coding.
  EXPECT_EQ(HttpAcceptedCoding(std::string(100000, ';').c_str()), HTTP_CODING_IDENTITY);
}

}  // namespace
