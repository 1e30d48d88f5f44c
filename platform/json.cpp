// JSON writer over rapidjson's writer (see json.h).
#include "platform/json.h"

#include <cmath>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// rapidjson's output stream interface, appending to a std::string.
class StringStream {
 public:
  using Ch = char;
  explicit StringStream(std::string* out) : out_(out) {}
  void Put(char c) { out_->push_back(c); }
  void Flush() {}

 private:
  std::string* out_;
};

// `text` with every byte that is no part of a well-formed UTF-8 sequence replaced by
// U+FFFD, so that the JSON is valid whatever a text from outside holds.
std::string wellFormed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
      uint32_t cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
      static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kLeast[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

struct JsonWriter::Impl {
  explicit Impl(bool isPretty) : stream(&out), compact(stream), pretty(stream) {
    pretty.SetIndent(' ', 2);
    usePretty = isPretty;
  }
  std::string out;
  StringStream stream;
  rapidjson::Writer<StringStream> compact;
  rapidjson::PrettyWriter<StringStream> pretty;
  bool usePretty = false;
  bool failed = false;
  bool topWritten = false;  // one complete value stands at the top: nothing may follow
  // Open levels: 'k' an object that waits for a key, 'v' an object that waits for the
  // value of its key, 'a' an array.
  std::string levels;

  // rapidjson asserts on a call that does not fit; these checks refuse it first, so that a
  // wrong sequence of calls is a failed writer and not an abort.
  enum Token { kValue, kBegin, kEndObject, kEndArray, kKey };
  bool fits(Token token) const {
    char top = levels.empty() ? '\0' : levels.back();
    switch (token) {
      case kKey:
      case kEndObject: return top == 'k';
      case kEndArray: return top == 'a';
      case kValue:
      case kBegin: return top == 'v' || top == 'a' || (top == '\0' && !topWritten);
    }
    return false;
  }
  // Keeps the levels after a token that fitted.
  void after(Token token) {
    char& top = levels.empty() ? dummy : levels.back();
    switch (token) {
      case kKey: top = 'v'; return;
      case kEndObject:
      case kEndArray:
        levels.pop_back();
        break;
      case kBegin: return;  // the caller pushed the new level
      case kValue: break;
    }
    if (levels.empty()) {
      topWritten = true;
    } else if (levels.back() == 'v') {
      levels.back() = 'k';
    }
  }
  char dummy = '\0';

  // Runs one writer call on the writer in use when the token fits where it stands; a
  // refused call marks the writer failed.
  template <typename F>
  void call(Token token, F f, char opens = '\0') {
    if (failed) return;
    if (!fits(token)) {
      failed = true;
      return;
    }
    bool done = usePretty ? f(pretty) : f(compact);
    if (!done) {
      failed = true;
      return;
    }
    if (token == kBegin) {
      if (!levels.empty() && levels.back() == 'v') levels.back() = 'k';
      levels.push_back(opens);
    } else {
      after(token);
    }
  }
};

JsonWriter::JsonWriter(bool pretty) : impl_(std::make_unique<Impl>(pretty)) {}
JsonWriter::~JsonWriter() = default;

JsonWriter& JsonWriter::beginObject() {
  impl_->call(Impl::kBegin, [](auto& w) { return w.StartObject(); }, 'k');
  return *this;
}
JsonWriter& JsonWriter::endObject() {
  impl_->call(Impl::kEndObject, [](auto& w) { return w.EndObject(); });
  return *this;
}
JsonWriter& JsonWriter::beginArray() {
  impl_->call(Impl::kBegin, [](auto& w) { return w.StartArray(); }, 'a');
  return *this;
}
JsonWriter& JsonWriter::endArray() {
  impl_->call(Impl::kEndArray, [](auto& w) { return w.EndArray(); });
  return *this;
}
JsonWriter& JsonWriter::key(const std::string& text) {
  const std::string name = wellFormed(text);
  impl_->call(Impl::kKey, [&](auto& w) { return w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()), true); });
  return *this;
}
JsonWriter& JsonWriter::string(const std::string& text) {
  const std::string value = wellFormed(text);
  impl_->call(Impl::kValue, [&](auto& w) { return w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()), true); });
  return *this;
}
JsonWriter& JsonWriter::string(const char* value) {
  if (value == nullptr) return null();
  return string(std::string(value));
}
JsonWriter& JsonWriter::number(int64_t value) {
  impl_->call(Impl::kValue, [&](auto& w) { return w.Int64(value); });
  return *this;
}
JsonWriter& JsonWriter::number(double value) {
  if (!std::isfinite(value)) {
    impl_->failed = true;
    return *this;
  }
  impl_->call(Impl::kValue, [&](auto& w) { return w.Double(value); });
  return *this;
}
JsonWriter& JsonWriter::boolean(bool value) {
  impl_->call(Impl::kValue, [&](auto& w) { return w.Bool(value); });
  return *this;
}
JsonWriter& JsonWriter::null() {
  impl_->call(Impl::kValue, [](auto& w) { return w.Null(); });
  return *this;
}
JsonWriter& JsonWriter::member(const std::string& name, const std::string& value) { return key(name).string(value); }
JsonWriter& JsonWriter::member(const std::string& name, int64_t value) { return key(name).number(value); }
JsonWriter& JsonWriter::member(const std::string& name, bool value) { return key(name).boolean(value); }

bool JsonWriter::complete() const { return !impl_->failed && impl_->topWritten && impl_->levels.empty(); }
bool JsonWriter::ok() const { return !impl_->failed; }
const std::string& JsonWriter::text() const { return impl_->out; }

std::string JsonWriter::take() {
  std::string written;
  written.swap(impl_->out);
  return written;
}

std::string JsonWellFormedText(const std::string& text) { return wellFormed(text); }
