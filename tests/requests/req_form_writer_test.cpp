// The answer form writer on its own: the form chosen from the Accept header (XML without a
// server or when only XML can carry the answer), the insert answer and the closing of an
// answer without rows in JSON and CSV, the page mark in each form (asked for, cut at
// WGX_MAX_ROWS), and rows of an open select written through the row writer that owns it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "requests/req_form_writer.h"
#include "requests/req_row_writer.h"
#include "requests/req_statement.h"
#include "response/http.h"
#include "tests/requests/support/req_env.h"

namespace {

// A server whose request asks for `accept`.
class AcceptServer : public CaptureServer {
 public:
  explicit AcceptServer(const char* accept) : accept_(accept) {}
  const char* getRequestHeader(const char* name) override {
    return std::strcmp(name, "Accept") == 0 ? accept_ : nullptr;
  }

 private:
  const char* accept_;
};

// WGX_MAX_ROWS for one test.
class MostRows {
 public:
  explicit MostRows(const char* value) { setenv("WGX_MAX_ROWS", value, 1); }
  ~MostRows() { unsetenv("WGX_MAX_ROWS"); }
  MostRows(const MostRows&) = delete;
  MostRows& operator=(const MostRows&) = delete;
};

class FormWriterTest : public RequestEnv {
 protected:
  static std::string Answer(CaptureServer& server) { return server.getBuffer()->getBuffer(); }
};

TEST_F(FormWriterTest, TheFormFollowsTheAcceptHeader) {
  struct Case {
    const char* accept;
    bool xmlOnly;
    WSQL_AnswerForm form;
  } cases[] = {
      {"application/json", false, WSQL_AnswerForm::kJson},
      {"text/csv", false, WSQL_AnswerForm::kCsv},
      {"text/xml", false, WSQL_AnswerForm::kXml},
      {nullptr, false, WSQL_AnswerForm::kXml},
      {"application/json", true, WSQL_AnswerForm::kXml},
      {"text/csv", true, WSQL_AnswerForm::kXml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept != nullptr ? c.accept : "(none)");
    AcceptServer server(c.accept);
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_AnswerFormWriter forms(slot);
    EXPECT_TRUE(forms.xml());  // until chosen
    forms.choose(c.xmlOnly);
    EXPECT_EQ(forms.xml(), c.form == WSQL_AnswerForm::kXml);
    EXPECT_EQ(forms.json(), c.form == WSQL_AnswerForm::kJson);
    EXPECT_EQ(forms.csv(), c.form == WSQL_AnswerForm::kCsv);
    EXPECT_EQ(server.bufferForm(), c.form);
  }
  // Without a server the answer is XML and nothing is written.
  std::atomic<WSQL_HttpServer*> none{nullptr};
  WSQL_AnswerFormWriter forms(none);
  forms.choose(false);
  EXPECT_TRUE(forms.xml());
  forms.writeInsert(nullptr);
  forms.finish(nullptr);
}

TEST_F(FormWriterTest, InsertAnswersAndEmptyAnswersAreWhole) {
  WSQL_Table* table = WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST");
  ASSERT_NE(table, nullptr);
  const uint32_t handle = 7;
  struct Case {
    const char* accept;
    bool insert;
    const uint32_t* handle;
    const char* answer;
  } cases[] = {
      {"application/json", true, nullptr,
       "{\"table\":\"Q7SRV.TNODELST\",\"columns\":[{\"name\":\"RC\",\"type\":\"integer\"}],\"rows\":[[0]]}"},
      {"text/csv", true, nullptr, "RC\r\n0\r\n"},
      {"application/json", false, &handle, "{\"table\":\"Q7SRV.TNODELST\",\"handle\":7,\"columns\":[],\"rows\":[]}"},
      {"application/json", false, nullptr, "{\"table\":\"Q7SRV.TNODELST\",\"columns\":[],\"rows\":[]}"},
      {"text/csv", false, nullptr, ""},
      {"text/xml", true, nullptr, ""},  // the row writer writes the XML forms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AcceptServer server(c.accept);
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_AnswerFormWriter forms(slot);
    forms.choose(false);
    forms.setHandle(c.handle);
    if (c.insert && !forms.xml()) forms.writeInsert(table);
    forms.finish(table);
    EXPECT_EQ(Answer(server), c.answer);
  }
}

TEST_F(FormWriterTest, ThePageMarkIsWrittenInTheAnswersForm) {
  struct Case {
    const char* accept;
    const char* most;  // WGX_MAX_ROWS
    WSQL_Paging paging;
    int rows;
    bool more;
    int64_t cap;
    const char* answer;
  } cases[] = {
      {"text/xml", "", {true, 2, 4}, 2, true, 2, "<PAGE offset=\"4\" rows=\"2\" more=\"yes\"/>"},
      {"text/xml", "", {true, 0, 3}, 1, false, 0, "<PAGE offset=\"3\" rows=\"1\" more=\"no\"/>"},
      {"text/xml", "", {false, 0, 0}, 9, false, 0, ""},
      {"text/xml", "5", {false, 0, 0}, 5, true, 5, "<PAGE offset=\"0\" rows=\"5\" more=\"yes\" cut=\"WGX_MAX_ROWS\"/>"},
      // A page's limit under the most is the page's: not a cut.
      {"text/xml", "5", {true, 3, 0}, 3, true, 3, "<PAGE offset=\"0\" rows=\"3\" more=\"yes\"/>"},
      {"text/xml", "5", {false, 0, 0}, 4, false, 5, ""},
      {"application/json", "", {true, 2, 4}, 2, true, 2,
       "{\"table\":\"\",\"columns\":[],\"rows\":[],\"offset\":4,\"more\":true}"},
      {"application/json", "5", {true, 10, 0}, 5, true, 5,
       "{\"table\":\"\",\"columns\":[],\"rows\":[],\"offset\":0,\"more\":true,\"cut\":true}"},
      {"application/json", "", {false, 0, 0}, 3, false, 0, "{\"table\":\"\",\"columns\":[],\"rows\":[]}"},
      {"text/csv", "", {true, 2, 4}, 2, true, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.accept) + " " + c.answer);
    MostRows most(c.most);
    AcceptServer server(c.accept);
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_AnswerFormWriter forms(slot);
    forms.choose(false);
    forms.setPaging(c.paging);
    EXPECT_EQ(forms.rowCap(), c.cap);
    forms.setRows(c.rows, c.more);
    EXPECT_EQ(forms.cutAtMost(), std::strstr(c.answer, "cut") != nullptr);
    if (forms.xml()) forms.writePageMark(c.rows);
    forms.finish(nullptr);  // the JSON form's mark goes into its closing
    EXPECT_EQ(Answer(server), c.answer);
  }
}

