// The row writer: the answer of a request in the response buffer of the server of the call
// using it: the TABLE head, result rows as XML (one ROW element per row, values by type:
// scaled and enumerated numbers, hexadecimal flags, texts in CDATA when XML cannot hold
// them plainly), the nested result tables of a RESULTS column, the events form, the insert
// answer and the echo of a query string's items.
//
// The rows may instead be written as JSON or CSV (chooseForm: the form the request's
// Accept header asks for), from the same fetch loop and with the same memory bound: each
// row is added to the answer as it is fetched, by the answer form writer the row writer
// owns (requests/req_form_writer.h), which also writes the mark of a paged answer.
//
// Appends go through the server (0 without a server, which writes nothing). The response
// buffer remembers a failed append (foundation/util.h), so the writers check answerStatus()
// once at the end of a row or of the answer. Values of any length are copied into strings
// sized to them; nothing is cut.
//
// One writer belongs to one request and is used by the one call using it.
#ifndef WEBSQL_REQUESTS_REQ_ROW_WRITER_H
#define WEBSQL_REQUESTS_REQ_ROW_WRITER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lst.h"
#include "platform/sqlclient.h"
#include "requests/req_form_writer.h"

class WSQL_Hub;
class WSQL_HttpServer;
class WSQL_Table;
class WSQL_Column;
class DS_SQLSelect;
struct WSQL_QueryPair;

// The element name under which an answer writes a result column or a query key `name`;
// `position` (from 1) names an empty one. A name made of ASCII letters, digits, "_", "-"
// and "." that begins with a letter or "_" stays as it is. Otherwise every run of other
// bytes (blanks, punctuation, bytes of UTF-8 sequences) becomes one "_", and a "_" is put
// before a result that begins with a digit, "-" or "."; the empty name is COLUMN_<position>.
// Examples: "COUNT ( * )" gives COUNT_, "1 < 2" gives _1_2, "Node:name" gives Node_name.
std::string WSQL_ElementName(const std::string& name, int position);

class WSQL_RowWriter {
 public:
  // `hub` is borrowed; `server` is the request's slot of the server of the call using it.
  WSQL_RowWriter(WSQL_Hub* hub, const std::atomic<WSQL_HttpServer*>& server);
  virtual ~WSQL_RowWriter();
  WSQL_RowWriter(const WSQL_RowWriter&) = delete;
  WSQL_RowWriter& operator=(const WSQL_RowWriter&) = delete;

  // The statement whose rows are written: its table (borrowed, may be null), whether it is
  // the client's own (pre-built SQL) and whether a RESULTS column holds nested tables.
  void setStatement(WSQL_Table* table, bool clientStatement, bool nestedResults);

  // The paging of the statement (see requests/req_statement.h) and the hub's most rows per
  // answer (WGX_MAX_ROWS, read here; 0 or unset: no most). writeRows writes at most the
  // page's limit, and no more than the most; an answer that asked for paging, or was cut at
  // the most, says so after its rows: in XML a PAGE element after DATA, <PAGE offset="O"
  // rows="N" more="yes|no"/> (cut="WGX_MAX_ROWS" when the most cut it), in JSON the members
  // "offset", "more" (and "cut") after "rows". A CSV answer has no place for the mark: one
  // that the most would cut is refused (a client fault that asks for a limit) instead.
  void setPaging(const WSQL_Paging& paging);

  // Chooses the form of this call's answer: the server's answerForm(), but XML for the
  // events form (`action` "events") and for nested result tables, which have no other
  // form; the server is told the form of its buffer. XML without a server.
  void chooseForm(const char* action);
  bool xmlForm() const { return forms_.xml(); }
  // The end of an answer in the JSON or CSV form: the JSON head when no row wrote it, the
  // closing of the rows. Nothing in the XML form.
  void finishForm();

  // Appends through the server: the server's status (0 without a server).
  int out(const char* text);
  int outUTF8(const char* text);
  int outText(const char* text);
  int outTextUTF8(const char* text);
  // 0 while the answer in the server's buffer is whole; 7 when an append to it failed or the
  // server has no buffer (0 without a server).
  [[nodiscard]] int answerStatus() const;

  // "<TABLE name=\"..\">\n<OBJECT>..</OBJECT>\n", with handle="alias" when `handle` is set.
  // In the JSON form the table and handle go into the head written with the first row.
  void writeTableHead(const uint32_t* handle);
  // The answer of an insert that returned no row; `items` (of the query string, may be
  // null) are echoed inside the ROW after the RC element, but xsl and table.
  void writeInsertAnswer(const WSQL_QueryPair* items, int count);
  // "<PARMS>\n", one element per query item (the value of sql left out), "</PARMS>".
  void writeQueryItems(const WSQL_QueryPair* items, int count);

