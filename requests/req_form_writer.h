// The answer form writer: the JSON and CSV forms of a request's rows, and the mark a paged
// or cut answer carries after its rows (in every form).
//
// JSON: {"table":..,"handle":..,"columns":[{"name":..,"type":..}..],"rows":[[..]..]} and,
// for a paged or cut answer, "offset", "more" (and "cut") after "rows". CSV: a header line
// of the column names, then one line per row. Each row is handed to the answer as it is
// written, so a long answer holds no more than the XML form does.
//
// The row writer (requests/req_row_writer.h) owns one and calls it from its fetch loop;
// it lists the result columns of each fetch loop (clearColumns, addColumn) before the
// head and rows are written. Appends go straight to the server's response buffer, which
// remembers a failed one (the row writer's answerStatus()).
#ifndef WEBSQL_REQUESTS_REQ_FORM_WRITER_H
#define WEBSQL_REQUESTS_REQ_FORM_WRITER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlclient.h"

class JsonWriter;
class WSQL_HttpServer;
class WSQL_Table;
class WSQL_Column;
enum class WSQL_AnswerForm : uint8_t;
struct WSQL_Paging;

// The table rule of a row's text value `name` (*text, changed in place; *titled: the
// catalog table the row names, or null), called for the values the rule covers.
struct WSQL_FormRowRule {
  bool sysTables = false;   // SYSTEM.SYSTABLES: its APPL_NAME and TABL_NAME values
  bool nodeStatus = false;  // node status: every text value
  void (*apply)(const WSQL_FormRowRule& rule, const char* name, std::string* text, WSQL_Table** titled) = nullptr;
  void* user = nullptr;  // the rule's owner, for apply
};

class WSQL_AnswerFormWriter {
 public:
  // `server` is the request's slot of the server of the call using it.
  explicit WSQL_AnswerFormWriter(const std::atomic<WSQL_HttpServer*>& server);
  ~WSQL_AnswerFormWriter();
  WSQL_AnswerFormWriter(const WSQL_AnswerFormWriter&) = delete;
  WSQL_AnswerFormWriter& operator=(const WSQL_AnswerFormWriter&) = delete;

  // The form of this call's answer: the server's answerForm(), or XML when `xmlOnly`; the
  // server is told the form of its buffer. XML without a server. Forgets the last answer.
  void choose(bool xmlOnly);
  bool xml() const;
  bool json() const;
  bool csv() const;

  // The paging of the statement and the hub's most rows per answer (WGX_MAX_ROWS, read
  // here; 0 or unset: no most). rowCap(): the most rows written (0: all).
  void setPaging(const WSQL_Paging& paging);
  int64_t rowCap() const { return rowCap_; }
  // What the last fetch loop wrote: `rows`, and whether it saw a row past the cap.
  void setRows(int rows, bool more);
  // The last rows were cut at WGX_MAX_ROWS (not at the page's limit).
  bool cutAtMost() const { return more_ && capIsMost_; }
  // The mark of a paged or cut answer after its rows, in the answer's form: in XML
  // <PAGE offset="O" rows="N" more="yes|no"/> (cut="WGX_MAX_ROWS"), in JSON the members
  // after "rows" (inside the object finish closes), nothing in CSV.
  void writePageMark(int rows);

  // The handle the JSON head names (null: none).
  void setHandle(const uint32_t* handle);
  // The result columns of the current fetch loop, in the order of the row's values;
  // `unknown`: a column the table does not know, named by the value's own name.
  void clearColumns();
  void addColumn(const WSQL_Column* column, bool unknown);

  // The head: {"table":..,"columns":[..],"rows":[ or the CSV header line, once per answer;
  // `table` may be null, `descriptor` too (no columns).
  void writeHead(const WSQL_Table* table, SqlDescriptor* descriptor);
  // One row: a JSON array of values, or a CSV line. 0, or 7 when the column list is
  // shorter than the row.
  [[nodiscard]] int writeRow(SqlDescriptor* descriptor, const WSQL_FormRowRule& rule);
  // The insert answer: one RC column of value 0.
  void writeInsert(const WSQL_Table* table);
  // The end of a JSON answer: the head when no row wrote it, the closing of the rows, the
  // page mark. Nothing in the XML and CSV forms.
  void finish(const WSQL_Table* table);

 private:
  struct FormColumn {
    const WSQL_Column* column;
    bool unknown;
  };
  // The name a column is listed under for the value `v`.
  static std::string NameOf(const FormColumn& c, SqlVariable* v);
  // Appends `text` whole (its bytes, NULs included) to the answer.
  void outBytes(const std::string& text);

  const std::atomic<WSQL_HttpServer*>& server_;  // the request's
  WSQL_AnswerForm form_;                         // XML until choose
  bool formHead_ = false;                        // the JSON head or CSV header line is written
  bool hasHandle_ = false;                       // setHandle was given a handle
  uint32_t handle_ = 0;
  std::unique_ptr<JsonWriter> json_;  // the JSON form's writer, for the whole answer
  std::vector<FormColumn> columns_;
  bool pagingAsked_ = false;  // the request gave a limit or an offset
  int64_t pageOffset_ = 0;
  int64_t rowCap_ = 0;        // the most rows written (0: all)
  bool capIsMost_ = false;    // rowCap_ is WGX_MAX_ROWS, not the page's limit
  bool more_ = false;         // the last fetch loop saw a row past the cap
  int pageRows_ = -1;         // rows of the last fetch loop (-1: none ran)
};

#endif
