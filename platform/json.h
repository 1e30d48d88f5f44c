// JSON writer: the one way the system writes JSON (command-line output now, gateway
// answers later). Values are streamed into a text in the order the calls make them;
// the writer checks nesting and escapes strings (UTF-8 passed through, control
// characters, quote and backslash escaped, and a byte that is no part of well-formed UTF-8
// written as U+FFFD, so that the text is valid JSON whatever the strings held).
#ifndef WEBSQL_PLATFORM_JSON_H
#define WEBSQL_PLATFORM_JSON_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class JsonWriter {
 public:
  // `pretty`: two-blank indentation and line ends; otherwise one compact line.
  explicit JsonWriter(bool pretty = false);
  virtual ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // Each call writes one token. Inside an object a member is key() then its value. A
  // call that does not fit where it stands (a value where a key belongs, an end that
  // closes nothing) is refused: it writes nothing and marks the writer failed.
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(const std::string& text);
  JsonWriter& string(const std::string& text);
  JsonWriter& string(const char* value);  // null writes null
  JsonWriter& number(int64_t value);
  JsonWriter& number(double value);       // NaN and infinities are refused (no JSON for them)
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // key(name) followed by the value.
  JsonWriter& member(const std::string& name, const std::string& value);
  JsonWriter& member(const std::string& name, int64_t value);
  JsonWriter& member(const std::string& name, bool value);

  // True once one complete value has been written and nothing was refused.
  bool complete() const;
  // False once a call was refused.
  bool ok() const;
  // The text written so far.
  const std::string& text() const;
  // Hands over the text written so far and empties it; the writer goes on where it stands
  // (so that a long value can be sent in pieces as it is written).
  std::string take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `text` with every byte that is no part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and values past U+10FFFF included) replaced by U+FFFD, as the writer writes
// strings: for other text forms that must be valid UTF-8 whatever a value held.
std::string JsonWellFormedText(const std::string& text);

#endif
