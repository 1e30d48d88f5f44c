// The message catalogue that websql-cli shows the command's messages and results from.
#include <gtest/gtest.h>

#include "hosts/cli/cli_catalogue.h"

namespace {

// Checks the loading and lookup of CliCatalogue and the two text helpers used with it,
// CliFormatMessage and CliParseResultText. The first test loads the real XML file of the source
// tree through this path, so it fails when a needed message loses its entry, text, explanation or
// severity. The other tests need no such file: they use a path that does not exist, a message
// built by hand and result texts written in a table.
const std::string kCatalogue = std::string(WEBSQL_SOURCE_DIR) + "/messages/clqeditsystemlistErr.xml";

TEST(Catalogue, HoldsEveryMessageTheCommandCanName) {
  CliCatalogue catalogue;
  std::string error;
  ASSERT_EQ(catalogue.load(kCatalogue, &error), 0) << error;
  struct {
    const char* number;
    const char* category;
    int values;
  } needed[] = {{"004I", "", 1},  {"005I", "S", 2}, {"010I", "S", 1}, {"001E", "S", 0},
                {"002E", "S", 0}, {"003E", "S", 0}, {"006E", "S", 2}, {"007E", "S", 0},
                {"008E", "S", 0}, {"009E", "S", 0}, {"011E", "S", 0}, {"011E", "C", 1},
                {"012E", "S", 1}, {"013E", "C", 1}, {"013E", "C", 0}, {"014E", "C", 0},
                {"018E", "", 1},  {"019E", "", 1},  {"020E", "", 1},  {"021E", "", 1},
                {"021E", "C", 1}, {"022E", "", 1},  {"023E", "", 1},  {"099E", "S", 0}};
  for (const auto& n : needed) {
    const CliMessage* m = catalogue.find(n.number, n.category, n.values);
    ASSERT_NE(m, nullptr) << n.number;
    EXPECT_FALSE(m->text.empty()) << n.number;
    EXPECT_FALSE(m->explanation.empty()) << n.number;
    // The fourth character of the number is the severity: 004I must carry I, 001E must carry E.
    EXPECT_EQ(m->severity, std::string(1, n.number[3])) << n.number;
    if (n.values > 0) {
      EXPECT_NE(m->text.find("{1}"), std::string::npos) << n.number;
    }
  }
  // One number, two situations: the category and the value count pick the right one.
  EXPECT_NE(catalogue.find("011E", "C", 1)->text, catalogue.find("011E", "S", 0)->text);
  EXPECT_NE(catalogue.find("013E", "C", 1)->text, catalogue.find("013E", "C", 0)->text);
  EXPECT_NE(catalogue.find("021E", "", 1)->text, catalogue.find("021E", "C", 1)->text);
  EXPECT_EQ(catalogue.find("777E"), nullptr);
}

TEST(Catalogue, MissingOrBrokenFileIsAnError) {
  CliCatalogue catalogue;
  std::string error;
  EXPECT_EQ(catalogue.load("/nonexistent/clqeditsystemlistErr.xml", &error), 8);
  EXPECT_NE(error.find("/nonexistent/clqeditsystemlistErr.xml"), std::string::npos);
}

TEST(Catalogue, ValueSlots) {
  CliMessage m;
  // Only two values are given, so {3} becomes empty; {x} and {} hold no number and stay as
  // written.
  m.text = "list {1} on {2}, {3}{x} {}";
  EXPECT_EQ(CliFormatMessage(m, {"L", "H"}), "list L on H, {x} {}");
}

TEST(ResultTextParsing, Cases) {
  // The third field is the number of values. With 2, "a@b@HP" splits into "a@b" and "HP", so a
  // surplus @ stays in the first value. A count that is no number, or more than the values
  // present, is refused.
  struct {
    const char* text;
    bool ok;
    const char* number;
    const char* category;
    std::vector<std::string> values;
  } cases[] = {
      {"005I@S@2@LIST@HP", true, "005I", "S", {"LIST", "HP"}},
      {"005I@S@2@a@b@HP", true, "005I", "S", {"a@b", "HP"}},  // '@' inside a list name
      {"010I@S@1@/tmp/x@y.xml", true, "010I", "S", {"/tmp/x@y.xml"}},
      {"013E@C", true, "013E", "C", {}},
      {"001E@S", true, "001E", "S", {}},
      {"", false, "", "", {}},
      {"005I@S@x@L", false, "", "", {}},
      {"005I@S@2@L", false, "", "", {}},
  };
  for (const auto& c : cases) {
    std::string number;
    std::string category;
    std::vector<std::string> values;
    EXPECT_EQ(CliParseResultText(c.text, &number, &category, &values), c.ok) << c.text;
    // For a refused text only the return value is checked, not the three outputs.
    if (!c.ok) continue;
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(category, c.category) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
}

}  // namespace
