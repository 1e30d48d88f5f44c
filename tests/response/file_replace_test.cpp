// WSQL_File in MODE_REPLACE: the new text reaches the named file only by commit; a file that
// is closed without commit, or whose object ends first, leaves the old file as it was and
// no work file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "response/file.h"

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

size_t entries(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(FileReplace, OnlyACommitReplacesTheFile) {
  std::string pattern = (fs::temp_directory_path() / "websql-replace-XXXXXX").string();
  std::string folder = mkdtemp(&pattern[0]);
  std::string path = folder + "/out.xml";
  std::ofstream(path) << "old text";
  const std::string text = "<new/>";
  {
    WSQL_File file(path.c_str(), WSQL_File::MODE_REPLACE);
    ASSERT_EQ(file.open(nullptr), 0);
    ASSERT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size()), nullptr), 0);
    EXPECT_EQ(ReadFile(path), "old text");  // written beside it until the commit
    EXPECT_EQ(entries(folder), 2u);
    file.close();
  }
  EXPECT_EQ(ReadFile(path), "old text");
  EXPECT_EQ(entries(folder), 1u);
  {
    WSQL_File file(path.c_str(), WSQL_File::MODE_REPLACE);
    ASSERT_EQ(file.open(nullptr), 0);
    ASSERT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size()), nullptr), 0);
  }  // ended without commit
  EXPECT_EQ(ReadFile(path), "old text");
  EXPECT_EQ(entries(folder), 1u);
  {
    WSQL_File file(path.c_str(), WSQL_File::MODE_REPLACE);
    ASSERT_EQ(file.open(nullptr), 0);
    ASSERT_EQ(file.write(text.data(), static_cast<uint32_t>(text.size()), nullptr), 0);
    EXPECT_EQ(file.commit(nullptr), 0);
    EXPECT_EQ(file.commit(nullptr), 0);  // nothing more to do
  }
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(entries(folder), 1u);
  // A folder that cannot hold the work file: the open fails and nothing changes.
  WSQL_File missing((folder + "/none/out.xml").c_str(), WSQL_File::MODE_REPLACE);
  EXPECT_EQ(missing.open(nullptr), 5);
  fs::remove_all(folder);
}

}  // namespace
