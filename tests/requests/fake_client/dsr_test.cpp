// The data-server client over a scripted SqlClient: log-on with the hub's properties
// learned once, validate levels and NLS, private paths, re-connects, wrong states, input
// value conversions, and what destruction gives back.
#include "requests/dsr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hub/hub.h"
#include "tests/requests/fake_client/support/fake_sqlclient.h"

namespace {

// The script and counters behind Fake() outlive a single test and are reset before each. hub_ is a
// new object per test, so no server path or learned property carries over.
class DsrTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeReset(); }
  WSQL_Hub hub_{"HUB_FAKE", "soap", "HUB_FAKE", nullptr};
};

// Fills the three 16-byte fields of the login record: user, password and a network address as
// text. Longer strings are cut at 16 bytes without a terminator.
void SetUser(DS_SQLRequest* r, const char* user, const char* password) {
  char* rec = r->loginId();
  std::memset(rec, 0, 48);
  std::strncpy(rec, user, 16);
  std::strncpy(rec + 16, password, 16);
  std::strncpy(rec + 32, "127.0.0.1", 16);
}

// The counters show the path of a first log-on: one lookup, whose result is given back, one global
// path, then two attribute queries for the hub's properties.
TEST_F(DsrTest, FirstLoginLooksUpCreatesTheGlobalPathAndLearnsOnce) {
  DS_SQLRequest first(&hub_, "SELECT 1");
  first.useGlobalPath();
  ASSERT_EQ(first.login(0), 0);
  EXPECT_EQ(first.CurrentState(), DS_SQLRequest::SQLSTATE_LOGON);
  EXPECT_EQ(Fake().lookups, 1);
  EXPECT_EQ(Fake().destroyLookups, 1);
  EXPECT_NE(hub_.getServerPath(), nullptr);
  EXPECT_STREQ(hub_.getNodeID(), "HUB_FAKE");
  EXPECT_EQ(Fake().createPaths, 1);
  // The global path is opened with the default login, never with the record of the request that
  // happened to come first.
  EXPECT_EQ(std::memcmp(&Fake().logins[0], DefaultLogin(), sizeof(SqlLogin)), 0);
  EXPECT_EQ(hub_.getGlobalState(), DS_SQLRequest::SQLSTATE_LOGON);
  EXPECT_EQ(Fake().getAttributes, 2);
  EXPECT_EQ(hub_.getQRVVersion(), 630u);
  EXPECT_EQ(hub_.getQRVBuild(), 7u);
  EXPECT_EQ(hub_.getValidate(), 1);
  EXPECT_EQ(hub_.isHubNLS(), 1);
  ASSERT_EQ(Fake().lastSetList.size(), 5u);
  EXPECT_EQ(Fake().lastSetList[2], 1208);
  EXPECT_EQ(Fake().lastSetList[4], 0x03480001);

  DS_SQLRequest second(&hub_, "SELECT 2");
  second.useGlobalPath();
  ASSERT_EQ(second.login(0), 0);
  // Unchanged counters prove that the second request took the server, the path and the properties
  // from the hub.
  EXPECT_EQ(Fake().lookups, 1);
  EXPECT_EQ(Fake().createPaths, 1);
  EXPECT_EQ(Fake().getAttributes, 2);
}

