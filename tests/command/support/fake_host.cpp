// Test support: the fake host functions and the small hub behind them (see fake_host.h).
#include "fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <sstream>

#include "foundation/xmlxp.h"
#include "platform/clihost.h"

// Plays the host functions that the command calls and answers its queries from a small hub held in
// gHost. runEditSystemList splits the words and calls editsystemlist, which calls back into the
// exported functions; these record what they were asked in gHost for the tests to read.
// issueSoapRequest files the cells of each answer under the answer's address, and
// parseSoapResponseIntoArray finds them by that address, so an answer must have been issued here
// before it can be parsed.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" int editsystemlist(int, char**, char*, char*, int, void*, char*, void*,
                              HubConnection*);

namespace {

FakeHost gHost;
// A deque does not move its elements on push_back, so the address of each answer stays valid and
// can serve as the key of the maps below. resetFakeHost leaves these stores alone, so no address
// is reused later.
std::deque<std::string> gAnswers;                         // responses handed out
std::map<const char*, std::vector<std::string>> gCells;  // answer -> its row cells
std::map<const char*, int> gColumns;
std::map<const char*, int> gCallNumber;                  // answer -> its call number (1-based)
std::deque<std::vector<char*>> gTables;

// The text of each literal (in single or double quotes) right after `after` in sql, with
// doubled quotes undone.
std::vector<std::string> quotedAfter(const std::string& sql, const std::string& after) {
  // For example, (NODE = 'O''Neil') searched with "(NODE = " yields O'Neil. The opening quote
  // decides which character closes the literal; the other kind is plain text.
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = sql.find(after, at)) != std::string::npos) {
    at += after.size();
    if (at >= sql.size() || (sql[at] != '\'' && sql[at] != '"')) continue;
    const char quote = sql[at++];
    std::string value;
    while (at < sql.size()) {
      if (sql[at] == quote) {
        if (at + 1 < sql.size() && sql[at + 1] == quote) {
          value += quote;
          at += 2;
          continue;
        }
        break;
      }
      value += sql[at++];
    }
    out.push_back(value);
  }
  return out;
}

// The affinity is written just when the answer is true. A name listed in known wins, even one that
// starts with UNKNOWN; that prefix merely bars a name from knowAll.
bool isKnown(const std::string& name, std::string* affinity) {
  auto it = gHost.known.find(name);
  if (it != gHost.known.end()) {
    *affinity = it->second;
    return true;
  }
  if (gHost.knowAll && name.compare(0, 7, "UNKNOWN") != 0) {
    *affinity = gHost.listAffinity;
    return true;
  }
  return false;
}

// Unescapes the <request> elements with the system's XML model.
void readElements(const char* request, FakeCall* call) {
  // The request is a run of sibling elements, so a root is put around it to make one document.
  std::string wrapped = std::string("<r>") + request + "</r>";
  WGX_XML doc;
  ASSERT_EQ(doc.parseMessage(wrapped.data(), static_cast<uint32_t>(wrapped.size())), 0)
      << "request elements not well-formed: " << request;
  WGX_DOMNode* root = doc.getRoot();
  for (WGX_DOMNode* r = root->getFirstChild(); r != nullptr; r = root->getNextChild()) {
    WGX_DOMNode* get = r->getFirstChild();
    ASSERT_NE(get, nullptr);
    ASSERT_STREQ(get->getName(), "QW_Get");
    // Both start empty for each element, so a missing sql or password still adds an entry and the
    // two vectors keep the same index.
    std::string sql;
    std::string password;
    for (WGX_DOMNode* c = get->getFirstChild(); c != nullptr; c = get->getNextChild()) {
      if (std::strcmp(c->getName(), "sql") == 0 && c->getValue()) sql = c->getValue();
      if (std::strcmp(c->getName(), "password") == 0 && c->getValue()) password = c->getValue();
    }
    r->resetChildIter();
    call->elements.push_back(sql);
    call->passwords.push_back(password);
  }
}

}  // namespace

FakeHost& fakeHost() { return gHost; }

void resetFakeHost() {
  gHost = FakeHost();
  for (const char* n : {"NODE1", "NODE2", "NODE3", "NODE4", "NODE5", "X"}) gHost.known[n] = "AFF";
}

FAKE_EXPORT unsigned char getUserAuthorization(void) {
  ++gHost.authorizationCalls;
  return gHost.authorized;
}

FAKE_EXPORT char getUserReq(const char* listName, const char* catalogue, const char* number) {
  EXPECT_STREQ(catalogue, "clqeditsystemlistErr.xml");
  EXPECT_STREQ(number, "004I");
  gHost.questions.emplace_back(listName != nullptr ? listName : "(null)");
  // With no answers left the question is declined, so an unexpected one cannot block the run.
  if (gHost.answers.empty()) return 'n';
  char answer = gHost.answers[0];
  gHost.answers.erase(0, 1);
  return answer;
}

