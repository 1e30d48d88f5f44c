// The scripted SqlClient (see fake_sqlclient.h).
#include "tests/requests/fake_client/support/fake_sqlclient.h"

#include <cstring>

// Fake client objects: a generation and nothing else.
struct SqlObject {
  // A handle is good while its own generation equals this one, so changing it here makes the
  // handles given out earlier stale.
  uint16_t generation;
};

namespace {

// Allocated once and not deleted here, so it is still usable while static objects are being
// destroyed.
FakeSqlClient* gFake = new FakeSqlClient;
// Slots are handed out in turn and reused: the 65th handle takes the slot of the first, which
// turns stale even if it was never dropped.
SqlObject gObjects[64];
int gNext = 0;

SqlHandle NewHandle() {
  SqlObject* o = &gObjects[gNext++ % 64];
  o->generation = static_cast<uint16_t>(o->generation + 1 == 0 ? 1 : o->generation + 1);
  return SqlHandle{o->generation, o};
}

// The handle comes by value, so the caller's copy keeps the old number: with generation 5 the
// object moves to 6, and a second Kill of that copy returns SQL_ST_STALE.
int Kill(SqlHandle h) {
  if (!SqlHandleValid(h)) return SQL_ST_STALE;
  h.object->generation = static_cast<uint16_t>(h.object->generation + 1);
  return 0;
}

// A list holds its pair count, then id and value pairs: with two pairs the ids are at 1 and 3, the
// values at 2 and 4. The result points at the value inside the list, so callers answer in place.
int32_t* Find(int32_t* list, int32_t id) {
  for (int32_t i = 0; i < list[0]; ++i) {
    if (list[1 + 2 * i] == id) return &list[2 + 2 * i];
  }
  return nullptr;
}

}  // namespace

// FakeReset assigns into this same object, so a reference taken before a reset still refers to the
// current state.
FakeSqlClient& Fake() { return *gFake; }

void FakeReset() {
  for (SqlObject& o : gObjects) o.generation = static_cast<uint16_t>(o.generation + 7);
  *gFake = FakeSqlClient();
}

// The null test must come before the object is read. Generation 0 is refused separately because
// unused slots start at 0 and would otherwise match an empty handle.
bool SqlHandleValid(const SqlHandle& handle) {
  return handle.object != nullptr && handle.generation != 0 && handle.object->generation == handle.generation;
}

const SqlLogin* DefaultLogin() {
  static SqlLogin login = [] {
    SqlLogin l{};
    // Copied without a terminating zero; the bytes after it are zero from the value initialization
    // above.
    std::memcpy(l.userId, "WGX", 3);
    std::memcpy(l.password, "gateway-secret!!", 16);
    return l;
  }();
  return &login;
}

int CreatePath(const char*, const SqlLogin* login, SqlHandle* path) {
  FakeSqlClient& f = Fake();
  ++f.createPaths;
  // Stored before the status is chosen, so refused attempts are recorded too, as copies of what
  // the login held at that moment.
  f.logins.push_back(*login);
  int st = 0;
  if (!f.createPathStatus.empty()) {
    st = f.createPathStatus.front();
    f.createPathStatus.pop_front();
  }
  if (st == 0) *path = NewHandle();
  return st;
}

// The lookup handle is made even when the status is a failure. The two strings belong to the fake
// and last until a test changes or resets them.
int LookupServer(uint32_t, const char*, int, int, int, int, const char** nodeId, const char** address, int* count,
                 SqlHandle* lookup) {
  FakeSqlClient& f = Fake();
  ++f.lookups;
  *count = f.lookupStatus == 0 ? f.lookupCount : 0;
  *nodeId = f.nodeId.c_str();
  *address = f.address.c_str();
  *lookup = NewHandle();
  return f.lookupStatus;
}

int DestroyLookup(SqlHandle lookup) {
  ++Fake().destroyLookups;
  return Kill(lookup);
}

// The path is dead afterwards even when dropPathStatus scripts a failure; a stale handle's status
// takes precedence over the scripted one.
int DropPath(SqlHandle path) {
  ++Fake().dropPaths;
  int st = Kill(path);
  return st != 0 ? st : Fake().dropPathStatus;
}

int SetPathAttributes(SqlHandle path, int32_t* list, int, int) {
  FakeSqlClient& f = Fake();
  ++f.setAttributes;
  if (!SqlHandleValid(path)) return SQL_ST_STALE;
  // Count word plus two words for each pair, so two pairs copy five values. The list is recorded
  // even if setAttributesStatus then refuses it.
  f.lastSetList.assign(list, list + 1 + 2 * list[0]);
  return f.setAttributesStatus;
}

// The list itself tells the two queries apart: one naming SQL_ATTR_VERSION gets version, build and
// level, any other the validation values. A scripted failure leaves the list untouched.
int GetPathAttributes(SqlHandle path, int32_t* list, int32_t* detail, int) {
  FakeSqlClient& f = Fake();
  ++f.getAttributes;
  if (!SqlHandleValid(path)) return SQL_ST_STALE;
  if (detail) *detail = 0;
  if (Find(list, SQL_ATTR_VERSION) != nullptr) {
    if (f.versionQueryStatus != 0) return f.versionQueryStatus;
    *Find(list, SQL_ATTR_VERSION) = f.version;
    if (int32_t* v = Find(list, SQL_ATTR_BUILD)) *v = f.build;
    if (int32_t* v = Find(list, SQL_ATTR_LEVEL)) *v = f.level;
    return 0;
  }
  if (f.validationQueryStatus != 0) return f.validationQueryStatus;
  if (int32_t* v = Find(list, SQL_ATTR_VALIDATE)) *v = f.validate;
  if (int32_t* v = Find(list, SQL_ATTR_NLS_CODESET)) *v = f.nlsCodeSet;
  if (int32_t* v = Find(list, SQL_ATTR_NLS_LEVEL)) *v = f.nlsLevel;
  return 0;
}