// Validate source 0 gives level 1, source 1 gives level 3, and other values, such as 2 and 7, give
// level 2. A low server level or a failed query also ends at 2. NLS depends on version, level and
// attributes, and without it the log-on returns 107.
TEST_F(DsrTest, LevelAndVersionDecideNlsAndValidate) {
  struct Case {
    int32_t version, level, attr11, attr12, validate;
    int versionStatus, validationStatus;
    int level_;  // expected validate level
    int nls;
    int login;
  };
  const Case cases[] = {
      {630, 399, 1, 1, 1, 0, 0, 2, 0, 107},  // level 399 or less: validate 2, no NLS
      {351, 400, 1, 1, 1, 0, 0, 3, 1, 0},
      {350, 400, 1, 1, 1, 0, 0, 3, 0, 107},  // version 350 is not enough for NLS
      {630, 630, 0, 1, 1, 0, 0, 3, 0, 107},
      {630, 630, 1, 1, 0, 0, 0, 1, 1, 0},
      {630, 630, 1, 1, 2, 0, 0, 2, 1, 0},
      {630, 630, 1, 1, 7, 0, 0, 2, 1, 0},
      {630, 630, 1, 1, 1, 160, 0, 2, 0, 107},  // a failed query is no log-on failure
      {630, 630, 1, 1, 1, 0, 160, 2, 0, 107},
  };
  for (const Case& c : cases) {
    // Resetting comes before the script is filled in, or it would wipe the case's values. The hub
    // is new as well, because properties are learned only once per hub.
    FakeReset();
    WSQL_Hub hub("HUB_FAKE", "soap", "HUB_FAKE", nullptr);
    Fake().version = c.version;
    Fake().level = c.level;
    Fake().nlsCodeSet = c.attr11;
    Fake().nlsLevel = c.attr12;
    Fake().validate = c.validate;
    // Each query can fail separately. Either failure leaves the hub at level 2 without NLS, so the
    // log-on returns 107 rather than the query's own 160.
    Fake().versionQueryStatus = c.versionStatus;
    Fake().validationQueryStatus = c.validationStatus;
    DS_SQLRequest r(&hub, "SELECT 1");
    r.useGlobalPath();
    EXPECT_EQ(r.login(0), c.login) << c.version << "/" << c.level << "/" << c.validate;
    EXPECT_EQ(hub.getValidate(), c.level_) << c.version << "/" << c.level << "/" << c.validate;
    EXPECT_EQ(hub.isHubNLS(), c.nls) << c.version << "/" << c.level;
    // Every later log-on of a hub that is not NLS-capable is refused as well.
    DS_SQLRequest again(&hub, "SELECT 1");
    again.useGlobalPath();
    EXPECT_EQ(again.login(0), c.login);
  }
}

TEST_F(DsrTest, ValidatingHubGivesModeOneRequestsAPrivatePath) {
  for (int32_t validate : {1, 2}) {  // source 1 gives level 3, 2 gives 2; both validate
    FakeReset();
    WSQL_Hub hub("HUB_FAKE", "soap", "HUB_FAKE", nullptr);
    Fake().validate = validate;
    DS_SQLRequest r(&hub, "SELECT 1");
    SetUser(&r, "alice", "secret");
    // The request asks for the global path, yet mode 1 on a validating hub overrides that. The
    // global path is still created first, because the hub learns its level over it.
    r.useGlobalPath();
    ASSERT_EQ(r.login(1), 0);
    ASSERT_EQ(Fake().createPaths, 2);  // global, then private with alice's record
    EXPECT_STREQ(Fake().logins[1].userId, "alice");
    EXPECT_EQ(Fake().setAttributes, 2);
  }
  FakeReset();
  WSQL_Hub open("HUB_FAKE", "soap", "HUB_FAKE", nullptr);
  Fake().validate = 0;  // level 1: the request shares the global path
  DS_SQLRequest r(&open, "SELECT 1");
  SetUser(&r, "alice", "secret");
  r.useGlobalPath();
  ASSERT_EQ(r.login(1), 0);
  EXPECT_EQ(Fake().createPaths, 1);
}

