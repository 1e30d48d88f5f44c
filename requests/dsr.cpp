// DS_SQLRequest: log-on over the hub's global path or a private one, the hub's properties
// learned once, request creation, open, close, drop and destruction.
#include "requests/dsr.h"

#include <cstring>
#include <string>

#include "hub/hub.h"
#include "platform/auditlog.h"
#include "platform/base.h"
#include "platform/metrics.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("dsr");

bool WSQL_IsRefusedLogOn(int status) {
  static constexpr int kRefused[] = {1021, SQL_ST_LOGON, 1006, 1010, 1011, 11, 1015, 8};
  for (int refused : kRefused) {
    if (status == refused) return true;
  }
  return false;
}

namespace {

// The NLS setting: code set 1208 (UTF-8) and its companion value.
int32_t gNlsSetting[] = {2, SQL_ATTR_CODESET, 1208, SQL_ATTR_CODESET_EXTRA, 0x03480001};

// Holds the hub lock for a scope (released early with release()).
class HubLock {
 public:
  // A null hub holds nothing.
  explicit HubLock(WSQL_Hub* hub) : lock_(hub != nullptr ? hub->getLock() : nullptr) { BaseGetLock(lock_); }
  virtual ~HubLock() { release(); }
  HubLock(const HubLock&) = delete;
  HubLock& operator=(const HubLock&) = delete;
  void release() {
    if (lock_ != nullptr) BaseReleaseLock(lock_);
    lock_ = nullptr;
  }
  bool held() const { return lock_ != nullptr; }

 private:
  BaseLock* lock_;
};

// The password of a login record shown as one "x" per character.
std::string Masked(const SqlLogin& login) { return std::string(strnlen(login.password, 16), 'x'); }

bool Connection(int status) { return status >= 150 && status <= 199; }

}  // namespace

DS_SQLRequest::DS_SQLRequest(WSQL_Hub* hub, const char* sql) : login_(*DefaultLogin()), sql_(sql), hub_(hub) {}

DS_SQLRequest::~DS_SQLRequest() {
  WGX_TRACE_ENTRY;
  if (state_ == SQLSTATE_CREATED) drop();
  if (statement_.object != nullptr && SqlHandleValid(statement_)) ReleaseStatement(statement_);
  if (state_ != SQLSTATE_NONE && globalPath_ == 0) {
    int st = SqlHandleValid(path_) ? DropPath(path_) : SQL_ST_STALE;
    report(st);
  }
}

void DS_SQLRequest::report(int status) {
  if (status == 0) return;
  // The end of the rows and a refused log-on (counted as such) are no data-server errors.
  if (status != SQL_ST_END && status != SQL_ST_LOGON) MetricsCountDataServerError();
  if (hub_ != nullptr) hub_->setGlobalPathStatus(status);
}

void WSQL_RecordLogOnFailure(WSQL_Hub* hub, const char* user, const char* client, int status) {
  MetricsCountLogOnFailure();
  AuditRecord record{user, client, hub != nullptr ? hub->getAliasName() : nullptr, "logon-failed", status, nullptr};
  AuditWrite(record);
}

void DS_SQLRequest::learnHubProperties() {
  WGX_TRACE_ENTRY;
  SqlHandle global = *hub_->getGlobalPathHdl();
  int32_t version[] = {4, SQL_ATTR_VERSION, 0, SQL_ATTR_BUILD, 0, SQL_ATTR_LEVEL, 0, SQL_ATTR_FEATURES, 0};
  int32_t detail = 0;
  int st = SqlHandleValid(global) ? GetPathAttributes(global, version, &detail, 0) : SQL_ST_STALE;
  int source = 2;
  if (st == 0) {
    hub_->setQRVVersion(static_cast<uint32_t>(version[2]));
    hub_->setQRVBuild(static_cast<uint32_t>(version[4]));
    if (version[6] > 399) {
      int32_t validation[] = {4, SQL_ATTR_VALIDATE, 0, SQL_ATTR_OPTIONS, 0, SQL_ATTR_NLS_CODESET, 0, SQL_ATTR_NLS_LEVEL, 0};
      int vst = SqlHandleValid(global) ? GetPathAttributes(global, validation, &detail, 0) : SQL_ST_STALE;
      if (vst == 0) {
        source = validation[2];
        if (version[2] > 350 && version[6] > 350 && validation[6] > 0 && validation[8] > 0) hub_->setHubIsNLS();
      }
    }
  } else {
    WGX_TRACE(TRC_ERROR, "Hub %s attributes not available, status %d", hub_->getQRVName(), st);
  }
  hub_->setValidate(source == 1 ? 3 : source == 0 ? 1 : 2);
}

