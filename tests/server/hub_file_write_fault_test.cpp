// A write to the hub list's work file that comes up short: the edit fails and the hub list
// file stays as it was, rather than a cut list being put in its place.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/ssrv.h"
#include "support/gateway.h"

// The test program's fwrite stands in for the C library's: while a marker is set, a write
// whose bytes hold it is refused as a full disk would refuse it; every other write goes on.
namespace {
const char* gFailWriteOf = nullptr;
}
extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  using Write = size_t (*)(const void*, size_t, size_t, FILE*);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "fwrite"));
  if (gFailWriteOf != nullptr && size * count >= std::strlen(gFailWriteOf) &&
      memmem(data, size * count, gFailWriteOf, std::strlen(gFailWriteOf)) != nullptr) {
    errno = ENOSPC;
    return 0;
  }
  return real(data, size, count, stream);
}

namespace {

std::string threeHubs() {
  std::string text = "<ENTERPRISE>\n";
  for (int i = 1; i <= 3; ++i) {
    text +=
        "\n<HUB>\n<QRV_Name>q" + std::to_string(i) + "</QRV_Name>\n<Alias>H" + std::to_string(i) + "</Alias>\n</HUB>\n";
  }
  return text + "\n</ENTERPRISE>\n";
}

TEST(HubFileWriteFault, RemoveWithAShortWriteKeepsTheFile) {
  // The failing write in the middle of the list, at its last line, and at its first.
  for (const char* marker : {"<Alias>H3", "</ENTERPRISE>", "<ENTERPRISE>"}) {
    TestHome home;
    home.write("HTML/wgxxhubs.xml", threeHubs());
    gFailWriteOf = marker;
    int rc = WSQL_Remove_Hubs("#1");
    gFailWriteOf = nullptr;
    EXPECT_EQ(rc, 8) << marker;
    EXPECT_EQ(home.read("HTML/wgxxhubs.xml"), threeHubs()) << marker;
    EXPECT_FALSE(home.exists("HTML/_wgxxhubs.xml")) << marker;
  }
}

TEST(HubFileWriteFault, RemoveWithoutAFaultStillWrites) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", threeHubs());
  gFailWriteOf = "<Alias>H9";  // in no line of the file
  int rc = WSQL_Remove_Hubs("#1");
  gFailWriteOf = nullptr;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml").find("<Alias>H1<"), std::string::npos);
  EXPECT_NE(home.read("HTML/wgxxhubs.xml").find("<Alias>H3<"), std::string::npos);
}

}  // namespace