TEST_F(DsrTest, PrivatePathConnectionFailureReconnectsOnce) {
  DS_SQLRequest global(&hub_, "SELECT 1");
  global.useGlobalPath();
  Fake().validate = 1;  // level 3
  ASSERT_EQ(global.login(0), 0);
  ASSERT_EQ(Fake().lookups, 1);
  // The private path fails with 160: the hub drops its paths, the log-on looks the server
  // up again, recreates the global path, tries once more and gives up with 160.
  Fake().createPathStatus = {160, 0, 160};
  // Without useGlobalPath a request gets a private path whatever the validate level is.
  DS_SQLRequest r(&hub_, "SELECT 1");
  SetUser(&r, "alice", "secret");
  EXPECT_EQ(r.login(1), 160);
  EXPECT_EQ(Fake().lookups, 2);
  // One path from the first request, then the three scripted attempts: private fails with 160,
  // global succeeds, private fails again. That makes 4.
  EXPECT_EQ(Fake().createPaths, 4);
  EXPECT_EQ(r.CurrentState(), DS_SQLRequest::SQLSTATE_NONE);
  EXPECT_EQ(hub_.getServerPath(), nullptr);
  // A refusal that is no connection status is not retried.
  Fake().createPathStatus = {0, 1005};
  DS_SQLRequest refused(&hub_, "SELECT 1");
  SetUser(&refused, "alice", "wrong");
  EXPECT_EQ(refused.login(1), 1005);
  EXPECT_EQ(Fake().lookups, 3);
  // A refused login says nothing about the connection, so the hub keeps its server path for other
  // requests.
  EXPECT_NE(hub_.getServerPath(), nullptr);
}

TEST_F(DsrTest, FailedLookupIsStatusFive) {
  // The lookup itself is answered but finds no server. Its result must still be given back, and no
  // path may be attempted.
  Fake().lookupCount = 0;
  DS_SQLRequest r(&hub_, "SELECT 1");
  r.useGlobalPath();
  EXPECT_EQ(r.login(0), 5);
  EXPECT_EQ(Fake().destroyLookups, 1);
  EXPECT_EQ(Fake().createPaths, 0);
  EXPECT_EQ(hub_.getServerPath(), nullptr);
}

// A request that never logged on refuses each call with -1, or null where a pointer is returned,
// before reaching the client; the sum of the client's counters stays 0.
TEST_F(DsrTest, WrongStatesCallNothing) {
  DS_SQLSelect s(&hub_, "SELECT 1");
  EXPECT_EQ(s.create(0, nullptr), -1);
  EXPECT_EQ(s.open(), -1);
  EXPECT_EQ(s.fetch(), -1);
  EXPECT_EQ(s.close(), -1);
  EXPECT_EQ(s.drop(), -1);
  char text[] = "1";
  EXPECT_EQ(s.setInputValue(0, text, -1), -1);
  EXPECT_EQ(s.cleanInputValue(0), nullptr);
  char out[8];
  EXPECT_EQ(s.GetOutputValue(0, out), -1);
  EXPECT_EQ(Fake().prepares + Fake().opens + Fake().fetches + Fake().closes + Fake().dropRequests, 0);
}

TEST_F(DsrTest, SelectRunsThroughItsStates) {
  DS_SQLSelect s(&hub_, "SELECT NODE FROM Q7SRV.TNODELST");
  s.useGlobalPath();
  ASSERT_EQ(s.login(0), 0);
  ASSERT_EQ(s.create(0, nullptr), 0);
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_CREATED);
  // The scripted row count is set before open, and the fetches then give ROW1, a second row and
  // 514.
  Fake().rows = 2;
  ASSERT_EQ(s.open(), 0);
  // A second open is refused without disturbing the open one, as the fetches below still work.
  EXPECT_EQ(s.open(), -1);
  char value[8] = {};
  ASSERT_EQ(s.fetch(), 0);
  ASSERT_EQ(s.GetOutputValue(0, value), 0);
  EXPECT_STREQ(value, "ROW1");
  EXPECT_EQ(s.GetOutputValue(1, value), -1);  // index equal to the entries in use
  EXPECT_EQ(s.GetOutputValue(-1, value), -1);
  ASSERT_EQ(s.fetch(), 0);
  EXPECT_EQ(s.fetch(), 514);
  // Reaching the end does not close the request. close leads back to created, from where it could
  // be opened again, and drop leads back to logged on.
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_OPEN);
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_CREATED);
  EXPECT_EQ(s.drop(), 0);
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_LOGON);
  DS_SQLTransaction t(&hub_, "DELETE FROM Q7SRV.TNODELST");
  t.useGlobalPath();
  ASSERT_EQ(t.login(0), 0);
  ASSERT_EQ(t.create(0, nullptr), 0);
  // The select above has already closed once, so the transaction is measured against this count.
  // executeTransaction opens and closes by itself, which leaves the request ready to run again.
  int closes = Fake().closes;
  EXPECT_EQ(t.executeTransaction(), 0);
  EXPECT_EQ(Fake().closes, closes + 1);
  Fake().openStatus = 203;
  EXPECT_EQ(t.executeTransaction(), 203);
  // A failed execution also gives up the created statement, so the request would need a new
  // create, but not a new log-on.
  EXPECT_EQ(t.CurrentState(), DS_SQLRequest::SQLSTATE_LOGON);  // global path kept
}

