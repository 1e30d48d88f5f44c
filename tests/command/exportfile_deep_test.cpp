// An export file whose further lists nest very deeply is rewritten whole: the copy of a
// list does not cost one call frame per level.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "command/cmdstate.h"
#include "support/fake_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

std::string nested(int depth) {
  std::string text;
  text.reserve(static_cast<size_t>(depth) * 7 + 16);
  for (int i = 0; i < depth; ++i) text += "<A>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</A>";
  return text;
}

TEST(ExportFileDeep, DeeplyNestedListIsCopiedWhole) {
  resetFakeHost();
  TempDirectory directory("websql-exportdeep");
  const std::string file = directory.path() + "/lists.xml";
  const std::string row = "<ROW><NODELIST>L</NODELIST><AFFINITIES>A</AFFINITIES><NODE>sysA</NODE></ROW>";
  for (int depth : {1, 3, 200000}) {
    const std::string list = "<LIST k=\"v\">" + nested(depth) + "</LIST>";
    {
      std::ofstream out(file, std::ios::binary);
      out << "<TABLE>" << row << list << "</TABLE>";
    }
    std::string text;
    ASSERT_EQ(runEditSystemList("-e " + file + " -a sysB", &text), 0) << depth << " " << text;
    EXPECT_EQ(
        ReadFile(file),
        "<TABLE><ROW><NODELIST>L</NODELIST><AFFINITIES>A</AFFINITIES><NODE>sysA,sysB</NODE></ROW>" + list + "</TABLE>")
        << depth;
  }
}

}  // namespace
