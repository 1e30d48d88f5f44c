// The row writer's frame of an answer: the appends through the server, the TABLE head,
// the fetch loop of the rows, the insert answer and the echo of the query items.
#include "requests/req_row_writer.h"

#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req_statement.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_row_writer");

WSQL_Column WSQL_RowWriter::_unknownColumn("", nullptr, false);

namespace {

// The echo of a client value: escaped, so that it cannot add markup; left out (the element
// stays, empty) when XML cannot carry it at all (a control character, a byte that is not
// UTF-8), so that the document stays well-formed.
void Echo(WSQL_RowWriter& writer, const char* value) {
  if (value != nullptr && XmlCanCarry(value)) writer.outText(value);
}

}  // namespace

WSQL_RowWriter::WSQL_RowWriter(WSQL_Hub* hub, const std::atomic<WSQL_HttpServer*>& server)
    : forms_(server), hub_(hub), server_(server) {}

WSQL_RowWriter::~WSQL_RowWriter() = default;

void WSQL_RowWriter::setStatement(WSQL_Table* table, bool clientStatement, bool nestedResults) {
  table_ = table;
  clientStatement_ = clientStatement;
  nestedResults_ = nestedResults;
}

void WSQL_RowWriter::setPaging(const WSQL_Paging& paging) { forms_.setPaging(paging); }

void WSQL_RowWriter::chooseForm(const char* action) {
  const bool events = action != nullptr && WSQL_CaseCompare(action, "events") == 0;
  forms_.choose(events || nestedResults_);
}

void WSQL_RowWriter::finishForm() { forms_.finish(table_); }

int WSQL_RowWriter::out(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->append(text) : WSQL_ST_OK;
}
int WSQL_RowWriter::outUTF8(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendUTF8(text) : WSQL_ST_OK;
}
int WSQL_RowWriter::outText(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendText(text) : WSQL_ST_OK;
}
int WSQL_RowWriter::outTextUTF8(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendTextUTF8(text) : WSQL_ST_OK;
}

int WSQL_RowWriter::answerStatus() const {
  WSQL_HttpServer* server = server_.load();
  if (server == nullptr) return WSQL_ST_OK;
  WSQL_ResponseBuffer* buffer = server->getBuffer();
  return buffer != nullptr && !buffer->hasFailed() ? WSQL_ST_OK : WSQL_ST_NO_STORAGE;
}

void WSQL_RowWriter::writeTableHead(const uint32_t* handle) {
  forms_.setHandle(handle);
  if (!xmlForm()) return;
  std::string head = "<TABLE name=\"";
  head += table_ ? table_->TableName() : "";
  if (handle != nullptr) head += "\" handle=\"" + std::to_string(static_cast<int>(*handle));
  head += "\">\n<OBJECT>";
  head += table_ ? table_->ObjectName() : "";
  head += "</OBJECT>\n";
  out(head.c_str());
}

void WSQL_RowWriter::writeInsertAnswer(const WSQL_QueryPair* items, int count) {
  if (!xmlForm()) {
    forms_.writeInsert(table_);
    return;
  }
  out("<DATA>\n<ROW>\n");
  out("<RC>0</RC>");
  for (int i = 0; items != nullptr && i < count; ++i) {
    const char* name = items[i].name ? items[i].name : "";
    if (WSQL_CaseCompare(name, "xsl") == 0 || WSQL_CaseCompare(name, "table") == 0) continue;
    const char* element = name;
    const char* value = items[i].value ? items[i].value : "";
    if (WSQL_CaseCompare(name, "filter") == 0 && items[i].value != nullptr) {
      // column \0 operator \0 value, as the query parser split it (it refuses a filter
      // without its three parts).
      element = value;
      const char* oper = element + std::strlen(element) + 1;
      value = oper + std::strlen(oper) + 1;
    }
    const std::string tag = "<" + WSQL_ElementName(element, i + 1) + ">";
    out(tag.c_str());
    Echo(*this, value);
    out(("</" + tag.substr(1)).c_str());
  }
  out("</ROW>\n</DATA>\n");
}

void WSQL_RowWriter::writeQueryItems(const WSQL_QueryPair* items, int count) {
  out("<PARMS>\n");
  for (int i = 0; items != nullptr && i < count; ++i) {
    const char* name = items[i].name ? items[i].name : "";
    // The key as an element name (only name characters), the value echoed.
    const std::string element = "<" + WSQL_ElementName(name, i + 1) + ">";
    out(element.c_str());
    if (WSQL_CaseCompare(name, "sql") != 0) Echo(*this, items[i].value);
    out(("</" + element.substr(1)).c_str());
  }
  out("</PARMS>");
}

