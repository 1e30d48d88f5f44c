// The one XML escaper and the one SQL quoter of the system.
//
// XML: the five XML characters (&, <, >, " and ') as entities and a carriage return as a
// character reference in both forms (a parser turns a literal one into a line feed); the
// attribute form also writes line feeds and tabs as references, since a parser turns
// literal ones into blanks in attribute values. A parse of the result gives the text back
// unchanged. Other characters, including other control characters and bytes of 128 and
// above, are written as they are: XML 1.0 has no form at all (not even a character
// reference) for most control characters, so a writer whose text must stay XML asks
// XmlCanCarry first and refuses or drops what fails it.
//
// SQL: a literal is the text between two quote characters with each quote character of
// the text doubled; the quote is ' (a literal of the data server) or " (what the gateway
// writes for client values, and the quoted identifier form). An identifier is
// [A-Za-z_][A-Za-z0-9_]*, optionally qualified by one more such word before a dot.
//
// URL: a "%" followed by two characters is the byte they spell in hexadecimal, read
// leniently (UrlHexByte), "+" is a blank; base64 is the standard alphabet with its padding.
#ifndef WEBSQL_PLATFORM_TEXT_H
#define WEBSQL_PLATFORM_TEXT_H

#include <string>
#include <string_view>

// The reference that stands for `c` in element text (`attribute` false) or in an attribute
// value (true); null when `c` is written as it is. A static text, never freed.
const char* XmlEntity(char c, bool attribute);

// `text` as element content / as an attribute value (without the quotes around it).
std::string XmlText(std::string_view text);
std::string XmlAttribute(std::string_view text);
// The same, appended to *out.
void AppendXmlText(std::string* out, std::string_view text);
void AppendXmlAttribute(std::string* out, std::string_view text);
// A null C text is the empty text.
inline std::string XmlText(const char* text) { return XmlText(std::string_view(text ? text : "")); }
inline std::string XmlAttribute(const char* text) { return XmlAttribute(std::string_view(text ? text : "")); }

// Whether XML 1.0 can carry `text` in element text or an attribute value: it is UTF-8 (no
// overlong form, surrogate or code point above U+10FFFF), holds no control character but
// tab, line feed and carriage return, and neither U+FFFE nor U+FFFF.
bool XmlCanCarry(std::string_view text);

// The style-sheet processing instruction that names `href`, with its line end:
// <?xml-stylesheet type="text/xsl" href="HREF" ?> where HREF is `href` in the attribute
// form (so that neither a quote nor "?>" can end it early). False, and *line unchanged,
// when XML cannot carry `href`.
[[nodiscard]] bool XmlStyleSheet(std::string_view href, std::string* line);

// quote, `text` with each `quote` doubled, quote: SqlLiteral("it's", '\'') is 'it''s'.
std::string SqlLiteral(std::string_view text, char quote);
inline std::string SqlLiteral(const char* text, char quote) {
  return SqlLiteral(std::string_view(text ? text : ""), quote);
}
// `name` as a quoted identifier: in double quotes, each double quote doubled.
std::string SqlIdentifier(std::string_view name);
// Whether `name` is an identifier; with `qualified` one "WORD." may stand before it. A
// null name is none.
bool SqlIsIdentifier(const char* name, bool qualified);
// Whether `c` may begin an identifier ([A-Za-z_]) / stand inside one ([A-Za-z0-9_]).
bool SqlIsIdentifierStart(char c);
bool SqlIsIdentifierPart(char c);
// Whether a statement text begins with the keyword SELECT (any case) after blanks, tabs,
// line ends and opening parentheses: "select", " (SELECT 1)" are; "SELECTX", "WITH ..."
// and a null text are not.
bool SqlBeginsWithSelect(const char* sql);

// The byte two characters spell in hexadecimal: each one above '@' is read as a letter
// (its upper-case form minus 55, so A-F and a-f give 10-15), any other as a digit (minus
// '0'); high * 16 + low kept to 8 bits. Other characters than hex digits give some byte.
char UrlHexByte(char high, char low);
// Percent-decodes the `length` characters at `text` into `out` (which may be `text`
// itself: the result is never longer): "%" followed by two characters becomes
// UrlHexByte of them, "+" a blank (a "+" a "%" sequence spells stays), anything else,
// and a "%" with fewer than two characters after it, is copied. The decoded length.
size_t UrlDecode(const char* text, size_t length, char* out);
std::string UrlDecoded(std::string_view text);

// Decodes standard base64 (RFC 4648 alphabet, "=" padding to a multiple of four, or no
// padding at all) into *out. False, *out empty, for anything else: another character,
// short or extra padding, a stray last character, or bits set past the last byte.
[[nodiscard]] bool Base64Decode(std::string_view text, std::string* out);

#endif