int PrepareStatement(SqlHandle path, const char*, SqlHandle* statement) {
  FakeSqlClient& f = Fake();
  ++f.prepares;
  if (!SqlHandleValid(path)) return SQL_ST_STALE;
  if (f.prepareStatus == 0) *statement = NewHandle();
  return f.prepareStatus;
}

// A stale handle goes unreported here, as there is no result; it still adds to the count.
void ReleaseStatement(SqlHandle statement) {
  ++Fake().releases;
  Kill(statement);
}

// Builds one input variable for each scripted entry and a single output column. The blocks belong
// to the fake, so creating another request replaces the descriptors and buffers of the one before.
int CreateRequest(SqlHandle path, SqlHandle* request, int, int, SqlExit* exit, int, int, SqlHandle* statement,
                  SqlHandle** resultRef, int) {
  FakeSqlClient& f = Fake();
  ++f.creates;
  f.lastExit = exit;
  if (!SqlHandleValid(path) || !SqlHandleValid(*statement)) return SQL_ST_STALE;
  if (f.createRequestStatus != 0) return f.createRequestStatus;
  *request = NewHandle();
  **resultRef = NewHandle();
  size_t n = f.inputs.size();
  // Whole 8-byte words keep the structures aligned; dividing and adding one covers any remainder,
  // so 20 bytes would take 3 words.
  f.inBlock.assign((sizeof(SqlDescriptor) + n * sizeof(SqlVariable)) / 8 + 1, 0);
  auto* in = reinterpret_cast<SqlDescriptor*>(f.inBlock.data());
  in->allocated = in->used = static_cast<int16_t>(n);
  f.inBuffers.assign(n, std::vector<char>());
  for (size_t i = 0; i < n; ++i) {
    SqlVariable* v = SqlDescriptorEntry(in, static_cast<int>(i));
    f.inBuffers[i].assign(f.inputs[i].maxLength + 16, 'Z');  // bytes past the buffer show an overrun
    v->type = f.inputs[i].type;
    v->maxLength = f.inputs[i].maxLength;
    v->length = f.inputs[i].type == 448 ? 0 : f.inputs[i].maxLength;
    v->data = f.inBuffers[i].data();
    // Blanks fill the declared length and leave the 16 marker bytes behind it alone.
    if (v->type == 452 || v->type == 1022) std::memset(v->data, ' ', v->maxLength);
  }
  f.outBlock.assign((sizeof(SqlDescriptor) + sizeof(SqlVariable)) / 8 + 1, 0);
  auto* out = reinterpret_cast<SqlDescriptor*>(f.outBlock.data());
  out->allocated = out->used = 1;
  f.outBuffer.assign(8, 0);
  SqlVariable* o = SqlDescriptorEntry(out, 0);
  o->type = 448;
  o->maxLength = 4;
  o->data = f.outBuffer.data();
  std::memcpy(o->name, "NODE", 4);
  o->nameLength = 4;
  return 0;
}

// The handle is ignored: the answer is the descriptor of the request created last.
int GetInputDescriptor(SqlHandle, SqlDescriptor** descriptor) {
  *descriptor = reinterpret_cast<SqlDescriptor*>(Fake().inBlock.data());
  return 0;
}

int GetOutputDescriptor(SqlHandle, SqlDescriptor** descriptor) {
  *descriptor = reinterpret_cast<SqlDescriptor*>(Fake().outBlock.data());
  return 0;
}

int OpenRequest(SqlHandle request, SqlDescriptor*) {
  FakeSqlClient& f = Fake();
  ++f.opens;
  if (!SqlHandleValid(request)) return SQL_ST_STALE;
  // Reopening starts the rows again from the first, also when openStatus reports a failure.
  f.fetched = 0;
  return f.openStatus;
}

int FetchRow(SqlHandle result, SqlDescriptor* output) {
  FakeSqlClient& f = Fake();
  ++f.fetches;
  if (!SqlHandleValid(result)) return SQL_ST_STALE;
  if (f.fetched >= f.rows) return SQL_ST_END;
  ++f.fetched;
  SqlVariable* o = SqlDescriptorEntry(output, 0);
  std::memcpy(o->data, "ROW", 3);
  // With rows at 2 the fetches give ROW1, ROW2 and then SQL_ST_END; the number is one character,
  // so it is a digit up to row 9.
  o->data[3] = static_cast<char>('0' + f.fetched);
  o->length = 4;
  return 0;
}

// A result of 0 means the callback stopped the loop; reading to the end returns SQL_ST_END. Two
// rows read fully count as three fetches.
int FetchRows(SqlHandle result, SqlDescriptor* output, int (*each)(void* user), void* user) {
  if (each == nullptr) return SQL_ST_INVALID;
  int st;
  while ((st = FetchRow(result, output)) == 0) {
    if (each(user) != 0) return 0;
  }
  return st;
}

// Closing leaves the handle valid, so the request can be opened again until DropRequest kills it.
int CloseRequest(SqlHandle request) {
  ++Fake().closes;
  if (!SqlHandleValid(request)) return SQL_ST_STALE;
  return Fake().closeStatus;
}

int DropRequest(SqlHandle request) {
  ++Fake().dropRequests;
  int st = Kill(request);
  return st != 0 ? st : Fake().dropRequestStatus;
}
