// Test support: fakes of the command-line host's functions (getUserAuthorization,
// getUserReq, issueSoapRequest, parseSoapResponseIntoArray, displayMsg), exported from the
// test program so that the command finds them as it finds websql-cli's. Behind them stands
// a small hub: one managed system list and the managed systems the hub knows.
#ifndef WEBSQL_TESTS_COMMAND_FAKE_HOST_H
#define WEBSQL_TESTS_COMMAND_FAKE_HOST_H

#include <map>
#include <string>
#include <vector>

struct FakeCall {
  std::string sql;                    // the SQL text ("" for a batch)
  bool batch = false;                 // a prepared request text was given
  std::string request;                // that text
  std::vector<std::string> elements;  // the SQL of each <request> element, unescaped
  std::vector<std::string> passwords; // the password of each element, unescaped
};

struct FakeHost {
  // Answers.
  unsigned char authorized = 1;
  std::string answers = "y";          // getUserReq answers, one per call ('n' when used up)
  int failCall = 0;                   // issueSoapRequest call number (1-based) that fails
  bool nullResponse = false;          // the failing call succeeds but gives no response
  int unconfirmedCall = 0;            // that batch call is answered without </TABLE>
  int parseFailure = 0;               // parseSoapResponseIntoArray returns this
  int parseFailureCall = 0;           // only the parse of that call's answer fails (with 6)
  bool overwriteEarlierTables = false;  // each call spoils the cells of the earlier answers,
                                        // as a host whose parser reuses its storage would
  // The hub.
  std::string listName = "L";
  std::string listAffinity = "AFF";
  std::vector<std::string> members{"NODE1", "NODE2"};
  std::map<std::string, std::string> known;  // managed system -> affinity
  bool knowAll = false;               // every name not beginning with "UNKNOWN" is known

  // What the command did.
  int authorizationCalls = 0;
  std::vector<std::string> questions;            // list names asked about
  std::vector<FakeCall> calls;
  std::vector<std::string> messages;             // "018E L" (number and values)
};

FakeHost& fakeHost();
void resetFakeHost();  // a fresh FakeHost, with NODE1..NODE5 and X known with "AFF"

// Calls the entry with `words` (split at blanks); returns the result and the result text
// through *text, the standard output through *output when given.
int runEditSystemList(const std::string& words, std::string* text, std::string* output = nullptr,
                      const char* password = "secret");

#endif