int DS_SQLRequest::login(int mode) {
  WGX_TRACE_ENTRY;
  int status = 0;
  for (int pass = 0; pass < 2; ++pass) {
    bool final = false;
    status = 0;
    std::string serverPath;
    // Read with the server path, under the same hold of the hub lock: whether the global
    // path is wanted (step 3) and whether the hub speaks UTF-8 (step 4). A validating hub's
    // request, which makes a private path, takes the hub lock once.
    bool wantsGlobal = false;
    bool nls = false;
    {
      // 1. The hub's data server, looked up once.
      HubLock lock(hub_);
      if (hub_->getServerPath() == nullptr) {
        final = true;
        const char* nodeId = nullptr;
        const char* address = nullptr;
        int count = 1;
        SqlHandle lookup{0, nullptr};
        int st = LookupServer(0x40000000, hub_->getQRVName(), 0, 0, 0, 0, &nodeId, &address, &count, &lookup);
        if (st == 0 && count > 0) {
          if (hub_->setServerPath(address, nodeId) < 0) status = SQL_ST_NO_STORAGE;
        } else {
          status = SQL_ST_NOT_FOUND;
          WGX_TRACE(TRC_ERROR, "Unable to find the data server of hub %s, lookup status %d count %d",
                    hub_->getQRVName(), st, count);
        }
        int dst = DestroyLookup(lookup);
        if (dst != 0) WGX_TRACE(TRC_ERROR, "DestroyLookup failed, status %d", dst);
      }
      if (hub_->getServerPath() != nullptr) serverPath = hub_->getServerPath();
      wantsGlobal = globalPath_ != 0 || hub_->getValidate() == 0;
      nls = hub_->isHubNLS() != 0;
    }
    // 3. The hub's global path, created once (the validate level is read under the lock).
    HubLock lock(wantsGlobal ? hub_ : nullptr);
    if (status == 0 && wantsGlobal && (globalPath_ != 0 || hub_->getValidate() == 0)) {
      int st = 0;
      if (hub_->getGlobalState() != SQLSTATE_LOGON) {
        st = CreatePath(serverPath.c_str(), DefaultLogin(), hub_->getGlobalPathHdl());
      }
      WGX_TRACE(TRC_STATE, "Create global path handle, st=%x", st);
      if (st != 0) {
        lock.release();
        report(st);
        status = st;
      } else {
        hub_->setGlobalState(SQLSTATE_LOGON);
        final = true;
        if (hub_->getValidate() == 0) {
          learnHubProperties();
          WGX_TRACE(TRC_STATE, "Initialize hub validate attribute =%d", hub_->getValidate());
        }
        SqlHandle global = *hub_->getGlobalPathHdl();
        if (hub_->isHubNLS()) {
          status = SqlHandleValid(global) ? SetPathAttributes(global, gNlsSetting, 0, 0) : SQL_ST_STALE;
        } else {
          status = DSR_ST_NOT_NLS;
        }
        if (globalPath_ != 0 && (mode & 1) != 0 && hub_->getValidate() > 1) globalPath_ = 0;
        // The handle is copied under the lock: another thread may drop the path right after.
        if (status == 0 && globalPath_ != 0 && hub_->getGlobalState() == SQLSTATE_LOGON) {
          path_ = global;
          state_ = SQLSTATE_LOGON;
        }
      }
    }
    if (lock.held()) nls = hub_->isHubNLS() != 0;  // learned in step 3 on a first use
    lock.release();
    if (status == 0 && globalPath_ == 0) {
      // 4. A private path with the object's own login record.
      int st = CreatePath(serverPath.c_str(), &login_, &path_);
      std::string masked = Masked(login_);
      if (st == 0) {
        if (nls) {
          status = SetPathAttributes(path_, gNlsSetting, 0, 0);
          WGX_TRACE(TRC_STATE, "Create Path Logon '%.16s' '%.*s' '%.16s'\n", login_.userId,
                    static_cast<int>(masked.size()), masked.c_str(), login_.client);
          final = true;
          state_ = SQLSTATE_LOGON;
        } else {
          status = DSR_ST_NOT_NLS;
          final = true;
          // The path is of no use on such a hub.
          (void)DropPath(path_);  // fails only for a stale handle, which is dropped already
          report(status);
        }
      } else {
        WGX_TRACE(TRC_ERROR, "Create Path Error st=%d for '%.16s' '%.*s' '%.16s'\n", st, login_.userId,
                  static_cast<int>(masked.size()), masked.c_str(), login_.client);
        if (st == SQL_ST_LOGON) {
          std::string user(login_.userId, strnlen(login_.userId, sizeof login_.userId));
          std::string client(login_.client, strnlen(login_.client, sizeof login_.client));
          WSQL_RecordLogOnFailure(hub_, user.c_str(), client.c_str(), st);
        }
        status = st;
        report(st);
      }
    }
    // 5. One re-connect for a connection status that made the hub forget its server.
    if (final || status == 0) break;
    bool hasServer;
    {
      HubLock serverLock(hub_);
      hasServer = hub_->getServerPath() != nullptr;
    }
    if (Connection(status)) {
      if (!hasServer) {
        WGX_TRACE(TRC_STATE, "Attempting re-connect to hub %s for status %d", hub_->getQRVName(), status);
        continue;
      }
      WGX_TRACE(TRC_ERROR, "Abandon re-connect to hub %s for status %d", hub_->getQRVName(), status);
    } else {
      WGX_TRACE(TRC_ERROR, "Abandon re-connect to hub %s for %d", hub_->getQRVName(), status);
    }
    break;
  }
  return status;
}

