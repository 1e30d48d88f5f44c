// XML escaping, SQL quoting and the text rules of statements, URLs and base64 (see text.h
// for the forms).
#include "platform/text.h"

#include <sodium.h>

#include <cctype>
#include <cstdint>
#include <strings.h>
#include <utility>

// Escapes text for XML, quotes it for SQL, tests identifiers and decodes percent-encoded and
// base64 input. The XML escaping runs through one loop that asks XmlEntity about each character,
// so a change to that switch reaches element text, attribute values and the style-sheet line
// alike. Escaping does not test whether XML allows a character; XmlStyleSheet runs that check
// itself, while the other XML writers leave it to their caller. The functions share no state.
const char* XmlEntity(char c, bool attribute) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\r': return "&#13;";
    case '\n': return attribute ? "&#10;" : nullptr;
    case '\t': return attribute ? "&#9;" : nullptr;
    default: return nullptr;
  }
}

namespace {

// Copies each run between replaced characters in one append: for a&b it appends "a", the entity,
// and after the loop "b". The text must not point into *out, because an append may move that
// buffer.
void appendEscaped(std::string* out, std::string_view text, bool attribute) {
  size_t plain = 0;  // start of the run of characters written as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = XmlEntity(text[i], attribute);
    if (entity == nullptr) continue;
    out->append(text.data() + plain, i - plain);
    out->append(entity);
    plain = i + 1;
  }
  out->append(text.data() + plain, text.size() - plain);
}

// Length of the UTF-8 sequence at text[i] that XML 1.0 allows, 0 when there is none.
size_t carriedLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // A sequence cut off by the end of the text is refused here, before the loop below reads its
  // later bytes.
  if (length == 0 || text.size() - i < length) return 0;
  // The shifted mask strips the length bits of the lead byte. For E2 82 AC the length is 3 and the
  // mask 0x0F, so code starts at 2, becomes 0x82 and ends as 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest code point for each length, indexed by that length: E0 80 80 decodes to 0, which is
  // below 0x800, and is refused.
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF) return 0;  // overlong, or past Unicode
  if (code >= 0xD800 && code <= 0xDFFF) return 0;          // surrogate
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Length of the identifier word at p, 0 when there is none.
size_t word(const char* p) {
  // Needs terminated text: the scan has no length and stops at the terminator because that is no
  // identifier character.
  if (!SqlIsIdentifierStart(*p)) return 0;
  size_t n = 1;
  while (SqlIsIdentifierPart(p[n])) ++n;
  return n;
}

int hexDigit(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u > '@') return std::toupper(u) - 55;
  return u - '0';
}

}  // namespace

void AppendXmlText(std::string* out, std::string_view text) { appendEscaped(out, text, false); }
void AppendXmlAttribute(std::string* out, std::string_view text) { appendEscaped(out, text, true); }

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(&out, text, false);
  return out;
}

std::string XmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(&out, text, true);
  return out;
}

bool XmlCanCarry(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = carriedLength(text, i);
    if (n == 0) return false;
    // Steps over the whole sequence, so the next check starts at a lead byte and not at a
    // continuation byte.
    i += n;
  }
  return true;
}

bool XmlStyleSheet(std::string_view href, std::string* line) {
  if (!XmlCanCarry(href)) return false;
  std::string out = "<?xml-stylesheet type=\"text/xsl\" href=\"";
  appendEscaped(&out, href, true);
  out += "\" ?>\n";
  *line = std::move(out);
  return true;
}

std::string SqlLiteral(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

std::string SqlIdentifier(std::string_view name) { return SqlLiteral(name, '"'); }

bool SqlIsIdentifier(const char* name, bool qualified) {
  if (name == nullptr) return false;
  size_t n = word(name);
  if (n == 0) return false;
  if (name[n] == '\0') return true;
  if (!qualified || name[n] != '.') return false;
  // For "a.b" n is 1 and the second word starts at index 2 with m = 1, so index 3 must be the
  // terminator; "a.b.c" has a dot there and fails.
  size_t m = word(name + n + 1);
  return m != 0 && name[n + 1 + m] == '\0';
}

bool SqlIsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool SqlIsIdentifierPart(char c) { return SqlIsIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool SqlBeginsWithSelect(const char* sql) {
  if (sql == nullptr) return false;
  while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n' || *sql == '(') ++sql;
  // The order matters: sql[6] is read only after six characters have matched, so it is at most the
  // terminator.
  return strncasecmp(sql, "SELECT", 6) == 0 && !SqlIsIdentifierPart(sql[6]);
}

char UrlHexByte(char high, char low) {
  // Characters below '0' make the sum negative, and the mask brings it back to a byte: "+0" gives
  // -5 * 16 + 0 = -80, kept as 176.
  int value = hexDigit(high) * 16 + hexDigit(low);
  return static_cast<char>(static_cast<unsigned char>(value & 0xFF));
}

size_t UrlDecode(const char* text, size_t length, char* out) {
  size_t n = 0;
  // n counts bytes written and i characters read. Since n never passes i, decoding in place
  // overwrites only characters that have already been read.
  for (size_t i = 0; i < length; ++n) {
    if (text[i] == '%' && i + 2 < length) {
      out[n] = UrlHexByte(text[i + 1], text[i + 2]);
      i += 3;
    } else {
      out[n] = text[i] == '+' ? ' ' : text[i];
      ++i;
    }
  }
  return n;
}

std::string UrlDecoded(std::string_view text) {
  std::string out(text.size(), '\0');
  // Cuts the full-size buffer to the decoded length: "a%41" starts with 4 bytes and ends as the 2
  // bytes "aA".
  out.resize(UrlDecode(text.data(), text.size(), out.data()));
  return out;
}

bool Base64Decode(std::string_view text, std::string* out) {
  // The text must not be a view of *out, which is emptied before decoding starts.
  out->clear();
  // Rounds up to leave room for an unpadded tail: 6 characters give 1 * 3 + 3 = 6 bytes, of which
  // 4 are used.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // A text whose length is no multiple of four and that has no "=" left its padding out.
  bool padded = text.size() % 4 == 0 || text.find('=') != std::string_view::npos;
  int variant = padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // With no ignore list, blanks and line ends are errors too; with no end pointer, libsodium fails
  // unless it has consumed the whole text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, variant) != 0) {
    return false;
  }
  bytes.resize(length);
  *out = std::move(bytes);
  return true;
}