TEST_F(FormWriterTest, RowsOfAnOpenSelectInEachForm) {
  struct Case {
    const char* accept;
    const char* begins;  // the head
    const char* row;     // the one row of the page
    const char* ends;    // the closing and mark
  } cases[] = {
      {"application/json",
       "{\"table\":\"Q7SRV.TNODELST\",\"columns\":[{\"name\":\"Node\",\"type\":\"string\"}],\"rows\":[",
       "[\"Primary:web1:LZ\"]", "],\"offset\":0,\"more\":true}"},
      {"text/csv", "Node\r\n", "Primary:web1:LZ\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    AcceptServer server(c.accept);
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_RowWriter writer(hub_.get(), slot);
    writer.setStatement(WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST"), false, false);
    WSQL_Paging paging;
    paging.asked = true;
    paging.limit = 1;
    writer.setPaging(paging);
    writer.chooseForm("get");
    ASSERT_FALSE(writer.xmlForm());
    DS_SQLSelect select(hub_.get(), "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Web_Servers' ORDER BY NODE");
    select.useGlobalPath();
    ASSERT_EQ(select.login(0), 0);
    ASSERT_EQ(select.create(0, nullptr), 0);
    ASSERT_EQ(select.open(), 0);
    int status = -1, failed = -1;
    EXPECT_EQ(writer.writeRows(&select, &status, &failed), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(failed, 0);
    writer.finishForm();
    const std::string answer = Answer(server);
    EXPECT_EQ(answer, std::string(c.begins) + c.row + c.ends);
  }
}

}  // namespace
