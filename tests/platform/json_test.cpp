// The JSON writer: values, escapes and nesting, and calls that do not fit refused.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/json.h"

namespace {

// Drives the writer through chained calls and compares the text it builds. Two verdicts are read
// apart from that text: ok() turns false once a call does not fit, while complete() also needs
// every array and object to be closed. Each test case builds its own writer, so a refused call
// cannot spoil the next case.
TEST(JsonWriter, WritesNestedValuesCompactly) {
  JsonWriter w;
  // Each key() must be followed by exactly one value, here null() or the array. A null string
  // pointer is written as null, not as an empty string.
  w.beginObject()
      .member("name", std::string("a\"b\\c\n\x01 \xc3\xa9"))
      .member("count", int64_t{-42})
      .member("yes", true)
      .key("none").null()
      .key("list").beginArray().number(int64_t{1}).number(2.5).string(nullptr).beginObject().endObject()
      .endArray()
      .endObject();
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(w.text(),
            "{\"name\":\"a\\\"b\\\\c\\n\\u0001 \xc3\xa9\",\"count\":-42,\"yes\":true,\"none\":null,"
            "\"list\":[1,2.5,null,{}]}");
}

// One replacement character stands for each bad byte, not for each bad sequence: the cut e2 82
// gives two, the surrogate ed a0 80 gives three.
TEST(JsonWriter, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ok \xc3\xa9 \xf0\x9f\x98\x80", "ok \xc3\xa9 \xf0\x9f\x98\x80"},  // two- and four-byte forms pass
      {"latin \xe9!", "latin \xef\xbf\xbd!"},                           // a lone Latin-1 byte
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},                    // a sequence cut short
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.beginArray().string(c.in).endArray();
    EXPECT_EQ(w.text(), std::string("[\"") + c.out + "\"]") << c.in;
  }
}

TEST(JsonWriter, PrettyIndentsByTwo) {
  JsonWriter w(true);
  w.beginArray().string("x").endArray();
  EXPECT_EQ(w.text(), "[\n  \"x\"\n]");
}

TEST(JsonWriter, CallsThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*calls)(JsonWriter&);
  } cases[] = {
      {"value where a key belongs", [](JsonWriter& w) { w.beginObject().string("v"); }},
      {"key in an array", [](JsonWriter& w) { w.beginArray().key("k"); }},
      {"end of an array closing an object", [](JsonWriter& w) { w.beginObject().endArray(); }},
      {"object ended after its key", [](JsonWriter& w) { w.beginObject().key("k").endObject(); }},
      {"end that closes nothing", [](JsonWriter& w) { w.endObject(); }},
      {"second value at the top", [](JsonWriter& w) { w.null().null(); }},
      {"not a number", [](JsonWriter& w) { w.beginArray().number(std::nan("")).endArray(); }},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    c.calls(w);
    EXPECT_FALSE(w.ok()) << c.what;
    // A refusal sticks: in the "not a number" case the array is closed afterwards, yet the text
    // must not count as complete.
    EXPECT_FALSE(w.complete()) << c.what;
  }
  // An open array is unfinished but not wrong, which is where the two verdicts differ.
  JsonWriter open;
  open.beginArray();
  EXPECT_TRUE(open.ok());
  EXPECT_FALSE(open.complete());
}

}  // namespace