int WSQL_RowWriter::writeRows(DS_SQLSelect* select, int* status, int* failed) {
  WGX_TRACE_ENTRY;
  struct Loop {
    WSQL_RowWriter* writer;
    DS_SQLSelect* select;
    LinkedList columns{static_cast<WSQL_Lock*>(nullptr), nullptr};
    int rows = 0;
    int rc = 0;
    bool more = false;  // a row past the cap was fetched (not written)
  } loop{this, select};
  // Each row as it is fetched; a row that cannot be written stops the rows.
  auto each = [](void* user) {
    Loop* l = static_cast<Loop*>(user);
    const int64_t cap = l->writer->forms_.rowCap();
    if (cap > 0 && l->rows >= cap) {
      l->more = true;
      return 1;  // stops the rows; not a failure
    }
    SqlDescriptor* row = l->select->getOutputSQLDA();
    const bool xml = l->writer->xmlForm();
    if (l->rows == 0) {
      if (xml) l->writer->out("<DATA>\n");
      l->writer->cacheAttributes(&l->columns, row);
      if (!xml) {
        l->writer->makeFormColumns(row, &l->columns);
        l->writer->forms_.writeHead(l->writer->table_, row);
      }
    }
    l->rc = xml ? l->writer->writeRow(row, &l->columns) : l->writer->writeFormRow(row);
    ++l->rows;
    return l->rc;
  };
  const int fetched = select->fetchEach(each, &loop);
  const int rows = loop.rows;
  int rc = loop.rc;
  // Without rows the JSON and CSV heads still name the result columns.
  SqlDescriptor* described = rows == 0 && !xmlForm() ? select->getOutputSQLDA() : nullptr;
  if (described != nullptr && described->used > 0) {
    cacheAttributes(&loop.columns, described);
    makeFormColumns(described, &loop.columns);
    forms_.writeHead(table_, described);
  }
  (void)select->close();  // the rows are read: a failed close changes nothing they say
  if (rows > 0 && xmlForm()) out("</DATA>");
  forms_.setRows(rows, loop.more);
  if (xmlForm()) forms_.writePageMark(rows);
  // A fetch that failed part-way (a time-out, the stop, a lost database: a connection or
  // statement status) ends the rows early: the answer is not whole and is answered with the
  // data server's fault. The end of the rows, and -1 for a statement that has no rows to
  // fetch (a change), end them as before.
  *failed = 0;
  if (rc == 0 && fetched >= SQL_ST_CONN_OPEN && fetched != SQL_ST_END) {
    *failed = fetched;
    rc = fetched;
  }
  *status = rc != 0 ? rc : answerStatus();
  if (*status == 0 && forms_.cutAtMost() && forms_.csv()) {
    // CSV cannot say that rows were left out: refused rather than cut silently.
    WSQL_HttpServer* server = server_.load();
    if (server != nullptr) {
      server->setRequestError(true, "The answer holds more rows than the hub sends at once (WGX_MAX_ROWS).",
                              "Ask for fewer rows with limit and offset.", 0);
    }
    *status = WSQL_ST_INVALID;
  }
  return rows;
}

void WSQL_RowWriter::makeFormColumns(SqlDescriptor* descriptor, LinkedList* list) {
  makeRowColumns(descriptor, list);
  forms_.clearColumns();
  for (const RowColumn& c : rowColumns_) forms_.addColumn(c.column, c.column == &_unknownColumn);
}

void WSQL_RowWriter::ApplyFormRule(const WSQL_FormRowRule& rule, const char* name, std::string* text,
                                   WSQL_Table** titled) {
  static_cast<WSQL_RowWriter*>(rule.user)->applyRowRule(name, rule.sysTables, rule.nodeStatus, text, titled);
}

int WSQL_RowWriter::writeFormRow(SqlDescriptor* descriptor) {
  const char* tableName = table_ ? table_->TableName() : "";
  WSQL_FormRowRule rule;
  rule.sysTables = std::strcmp(tableName, "SYSTEM.SYSTABLES") == 0;
  rule.nodeStatus = table_ && openResultColumns() && WSQL_CaseCompare(tableName, "Q7SRV.INODESTS") == 0;
  rule.apply = &ApplyFormRule;
  rule.user = this;
  sysTableName_.clear();
  inodeNode_.clear();
  const int st = forms_.writeRow(descriptor, rule);
  return st != WSQL_ST_OK ? st : answerStatus();
}