// On a private path a failed create or open takes the request back to its initial state, so the
// test must log on again before each retry.
TEST_F(DsrTest, FailedCreateOrOpenGivesUpAPrivatePath) {
  Fake().validate = 1;
  DS_SQLSelect s(&hub_, "SELECT 1");
  SetUser(&s, "alice", "secret");
  ASSERT_EQ(s.login(1), 0);
  Fake().prepareStatus = 202;
  // Counts from here, so that each of the two failures must add exactly one dropped path.
  int drops = Fake().dropPaths;
  EXPECT_EQ(s.create(0, nullptr), 202);
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_NONE);
  EXPECT_EQ(Fake().dropPaths, drops + 1);
  // A scripted prepare status stays in force until changed, so it is cleared before the retry.
  Fake().prepareStatus = 0;
  ASSERT_EQ(s.login(1), 0);
  ASSERT_EQ(s.create(0, nullptr), 0);
  Fake().openStatus = 204;
  EXPECT_EQ(s.open(), 204);
  EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_NONE);
  EXPECT_EQ(Fake().dropPaths, drops + 2);
  // On the global path a failed create keeps the path.
  DS_SQLSelect g(&hub_, "SELECT 1");
  g.useGlobalPath();
  ASSERT_EQ(g.login(0), 0);
  Fake().prepareStatus = 202;
  EXPECT_EQ(g.create(0, nullptr), 202);
  EXPECT_EQ(g.CurrentState(), DS_SQLRequest::SQLSTATE_LOGON);
}

TEST_F(DsrTest, ExitRecordReachesTheClient) {
  DS_SQLSelect s(&hub_, "SELECT 1");
  s.useGlobalPath();
  ASSERT_EQ(s.login(0), 0);
  SqlExit exit{};
  exit.kind = 2;
  ASSERT_EQ(s.create(0, &exit), 0);
  // Compares addresses: the client receives the caller's own record, not a copy, so the record has
  // to live as long as the client may use it.
  EXPECT_EQ(Fake().lastExit, &exit);
}

// One call of setInputValue: the entry's type and size, the text passed in, and the status and
// buffer expected afterwards.
struct Conversion {
  int16_t type;
  int16_t maxLength;
  const char* text;
  // -1 means that the text ends at its terminator; any other value is an explicit length, which
  // some types refuse.
  short length;
  int status;
  std::vector<unsigned char> bytes;  // the buffer's first bytes afterwards
  int16_t entryLength;               // -2: not checked
};