FAKE_EXPORT int issueSoapRequest(HubConnection* hub, const char* sql, const char* request,
                                 char** response, void*) {
  EXPECT_NE(hub, nullptr);
  FakeCall call;
  call.sql = sql != nullptr ? sql : "(null)";
  call.batch = request != nullptr;
  if (request != nullptr) {
    call.request = request;
    readElements(request, &call);
  }
  // Recorded before any simulated failure, so a failing call is counted too; numbers start at 1.
  gHost.calls.push_back(call);
  int number = static_cast<int>(gHost.calls.size());
  // Spoils the tables of earlier answers in place, keeping their lengths: a caller that still
  // reads an old table sees question marks instead of plausible names.
  if (gHost.overwriteEarlierTables) {
    for (auto& answer : gCells) {
      for (std::string& cell : answer.second) std::fill(cell.begin(), cell.end(), '?');
    }
  }
  if (number == gHost.failCall) {
    if (!gHost.nullResponse) return 1;
    *response = nullptr;
    return 0;
  }
  std::vector<std::string> cells;
  int columns = 0;
  std::string text = "<TABLE>";
  if (request != nullptr) {
    // An unconfirmed batch still returns 0, but its answer is a bare opening tag without the DATA
    // element.
    if (number != gHost.unconfirmedCall) text += "<DATA></DATA></TABLE>";
  } else if (call.sql.find("FROM Q7SRV.TNODELST") != std::string::npos) {
    columns = 3;
    std::vector<std::string> lists = quotedAfter(call.sql, "NODELIST =");
    if (lists.size() == 1 && lists[0] == gHost.listName) {
      for (const std::string& m : gHost.members) {
        // The values travel in cells, in the order of the SELECT columns; the text holds just one
        // unclosed ROW per row as a mark.
        cells.insert(cells.end(), {m, gHost.listName, gHost.listAffinity});
        text += "<ROW>";
      }
    }
    text += "</TABLE>";
  } else if (call.sql.find("FROM Q7SRV.INODESTS") != std::string::npos) {
    columns = 2;
    std::set<std::string> answered;  // a hub answers each managed system once
    for (const std::string& name : quotedAfter(call.sql, "(NODE = ")) {
      std::string affinity;
      // insert reports false for a repeated name, so asking for X twice yields one row.
      if (answered.insert(name).second && isKnown(name, &affinity)) {
        cells.insert(cells.end(), {name, affinity});
        text += "<ROW>";
      }
    }
    text += "</TABLE>";
  }
  gAnswers.push_back(text);
  *response = gAnswers.back().data();
  gCells[*response] = cells;
  gColumns[*response] = columns;
  gCallNumber[*response] = number;
  return 0;
}

FAKE_EXPORT int parseSoapResponseIntoArray(const char* answer, int* rows, int columns,
                                           char*** table) {
  if (gHost.parseFailure != 0) return gHost.parseFailure;
  if (gHost.parseFailureCall != 0 && gCallNumber[answer] == gHost.parseFailureCall) return 6;
  auto it = gCells.find(answer);
  EXPECT_NE(it, gCells.end()) << "parse of an answer the host did not give";
  if (it == gCells.end()) return 6;
  EXPECT_EQ(gColumns[answer], columns);
  std::vector<char*> pointers;
  // The pointers lead into gCells, not into copies, which is what lets a later request overwrite a
  // table already handed out.
  for (std::string& cell : it->second) pointers.push_back(cell.data());
  gTables.push_back(pointers);
  *rows = static_cast<int>(it->second.size()) / columns;
  *table = gTables.back().data();
  return 0;
}

FAKE_EXPORT void displayMsg(const char* number, const char** values, const char* catalogue, int a,
                            int b, int c) {
  EXPECT_STREQ(catalogue, "clqeditsystemlistErr.xml");
  EXPECT_EQ(a + b + c, 3);
  std::string text = number;
  for (const char** v = values; v != nullptr && *v != nullptr; ++v) text += std::string(" ") + *v;
  gHost.messages.push_back(text);
}

int runEditSystemList(const std::string& words, std::string* text, std::string* output,
                      const char* password) {
  std::vector<std::string> split;
  std::istringstream in(words);
  for (std::string w; in >> w;) split.push_back(w);
  std::vector<char*> argv;
  for (std::string& w : split) argv.push_back(w.data());
  argv.push_back(nullptr);
  HubConnection hub{"http://", "1920", "hubhost", "admin", password, nullptr};
  // The Z filling holds no terminator, so even an empty result text has to be ended by the command
  // itself.
  std::vector<char> buffer(kCliHostBufferSize, 'Z');
  char done = 'N';
  if (output != nullptr) testing::internal::CaptureStdout();
  int rc = editsystemlist(static_cast<int>(split.size()), argv.data(), buffer.data(), nullptr, 0,
                          nullptr, &done, nullptr, &hub);
  if (output != nullptr) *output = testing::internal::GetCapturedStdout();
  // The command has to set this on every path, failures included.
  EXPECT_EQ(done, 'Y');
  *text = buffer.data();
  return rc;
}
