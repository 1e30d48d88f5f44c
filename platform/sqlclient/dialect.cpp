// Translation of the system's SQL dialect into SQLite or PostgreSQL SQL (see dialect.h for
// the rules).
//
// The text is cut into tokens first; the statement is then rebuilt token by token, with
// one blank between tokens, literals always written in single quotes and table names
// always as quoted identifiers. Nothing of the input reaches the output except through a
// token, so no quote, comment or second statement can slip through.
#include "platform/sqlclient/dialect.h"

#include <cctype>
#include <cstring>

#include "platform/sqlclient.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqldialect");

namespace {

enum class Tok { kIdent, kString, kNumber, kOp, kMarker, kSemicolon, kEnd };

struct Token {
  Tok kind;
  std::string text;  // identifier, number or operator as written; a literal's value
  bool user = false;  // the user placeholder: the literal '&QIBUSER' in single quotes, whole
};

// The user placeholder's text. Only the literal written in single quotes whose whole text
// is this stands for the user: the system's own statements write it so, while the values
// that the gateway builds into statements are always in double quotes, so that no value a
// client sends can become the placeholder.
const char kUserPlaceholder[] = "&QIBUSER";

bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IsIdentPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@'; }

std::string Upper(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Reads a quoted literal starting at text[*pos] (the opening quote). Returns false when
// it is not terminated.
bool ReadQuoted(const char* text, size_t length, size_t* pos, std::string* value) {
  char quote = text[*pos];
  size_t p = *pos + 1;
  value->clear();
  while (p < length) {
    char c = text[p];
    if (c == '\0') return false;
    if (c == quote) {
      if (p + 1 < length && text[p + 1] == quote) {
        value->push_back(quote);
        p += 2;
        continue;
      }
      *pos = p + 1;
      return true;
    }
    value->push_back(c);
    ++p;
  }
  return false;
}

int Tokenize(const char* text, size_t length, std::vector<Token>* tokens) {
  size_t p = 0;
  while (p < length) {
    unsigned char c = static_cast<unsigned char>(text[p]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++p;
      continue;
    }
    Token t;
    if (c == '\'' || c == '"') {
      t.kind = Tok::kString;
      if (!ReadQuoted(text, length, &p, &t.text)) return SQL_ST_SYNTAX;
      t.user = c == '\'' && t.text == kUserPlaceholder;
    } else if (IsIdentStart(c)) {
      size_t start = p;
      while (p < length && IsIdentPart(static_cast<unsigned char>(text[p]))) ++p;
      t.text.assign(text + start, p - start);
      if ((t.text == "N" || t.text == "n") && p < length && (text[p] == '"' || text[p] == '\'')) {
        t.kind = Tok::kString;
        if (!ReadQuoted(text, length, &p, &t.text)) return SQL_ST_SYNTAX;
      } else {
        t.kind = Tok::kIdent;
      }
    } else if (std::isdigit(c)) {
      size_t start = p;
      while (p < length && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
      if (p < length && text[p] == '.') {
        ++p;
        while (p < length && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
      }
      if (p < length && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < length && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < length && std::isdigit(static_cast<unsigned char>(text[q]))) {
          p = q;
          while (p < length && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
        }
      }
      // A number glued to a letter ("12abc") is no token of the dialect.
      if (p < length && IsIdentPart(static_cast<unsigned char>(text[p]))) return SQL_ST_SYNTAX;
      t.kind = Tok::kNumber;
      t.text.assign(text + start, p - start);
    } else if (c == '?') {
      t.kind = Tok::kMarker;
      t.text = "?";
      ++p;
    } else if (c == ';') {
      t.kind = Tok::kSemicolon;
      t.text = ";";
      ++p;
    } else {
      static const char* const kTwo[] = {"<>", "<=", ">=", "!=", "||", "=="};
      t.kind = Tok::kOp;
      for (const char* two : kTwo) {
        if (p + 1 < length && text[p] == two[0] && text[p + 1] == two[1]) t.text = two;
      }
      if (t.text.empty()) {
        if (std::strchr("(),.=<>+-*/%", c) == nullptr || c == '\0') return SQL_ST_SYNTAX;
        t.text.assign(1, static_cast<char>(c));
      }
      p += t.text.size();
    }
    tokens->push_back(std::move(t));
  }
  tokens->push_back(Token{Tok::kEnd, ""});
  return SQL_ST_OK;
}

std::string QuoteLiteral(const std::string& value) { return SqlLiteral(value, '\''); }

std::string QuoteIdent(const std::string& name) { return SqlIdentifier(name); }

bool IsPlainName(const std::string& name) {
  return name.find('\0') == std::string::npos && SqlIsIdentifier(name.c_str(), false);
}

// One part of a stored PostgreSQL name: lower case, quoted when it is not a plain name.
std::string PostgresPart(const std::string& part) {
  std::string lower(part);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return IsPlainName(lower) ? lower : QuoteIdent(lower);
}

// The stored name of table `table` ("APPL.TABLE" or "TABLE") in the target's SQL.
std::string StoredName(const std::string& table, DialectTarget target) {
  if (target == DialectTarget::kSqlite) return QuoteIdent(table);
  size_t dot = table.find('.');
  if (dot == std::string::npos) return PostgresPart(table);
  return PostgresPart(table.substr(0, dot)) + "." + PostgresPart(table.substr(dot + 1));
}

// The stored name as DialectResult::table holds it (unquoted).
std::string StoredText(const std::string& table, DialectTarget target) {
  if (target == DialectTarget::kSqlite) return table;
  std::string lower(table);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Names that reach PostgreSQL's own catalogs or settings: refused for that target.
bool IsPostgresReserved(const std::string& upper) {
  return upper.compare(0, 3, "PG_") == 0 || upper == "INFORMATION_SCHEMA" || upper == "SET_CONFIG" ||
         upper.compare(0, 3, "LO_") == 0;
}

bool IsKeyword(const std::string& upper) {
  static const char* const kWords[] = {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "JOIN", "INNER", "LEFT",
                                       "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER", "ON", "USING", "UNION",
                                       "EXCEPT", "INTERSECT", "SET", "VALUES", "AS", "AT", "HISTORY",
                                       "SELECT", "FROM", "AND", "OR", "NOT"};
  for (const char* w : kWords) {
    if (upper == w) return true;
  }
  return false;
}

bool IsComparison(const Token& t) {
  if (t.kind == Tok::kOp) {
    return t.text == "=" || t.text == "==" || t.text == "<>" || t.text == "!=" || t.text == "<" ||
           t.text == ">" || t.text == "<=" || t.text == ">=";
  }
  return t.kind == Tok::kIdent && Upper(t.text) == "LIKE";
}

class Translator {
 public:
  Translator(const std::vector<Token>& tokens, const std::string& userId, DialectSchema* schema,
             DialectResult* result, DialectTarget target)
      : t_(tokens), userId_(userId), schema_(schema), r_(result), target_(target) {}

  int run();

 private:
  const Token& at(size_t k) const { return t_[k < t_.size() ? k : t_.size() - 1]; }
  bool isOp(size_t k, const char* op) const { return at(k).kind == Tok::kOp && at(k).text == op; }
  bool isWord(size_t k, const char* word) const {
    return at(k).kind == Tok::kIdent && Upper(at(k).text) == word;
  }
  void emit(const std::string& s) { out_.push_back(s); }
  // The literal of a string token: its value, or the user id for the placeholder.
  std::string literal(const Token& token) const;
  int tableRef();
  int atClause();
  int parma();
  int name(std::string* qualifiedOut, std::string* lastPart);
  int command();
  bool postgres() const { return target_ == DialectTarget::kPostgres; }
  // The next marker's text: "?", or "$n" in PostgreSQL.
  std::string marker() { return postgres() ? "$" + std::to_string(++markers_) : std::string("?"); }

  const std::vector<Token>& t_;
  const std::string& userId_;
  DialectSchema* schema_;
  DialectResult* r_;
  DialectTarget target_;
  int markers_ = 0;  // markers written so far
  size_t i_ = 0;
  std::vector<std::string> out_;
  bool haveTable_ = false;
  std::string baseTable_;                   // main table without the history suffix
  size_t fromOut_ = 0;                      // output index of the first FROM
  size_t fromIn_ = 0;                       // input index of the first FROM
  int depth_ = 0;                           // parenthesis depth
  std::vector<std::string> insertColumns_;  // the INSERT column list
  bool inValues_ = false;                   // inside VALUES( ... )
  int valuesDepth_ = 0;                     // depth of the VALUES list
  size_t valuesPos_ = 0;                    // position in the VALUES list
  Token prev1_{Tok::kEnd, ""};              // last item (a qualified name counts as its last part)
  Token prev2_{Tok::kEnd, ""};              // the item before it
};

std::string Translator::literal(const Token& token) const {
  return QuoteLiteral(token.user ? userId_ : token.text);
}

// A name of one to three parts at i_: the qualified text and its last part.
int Translator::name(std::string* qualified, std::string* lastPart) {
  std::vector<std::string> parts{at(i_).text};
  ++i_;
  while (isOp(i_, ".") && at(i_ + 1).kind == Tok::kIdent) {
    parts.push_back(at(i_ + 1).text);
    i_ += 2;
  }
  if (isOp(i_, ".") || parts.size() > 3) return SQL_ST_SYNTAX;
  *lastPart = parts.back();
  if (postgres()) {
    for (const std::string& part : parts) {
      if (IsPostgresReserved(Upper(part))) return SQL_ST_UNKNOWN;
    }
  }
  if (parts.size() == 3) {
    std::string table = parts[0] + "." + parts[1];
    std::string u = Upper(table);
    if (u == "SYSTEM.USERS" || u == "SYSTEM.SETTINGS") return SQL_ST_UNKNOWN;
    *qualified = StoredName(table, target_) + "." + parts[2];
  } else if (parts.size() == 2) {
    *qualified = parts[0] + "." + parts[1];
  } else {
    *qualified = parts[0];
  }
  return SQL_ST_OK;
}

int Translator::atClause() {
  // AT ( "node" [, "node"]... )
  i_ += 1;
  if (!isOp(i_, "(")) return SQL_ST_SYNTAX;
  ++i_;
  for (;;) {
    if (at(i_).kind != Tok::kString) return SQL_ST_SYNTAX;
    ++i_;
    if (isOp(i_, ",")) {
      ++i_;
      continue;
    }
    if (isOp(i_, ")")) {
      ++i_;
      return SQL_ST_OK;
    }
    return SQL_ST_SYNTAX;
  }
}

int Translator::tableRef() {
  if (at(i_).kind != Tok::kIdent || IsKeyword(Upper(at(i_).text))) return SQL_ST_SYNTAX;
  std::vector<std::string> parts{at(i_).text};
  ++i_;
  while (isOp(i_, ".") && at(i_ + 1).kind == Tok::kIdent) {
    parts.push_back(at(i_ + 1).text);
    i_ += 2;
  }
  if (parts.size() > 2 || isOp(i_, ".")) return SQL_ST_SYNTAX;
  std::string table = parts.size() == 2 ? parts[0] + "." + parts[1] : parts[0];
  std::string u = Upper(table);
  // The data server's own tables, SQLite's tables and its pragma functions are not for requests.
  if (u == "SYSTEM.USERS" || u == "SYSTEM.SETTINGS" || u.compare(0, 7, "SQLITE_") == 0 ||
      u.compare(0, 7, "PRAGMA_") == 0) {
    return SQL_ST_UNKNOWN;
  }
  if (postgres()) {
    for (const std::string& part : parts) {
      if (IsPostgresReserved(Upper(part))) return SQL_ST_UNKNOWN;
    }
  }
  bool seenAt = false;
  bool history = false;
  for (;;) {
    if (!seenAt && isWord(i_, "AT") && isOp(i_ + 1, "(")) {
      int rc = atClause();
      if (rc != 0) return rc;
      seenAt = true;
    } else if (!history && isWord(i_, "HISTORY") && isOp(i_ + 1, "(") && isOp(i_ + 2, ")")) {
      i_ += 3;
      history = true;
    } else {
      break;
    }
  }
  std::string stored = history ? table + "_H" : table;
  if (!haveTable_) {
    haveTable_ = true;
    r_->table = StoredText(stored, target_);
    baseTable_ = table;
  }
  emit(StoredName(stored, target_));
  prev2_ = prev1_;
  prev1_ = Token{Tok::kIdent, "table"};
  return SQL_ST_OK;
}

int Translator::parma() {
  // SYSTEM . PARMA ( literal , literal , number )
  i_ += 3;
  if (!isOp(i_, "(") || at(i_ + 1).kind != Tok::kString || !isOp(i_ + 2, ",") ||
      at(i_ + 3).kind != Tok::kString || !isOp(i_ + 4, ",") || at(i_ + 5).kind != Tok::kNumber ||
      !isOp(i_ + 6, ")")) {
    return SQL_ST_SYNTAX;
  }
  std::string pname = Upper(at(i_ + 1).text);
  std::string value = at(i_ + 3).text;
  i_ += 7;
  bool restrict = pname == "NODELIST" && value != "*ALL" && value != "*ALL_QRV" && haveTable_ &&
                  schema_ != nullptr && schema_->hasColumn(baseTable_, "ORIGINNODE");
  if (restrict) {
    std::string v = QuoteLiteral(value);
    emit("( ORIGINNODE = " + v + " OR ORIGINNODE IN ( SELECT NODE FROM " + StoredName("Q7SRV.TNODELST", target_) +
         " WHERE NODELIST = " + v + " ) )");
  } else {
    emit(postgres() ? "TRUE" : "1");
  }
  prev2_ = prev1_;
  prev1_ = Token{Tok::kNumber, "1"};
  return SQL_ST_OK;
}

// A select on a command table: "column = value" items joined by AND become the insert
// into the command log, and the answer is the logged row.
int Translator::command() {
  size_t k = fromIn_;
  int depth = 0;
  while (at(k).kind != Tok::kEnd && !(depth == 0 && isWord(k, "WHERE"))) {
    if (isOp(k, "(")) ++depth;
    if (isOp(k, ")")) --depth;
    ++k;
  }
  std::string table = Upper(baseTable_).substr(6);  // CLACTLCL or CLACTRMT
  std::string columns = "TABL_NAME , USERID";
  std::string values = QuoteLiteral(table) + " , " + QuoteLiteral(userId_);
  r_->markerColumns.clear();
  markers_ = 0;  // the insert's markers are numbered on their own
  if (at(k).kind != Tok::kEnd) {
    ++k;
    for (;;) {
      // A request parameter, SYSTEM.PARMA("NAME", "value", length), is a true predicate
      // here: the command log has no rows of managed systems to restrict.
      if (isWord(k, "SYSTEM") && isOp(k + 1, ".") && isWord(k + 2, "PARMA")) {
        if (!isOp(k + 3, "(") || at(k + 4).kind != Tok::kString || !isOp(k + 5, ",") ||
            at(k + 6).kind != Tok::kString || !isOp(k + 7, ",") || at(k + 8).kind != Tok::kNumber ||
            !isOp(k + 9, ")")) {
          return SQL_ST_SYNTAX;
        }
        k += 10;
      } else {
        if (at(k).kind != Tok::kIdent || IsKeyword(Upper(at(k).text)) || !isOp(k + 1, "=")) return SQL_ST_SYNTAX;
        const std::string& column = at(k).text;
        const Token& v = at(k + 2);
        columns += " , " + column;
        if (v.kind == Tok::kString) {
          values += " , " + literal(v);
        } else if (v.kind == Tok::kNumber) {
          values += " , " + v.text;
        } else if (v.kind == Tok::kMarker) {
          values += " , " + marker();
          r_->markerColumns.push_back(column);
        } else {
          return SQL_ST_SYNTAX;
        }
        k += 3;
      }
      if (isWord(k, "AND")) {
        ++k;
        continue;
      }
      if (at(k).kind == Tok::kSemicolon) ++k;
      if (at(k).kind != Tok::kEnd) return SQL_ST_SYNTAX;
      break;
    }
  }
  // No markers may stand before the WHERE: their values would be bound to the log insert.
  for (size_t m = 0; m < fromIn_; ++m) {
    if (at(m).kind == Tok::kMarker) return SQL_ST_SYNTAX;
  }
  std::string list;
  for (size_t o = 1; o < fromOut_; ++o) {
    if (o > 1) list += " ";
    list += out_[o];
  }
  r_->command = true;
  r_->commandInsert =
      "INSERT INTO " + StoredName("Q7SRV.CMDLOG", target_) + " ( " + columns + " ) VALUES ( " + values + " )";
  r_->sql = "SELECT " + list + " FROM " + StoredName(baseTable_, target_) + " WHERE CMDID = " +
            (postgres() ? "lastval()" : "last_insert_rowid()");
  return SQL_ST_OK;
}

int Translator::run() {
  if (at(0).kind != Tok::kIdent) return SQL_ST_SYNTAX;
  std::string first = Upper(at(0).text);
  if (first == "SELECT") {
    r_->kind = DialectKind::kSelect;
  } else if (first == "INSERT") {
    r_->kind = DialectKind::kInsert;
  } else if (first == "UPDATE") {
    r_->kind = DialectKind::kUpdate;
  } else if (first == "DELETE") {
    r_->kind = DialectKind::kDelete;
  } else {
    return SQL_ST_SYNTAX;
  }
  emit(first);
  i_ = 1;
  if (r_->kind == DialectKind::kUpdate) {
    int rc = tableRef();
    if (rc != 0) return rc;
  }
  while (at(i_).kind != Tok::kEnd) {
    const Token& tok = at(i_);
    int rc = 0;
    switch (tok.kind) {
      case Tok::kSemicolon:
        if (at(i_ + 1).kind != Tok::kEnd) return SQL_ST_MULTIPLE;
        ++i_;
        continue;
      case Tok::kString:
        emit(literal(tok));
        ++i_;
        break;
      case Tok::kNumber:
        emit(tok.text);
        ++i_;
        break;
      case Tok::kMarker: {
        std::string column;
        if (inValues_ && depth_ == valuesDepth_) {
          if (valuesPos_ < insertColumns_.size()) column = insertColumns_[valuesPos_];
        } else if (IsComparison(prev1_) && prev2_.kind == Tok::kIdent) {
          column = prev2_.text;
        }
        r_->markerColumns.push_back(column);
        emit(marker());
        ++i_;
        break;
      }
      case Tok::kOp:
        if (tok.text == "(") {
          ++depth_;
        } else if (tok.text == ")") {
          if (--depth_ < 0) return SQL_ST_SYNTAX;
          if (inValues_ && depth_ < valuesDepth_) inValues_ = false;
        } else if (tok.text == "," && inValues_ && depth_ == valuesDepth_) {
          ++valuesPos_;
        } else if (tok.text == ".") {
          return SQL_ST_SYNTAX;
        }
        emit(postgres() && tok.text == "==" ? std::string("=") : tok.text);
        ++i_;
        break;
      case Tok::kIdent: {
        std::string u = Upper(tok.text);
        if (u == "FROM" || u == "INTO" || u == "JOIN") {
          if (u == "FROM" && fromOut_ == 0) {
            fromOut_ = out_.size();
            fromIn_ = i_;
          }
          emit(u);
          ++i_;
          rc = tableRef();
          if (rc != 0) return rc;
          if (u == "INTO" && isOp(i_, "(")) {
            // The INSERT column list.
            emit("(");
            ++i_;
            for (;;) {
              if (at(i_).kind != Tok::kIdent) return SQL_ST_SYNTAX;
              insertColumns_.push_back(at(i_).text);
              emit(at(i_).text);
              ++i_;
              if (isOp(i_, ",")) {
                emit(",");
                ++i_;
                continue;
              }
              if (!isOp(i_, ")")) return SQL_ST_SYNTAX;
              emit(")");
              ++i_;
              break;
            }
          }
          if (u == "FROM") {
            // Further tables of the FROM list, each possibly with an alias.
            for (;;) {
              if (isWord(i_, "AS") && at(i_ + 1).kind == Tok::kIdent) {
                emit("AS");
                emit(at(i_ + 1).text);
                i_ += 2;
              } else if (at(i_).kind == Tok::kIdent && !IsKeyword(Upper(at(i_).text)) && !isOp(i_ + 1, ".")) {
                emit(at(i_).text);
                ++i_;
              }
              if (!isOp(i_, ",")) break;
              emit(",");
              ++i_;
              rc = tableRef();
              if (rc != 0) return rc;
            }
          }
          continue;
        }
        if (u == "AT" || (u == "HISTORY" && isOp(i_ + 1, "("))) return SQL_ST_SYNTAX;
        if (u == "SYSTEM" && isOp(i_ + 1, ".") && isWord(i_ + 2, "PARMA")) {
          rc = parma();
          if (rc != 0) return rc;
          continue;
        }
        if (u == "VALUES" && r_->kind == DialectKind::kInsert) {
          inValues_ = true;
          valuesDepth_ = depth_ + 1;
          valuesPos_ = 0;
        }
        std::string qualified;
        std::string last;
        rc = name(&qualified, &last);
        if (rc != 0) return rc;
        emit(qualified);
        prev2_ = prev1_;
        prev1_ = Token{Tok::kIdent, last};
        continue;
      }
      case Tok::kEnd:
        break;
    }
    prev2_ = prev1_;
    prev1_ = tok;
  }
  if (depth_ != 0) return SQL_ST_SYNTAX;
  if (!haveTable_ && r_->kind != DialectKind::kSelect) return SQL_ST_SYNTAX;
  std::string sql;
  for (size_t o = 0; o < out_.size(); ++o) {
    if (o > 0) sql += " ";
    sql += out_[o];
  }
  r_->sql = std::move(sql);
  std::string u = Upper(baseTable_);
  if (r_->kind == DialectKind::kSelect && fromOut_ > 0 && (u == "Q7SRV.CLACTLCL" || u == "Q7SRV.CLACTRMT")) {
    return command();
  }
  return SQL_ST_OK;
}

}  // namespace

int DialectTranslate(const char* text, size_t length, const std::string& userId, DialectSchema* schema,
                     DialectResult* out, DialectTarget target) {
  WGX_TRACE_ENTRY;
  if (text == nullptr || out == nullptr) return SQL_ST_SYNTAX;
  *out = DialectResult();
  if (length > kDialectMaxLength) {
    WGX_TRACE(TRC_ERROR, "Statement of %zu bytes refused (longest %zu)", length, kDialectMaxLength);
    return SQL_ST_SYNTAX;
  }
  std::vector<Token> tokens;
  int rc = Tokenize(text, length, &tokens);
  if (rc == 0) {
    Translator tr(tokens, userId, schema, out, target);
    rc = tr.run();
  }
  if (rc != 0) {
    WGX_TRACE(TRC_ERROR, "Statement refused by the dialect, status %d", rc);
  } else {
    WGX_TRACE(TRC_DETAIL, "Translated: %s", out->sql.c_str());
  }
  return rc;
}

bool SqlIsCommand(const char* text) {
  if (text == nullptr) return false;
  // Every request's statement is asked: a text that does not spell the tables' common part
  // (identifiers are never quoted in the dialect) is no command, without a translation.
  // ASCII case folding by the 0x20 bit: no locale call per character, and a mismatch (the
  // terminator among them) ends each comparison before it reads further.
  auto fold = [](char c) { return static_cast<char>(c | 0x20); };
  bool named = false;
  for (const char* p = text; *p != '\0' && !named; ++p) {
    named = fold(p[0]) == 'c' && fold(p[1]) == 'l' && fold(p[2]) == 'a' && fold(p[3]) == 'c' && fold(p[4]) == 't';
  }
  if (!named) return false;
  DialectResult result;
  return DialectTranslate(text, std::strlen(text), std::string(), nullptr, &result) == 0 && result.command;
}