TEST_F(DsrTest, ConvertingSetInputValue) {
  // Builds the low n bytes of v, lowest byte first: le(12345, 2) gives 0x39, 0x30.
  auto le = [](uint32_t v, int n) {
    std::vector<unsigned char> b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
  };
  // Integers too large for the entry keep their low bytes: 70000 in 2 bytes becomes 4464, stored
  // as 0x70, 0x11. Type 1008 reads hex digits into entries of 1 or 2 bytes but copies the text
  // unchanged at size 8. Type 452 pads short text with blanks, while 448 only cuts. Types 496 and
  // 460 return -1 when given an explicit length.
  const Conversion cases[] = {
      {500, 2, "12345", -1, 0, le(12345, 2), -2},
      {448, 3, "12345", -1, 0, {'1', '2', '3'}, 3},
      {496, 4, "12", 2, -1, {}, -2},
      {496, 4, "0x10", -1, 0, le(16, 4), -2},
      {2, 2, "70000", -1, 0, le(70000 & 0xffff, 2), -2},
      {1006, 4, "4000000000", -1, 0, le(4000000000u, 4), -2},
      {1008, 1, "0x1F", -1, 0, {31}, -2},
      {1008, 2, "0x1F2", -1, 0, le(0x1F2, 2), -2},
      {1008, 8, "0x1F", -1, 0, {'0', 'x', '1', 'F'}, -2},
      {452, 4, "ab", -1, 0, {'a', 'b', ' ', ' '}, 4},
      {452, 4, "abcdef", 6, 0, {'a', 'b', 'c', 'd', 'Z'}, 4},  // cut to the buffer, nothing beyond
      {460, 4, "xy", -1, 0, {'x', 'y'}, -2},
      {460, 4, "xy", 2, -1, {}, -2},
  };
  for (const Conversion& c : cases) {
    FakeReset();
    WSQL_Hub hub("HUB_FAKE", "soap", "HUB_FAKE", nullptr);
    // The entry has to be scripted before create, since the conversion goes by the type and size
    // known from then on.
    Fake().inputs = {{c.type, c.maxLength}};
    DS_SQLSelect s(&hub, "SELECT 1");
    s.useGlobalPath();
    ASSERT_EQ(s.login(0), 0);
    ASSERT_EQ(s.create(0, nullptr), 0);
    // setInputValue takes a writable char pointer, so the literal is copied first.
    std::string text = c.text;
    EXPECT_EQ(s.setInputValue(0, &text[0], c.length), c.status) << c.type << " " << c.text;
    if (c.status != 0) continue;
    const char* data = Fake().inBuffers[0].data();
    // Only the listed bytes are compared. An untouched buffer byte reads Z, which is how the cut
    // case shows that the fifth byte was not written.
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned char>(data[i]), c.bytes[i]) << c.type << " " << c.text << " byte " << i;
    }
    if (c.entryLength != -2) {
      auto* in = reinterpret_cast<SqlDescriptor*>(Fake().inBlock.data());
      EXPECT_EQ(SqlDescriptorEntry(in, 0)->length, c.entryLength);
    }
  }
  double d;
  FakeReset();
  WSQL_Hub hub("HUB_FAKE", "soap", "HUB_FAKE", nullptr);
  // Three entries for the three forms of setInputValue: text, integer, and raw bytes with a
  // length.
  Fake().inputs = {{480, 8}, {496, 4}, {448, 4}};
  DS_SQLSelect s(&hub, "SELECT 1");
  s.useGlobalPath();
  ASSERT_EQ(s.login(0), 0);
  ASSERT_EQ(s.create(0, nullptr), 0);
  char pi[] = "3.25";
  ASSERT_EQ(s.setInputValue(0, pi, -1), 0);
  // Copied out with memcpy because the byte buffer need not be aligned for a double.
  std::memcpy(&d, Fake().inBuffers[0].data(), 8);
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(s.setInputValue(1, 77), 0);
  int32_t i32;
  std::memcpy(&i32, Fake().inBuffers[1].data(), 4);
  EXPECT_EQ(i32, 77);
  EXPECT_EQ(s.setInputValue(2, 77), -1);  // the integer form is for 496 only
  char raw[] = "wxyz!";
  // The cast selects the raw form; a plain char pointer would select the text conversion.
  EXPECT_EQ(s.setInputValue(2, static_cast<void*>(raw), 4), 0);
  // Reads one byte past the 4-byte entry on purpose: the Z there shows that the copy stopped at
  // the given length.
  EXPECT_EQ(std::string(Fake().inBuffers[2].data(), 5), "wxyzZ");
  EXPECT_EQ(s.setInputValue(2, static_cast<void*>(raw), 5), -1);  // would pass the buffer
  EXPECT_EQ(s.setInputValue(3, static_cast<void*>(raw), 1), -1);  // no such entry
}