  // Writes the rows of the open `select` (DATA, ROW ...) and closes it; the number written.
  // *status gets 0, or 7 when the rows could not be written whole (the fetching then
  // stops); *failed the data server's status of a fetch that failed before the end of the
  // rows (0 when none: the caller records its fault, and it is then *status too).
  int writeRows(DS_SQLSelect* select, int* status, int* failed);
  // Lists one column per result column (resultColumn) for the fetch loop of `list`.
  void cacheAttributes(LinkedList* list, SqlDescriptor* descriptor);
  // 0, or 7 when the row cannot be written whole (answerStatus(), or a column list shorter
  // than the row).
  [[nodiscard]] int writeRow(SqlDescriptor* descriptor, LinkedList* list);
  // Nested result tables of a RESULTS value of `length` bytes (the last one is dropped):
  // 0, or 6 for a value that is not of their form (what came before it is written); see
  // requests/req_nested.h.
  [[nodiscard]] int writeResultColumn(const char* value, unsigned long length);
  // The events form of the rows of the open `select` (then closed): one Situation element
  // per situation event whose situation has cached templates with managed objects on the
  // event's origin node. 0, or 7 when the answer cannot be written whole (the reading then
  // stops).
  [[nodiscard]] int buildEventsXML(DS_SQLSelect* select);

  // The placeholder listed for a result column the table does not know: written under the
  // result column's own name.
  static WSQL_Column _unknownColumn;

 private:
  // The element tags of the result columns of `list` for its fetch loop (rowColumns_).
  void makeRowColumns(SqlDescriptor* descriptor, LinkedList* list);
  // The table rules of a row's character value `name` (*text, changed in place):
  // SYSTEM.SYSTABLES gathers the row's table name (*titled: its catalog table, or null),
  // Q7SRV.INODESTS keeps the row's NODE and names a THRUNODE by its managing system.
  void applyRowRule(const char* name, bool sysTables, bool nodeStatus, std::string* text, WSQL_Table** titled);
  // The column listed for result column `name` of data-server type `type`:
  // - a statement built here: the table's column of that name, whose type becomes `type`
  //   (the catalog follows the data server); for a name the table lacks, a new column
  //   appended to a run-time (dynamic) table, else the placeholder _unknownColumn;
  // - the client's own statement (pre-built SQL): the table's column when its type is
  //   `type`, otherwise a copy of it with that type, or a new column of that name; these
  //   belong to the writer. The client's statement never changes the catalog.
  // Never null. Columns the writer owns live until the next fetch loop's list is made
  // (dropResultColumns) or the writer ends.
  WSQL_Column* resultColumn(const std::string& name, int32_t type);
  void dropResultColumns();
  // True when result columns the table does not know are listed under their own names:
  // the statement is the client's own, or the table is a run-time one.
  bool openResultColumns() const;

  // How a column's values are written on the plain path (writePlainRow).
  enum class PlainForm : uint8_t {
    kNone,             // only the general writer writes it
    kText,             // character text (plain, else the row goes to the general writer)
    kVarying,          // the same, for a varying value that may be longer than its entry
    kNational,         // national character text
    kNationalVarying,  // the same, varying
    kInteger,          // a 32-bit or 16-bit integer in decimal
  };
  struct RowColumn {
    WSQL_Column* column;
    std::string open;   // "<name>" or "<name dt=\"number\">" by the entry's type
    std::string close;  // "</name>\n"
    PlainForm form = PlainForm::kNone;
    size_t tagsAt = 0;  // where open and close stand, one after the other, in plainTags_
  };
  // A row of plain values written straight into the answer: 0, or -1 when a value needs
  // the general writer or the answer's storage has no room for the whole row at once
  // (nothing written then).
  int writePlainRow(SqlDescriptor* descriptor);
  static PlainForm plainFormOf(const SqlVariable* v, const WSQL_Column& column, bool nestedResults);

  // The JSON and CSV forms: the result columns of the fetch loop of `list` listed for the
  // form writer, and one row with the table rules of its values (applyRowRule).
  void makeFormColumns(SqlDescriptor* descriptor, LinkedList* list);
  [[nodiscard]] int writeFormRow(SqlDescriptor* descriptor);
  static void ApplyFormRule(const WSQL_FormRowRule& rule, const char* name, std::string* text, WSQL_Table** titled);

  WSQL_AnswerFormWriter forms_;  // the JSON and CSV forms and the page mark
  WSQL_Hub* hub_;                                // borrowed
  const std::atomic<WSQL_HttpServer*>& server_;  // the request's
  WSQL_Table* table_ = nullptr;                  // borrowed (the request's)
  bool clientStatement_ = false;                 // the statement is the record's pre-built SQL
  bool nestedResults_ = false;                   // a RESULTS column holds nested tables
  std::string sysTableName_;                     // SYSTEM.SYSTABLES rule: the row's table name
  std::string inodeNode_;                        // Q7SRV.INODESTS rule: the row's NODE value
  // The result columns of the current fetch loop and their element tags, made by
  // cacheAttributes for the list it fills (rowList_) so that rows need no list walk.
  std::vector<RowColumn> rowColumns_;
  // The rows of the current fetch loop are written on the plain path (every column has a
  // plain form and the table has no rule for its values); the bytes of their fixed parts.
  bool plainRows_ = false;
  size_t plainRowBytes_ = 0;
  // Every column's tags, open then close, followed by bytes that block copies may read.
  std::string plainTags_;
  const LinkedList* rowList_ = nullptr;
  // The result columns of the current fetch loop that the writer owns (resultColumn).
  std::vector<std::unique_ptr<WSQL_Column>> resultColumns_;
};

#endif
