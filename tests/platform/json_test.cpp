// The JSON writer: values, escapes and nesting, and calls that do not fit refused.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/json.h"

namespace {

TEST(JsonWriter, WritesNestedValuesCompactly) {
  JsonWriter w;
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

TEST(JsonWriter, PrettyIndentsByTwo) {
  JsonWriter w(true);
  w.beginArray().string("x").endArray();
  EXPECT_EQ(w.text(), "[\n  \"x\"\n]");
}

TEST(JsonWriter, CallsThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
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
    EXPECT_FALSE(w.complete()) << c.what;
  }
  JsonWriter open;
  open.beginArray();
  EXPECT_TRUE(open.ok());
  EXPECT_FALSE(open.complete());
}

}  // namespace