// Cleaning fills type 452 with blanks and type 496 with zero bytes, and leaves 448 as it was. All
// three still return a pointer, so a non-null result does not mean that the content changed.
TEST_F(DsrTest, CleanInputValueByType) {
  Fake().inputs = {{452, 4}, {448, 4}, {496, 4}};
  DS_SQLSelect s(&hub_, "SELECT 1");
  s.useGlobalPath();
  ASSERT_EQ(s.login(0), 0);
  ASSERT_EQ(s.create(0, nullptr), 0);
  // Known text in each buffer makes a fill, or the lack of one, visible.
  std::memcpy(Fake().inBuffers[0].data(), "abcd", 4);
  std::memcpy(Fake().inBuffers[1].data(), "abcd", 4);
  std::memcpy(Fake().inBuffers[2].data(), "abcd", 4);
  ASSERT_NE(s.cleanInputValue(0), nullptr);
  ASSERT_NE(s.cleanInputValue(1), nullptr);
  ASSERT_NE(s.cleanInputValue(2), nullptr);
  EXPECT_EQ(std::string(Fake().inBuffers[0].data(), 4), "    ");
  EXPECT_EQ(std::string(Fake().inBuffers[1].data(), 4), "abcd");
  EXPECT_EQ(std::string(Fake().inBuffers[2].data(), 4), std::string(4, '\0'));
  // With three entries the valid indexes are 0 to 2, so 3 and -1 are the nearest ones outside.
  EXPECT_EQ(s.cleanInputValue(3), nullptr);
  EXPECT_EQ(s.cleanInputValue(-1), nullptr);
}

// Each inner block ends the life of one request in a different state, and the counters after it
// show what the destructor gave back.
TEST_F(DsrTest, DestructionGivesBackWhatItHolds) {
  Fake().validate = 1;
  {
    DS_SQLSelect created(&hub_, "SELECT 1");
    SetUser(&created, "alice", "secret");
    ASSERT_EQ(created.login(1), 0);
    ASSERT_EQ(created.create(0, nullptr), 0);
  }
  // Destroyed while created, the request drops its statement, releases what it held and gives up
  // its private path, each once.
  EXPECT_EQ(Fake().dropRequests, 1);
  EXPECT_EQ(Fake().releases, 1);
  EXPECT_EQ(Fake().dropPaths, 1);
  {
    DS_SQLSelect open(&hub_, "SELECT 1");
    SetUser(&open, "alice", "secret");
    ASSERT_EQ(open.login(1), 0);
    ASSERT_EQ(open.create(0, nullptr), 0);
    ASSERT_EQ(open.open(), 0);
  }
  // The counters still include the first block, so a drop count of 1 means that this request added
  // none, while the path count rises from 1 to 2.
  EXPECT_EQ(Fake().closes, 0);
  EXPECT_EQ(Fake().dropRequests, 1);  // an open request is neither closed nor dropped
  EXPECT_EQ(Fake().dropPaths, 2);     // only its private path is given up
  {
    DS_SQLSelect global(&hub_, "SELECT 1");
    global.useGlobalPath();
    ASSERT_EQ(global.login(0), 0);
  }
  EXPECT_EQ(Fake().dropPaths, 2);  // the global path is never dropped by a request
  EXPECT_EQ(hub_.getGlobalState(), DS_SQLRequest::SQLSTATE_LOGON);
}

}  // namespace
