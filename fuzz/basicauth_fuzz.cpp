// libFuzzer target of the HTTP Basic Authorization header: any bytes as the header's value
// are split into user and password. The result is one of the documented statuses; a
// header that is taken gives a user without ':' and a password, and their text written
// back as a header (base64 by an encoder of this target) is taken again as the same pair.
// Base64 decoding alone never makes more than three bytes of four characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "requests/prs_auth.h"

namespace {

// The byte at `i`, as an unsigned 32-bit value to shift.
uint32_t ByteAt(const std::string& text, size_t i) { return static_cast<uint8_t>(text[i]); }

std::string Encode(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (ByteAt(in, i) << 16) | (ByteAt(in, i + 1) << 8) | ByteAt(in, i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (in.size() - i == 1) {
    uint32_t v = ByteAt(in, i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    uint32_t v = (ByteAt(in, i) << 16) | (ByteAt(in, i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // A header value is a terminated text: the input up to its first NUL.
  std::string header(reinterpret_cast<const char*>(data), size);
  header = header.substr(0, header.find('\0'));

  std::string decoded;
  if (WSQL_DecodeBase64(header.c_str(), &decoded)) {
    if (decoded.size() > (header.size() / 4) * 3 + 2) std::abort();
    // What decodes is written back the same way.
    std::string again;
    if (!WSQL_DecodeBase64(Encode(decoded).c_str(), &again) || again != decoded) std::abort();
  }

  std::string user, password;
  int st = WSQL_ParseBasicAuth(header.c_str(), &user, &password);
  if (st != 0 && st != 5 && st != 6) std::abort();
  if (st != 0) return 0;
  if (user.find(':') != std::string::npos) std::abort();
  if (user.find('\0') != std::string::npos || password.find('\0') != std::string::npos) std::abort();
  std::string user2, password2;
  if (WSQL_ParseBasicAuth(("Basic " + Encode(user + ":" + password)).c_str(), &user2, &password2) != 0) std::abort();
  if (user2 != user || password2 != password) std::abort();
  return 0;
}