int DS_SQLRequest::create(int mode, SqlExit* exit) {
  WGX_TRACE_ENTRY;
  if (state_ != SQLSTATE_LOGON) return -1;
  WGX_TRACE(TRC_DETAIL, "SQL: ~%s~\n", sql_ ? sql_ : "");
  if (statement_.object != nullptr && SqlHandleValid(statement_)) ReleaseStatement(statement_);
  statement_ = SqlHandle{0, nullptr};
  int st = SqlHandleValid(path_) ? PrepareStatement(path_, sql_ ? sql_ : "", &statement_) : SQL_ST_STALE;
  if (st == 0) {
    st = SqlHandleValid(path_) ? CreateRequest(path_, &request_, 0, mode, exit, 0, 1, &statement_, &resultRef_, 0)
                               : SQL_ST_STALE;
  }
  if (st == 0) {
    // Fail only for stale handles; these were made just above.
    (void)GetInputDescriptor(request_, &input_);
    (void)GetOutputDescriptor(*resultRef_, &output_);
    state_ = SQLSTATE_CREATED;
  } else {
    WGX_TRACE(TRC_ERROR, "Error: unable to create request; rc = <%d>", st);
    report(st);
    dropPrivatePath(st);
  }
  return st;
}

int DS_SQLRequest::park() {
  WGX_TRACE_ENTRY;
  if (state_ != SQLSTATE_CREATED) return -1;
  parkedInput_.clear();
  int count = input_ != nullptr ? input_->used : 0;
  for (int i = 0; i < count; ++i) {
    SqlVariable* v = SqlDescriptorEntry(input_, i);
    size_t size = v->maxLength > 0 ? static_cast<size_t>(v->maxLength) : 0;
    ParkedValue kept{std::vector<char>(v->data, v->data + (v->data != nullptr ? size : 0)), v->length, v->isNull};
    parkedInput_.push_back(std::move(kept));
  }
  parked_ = true;
  drop();
  // The statement holds the connection it was prepared on: it goes back to the pool.
  if (statement_.object != nullptr && SqlHandleValid(statement_)) ReleaseStatement(statement_);
  statement_ = SqlHandle{0, nullptr};
  WGX_TRACE(TRC_DETAIL, "Request parked with %d input values", count);
  return 0;
}

int DS_SQLRequest::unpark(int mode, SqlExit* exit) {
  WGX_TRACE_ENTRY;
  if (!isParked() || state_ != SQLSTATE_LOGON) return -1;
  std::vector<ParkedValue> kept;
  kept.swap(parkedInput_);
  parked_ = false;
  int st = create(mode, exit);
  if (st != 0) return st;
  int count = input_ != nullptr ? input_->used : 0;
  for (int i = 0; i < count && static_cast<size_t>(i) < kept.size(); ++i) {
    SqlVariable* v = SqlDescriptorEntry(input_, i);
    // The same statement gives entries of the same sizes; one that differs keeps its
    // fresh value rather than take bytes that do not fit it.
    if (v->data == nullptr || kept[i].data.size() != static_cast<size_t>(v->maxLength)) continue;
    std::memcpy(v->data, kept[i].data.data(), kept[i].data.size());
    v->length = kept[i].length;
    v->isNull = kept[i].isNull;
  }
  return 0;
}

void DS_SQLRequest::dropPrivatePath(int status) {
  if (globalPath_ != 0) return;
  int dst = SqlHandleValid(path_) ? DropPath(path_) : SQL_ST_STALE;
  state_ = SQLSTATE_NONE;
  input_ = nullptr;
  output_ = nullptr;
  if (dst != 0) report(status);
}

int DS_SQLRequest::open() {
  WGX_TRACE_ENTRY;
  if (state_ != SQLSTATE_CREATED) return -1;
  int st = SqlHandleValid(request_) ? OpenRequest(request_, input_) : SQL_ST_STALE;
  if (st == 0) {
    state_ = SQLSTATE_OPEN;
  } else {
    WGX_TRACE(TRC_ERROR, "SQL <%s> open failed. %d", sql_ ? sql_ : "", st);
    drop();
    report(st);
    dropPrivatePath(st);
  }
  return st;
}

int DS_SQLRequest::close() {
  if (state_ != SQLSTATE_OPEN) return -1;
  int st = SqlHandleValid(request_) ? CloseRequest(request_) : SQL_ST_STALE;
  state_ = SQLSTATE_CREATED;
  report(st);
  // The statement has run: a change to a table the hub's caches are made from marks them.
  if (st == 0 && hub_ != nullptr) hub_->noteStatementRun(sql_);
  return st;
}

int DS_SQLRequest::drop() {
  if (state_ != SQLSTATE_CREATED) return -1;
  int st = SqlHandleValid(request_) ? DropRequest(request_) : SQL_ST_STALE;
  state_ = SQLSTATE_LOGON;
  input_ = nullptr;
  output_ = nullptr;
  report(st);
  return st;
}
