// The data-server client: one object carries one SQL statement to a hub's data server.
//
// Calling order: construct; fill the login record through loginId() or call
// useGlobalPath(); login; create; set input values; open; fetch until non-zero; close;
// optionally open/close again after new input values; drop or destroy.
//
// login shares the hub's global path (created, and the hub's properties learned, by the
// first log-on that needs it, under the hub lock) or creates a private path with the
// object's own login record. Every non-zero status of a data-server call is reported to the
// hub (setGlobalPathStatus), which drops its path for the connection statuses 150-199.
//
// Statuses: 0; -1 the object is not in the state the operation needs (nothing was called);
// 2 a stale handle; 5 the server lookup failed; 107 the hub is not NLS-capable; 150-199
// connection statuses; 514 no more rows; others are the SqlClient's (platform/sqlclient.h).
//
// An object is used by one thread at a time; Lock()/Unlock() serve its owner to serialise
// completion against cancellation. The statement text and the hub are borrowed: both must
// outlive the object.
#ifndef WEBSQL_REQUESTS_DSR_H
#define WEBSQL_REQUESTS_DSR_H

#include <cstdint>
#include <vector>

#include "foundation/lst.h"
#include "platform/sqlclient.h"

class WSQL_Hub;

enum : int {
  DSR_ST_NOT_NLS = 107,  // the hub is not NLS-capable
};

// True for the log-on statuses that mean the credentials were refused; any other failed
// log-on is a failed contact with the data server.
bool WSQL_IsRefusedLogOn(int status);

class DS_SQLRequest {
 public:
  enum SQLSTATE : int32_t {
    SQLSTATE_NONE = 0,     // no path: not logged on yet, or the private path was given up
    SQLSTATE_LOGON = 1,    // a path is ready (private, or a copy of the hub's global path)
    SQLSTATE_CREATED = 2,  // a data-server request exists for the statement
    SQLSTATE_OPEN = 3,     // the request is open; rows may be fetched
  };

  DS_SQLRequest(WSQL_Hub* hub, const char* sql);
  // Drops a created request, releases the statement and gives up a private path (an open
  // request is neither closed nor dropped; the hub's global path is never dropped).
  virtual ~DS_SQLRequest();
  DS_SQLRequest(const DS_SQLRequest&) = delete;
  DS_SQLRequest& operator=(const DS_SQLRequest&) = delete;

  // Prepares the statement and creates its data-server request (synchronous without
  // `exit`). Status, or -1 unless logged on.
  [[nodiscard]] virtual int create(int mode, SqlExit* exit);

  // The 48-byte login record (user id at 0, password at 16, client address at 32, 16
  // characters each, zero padded), for the caller to fill before login.
  char* loginId() { return reinterpret_cast<char*>(&login_); }
  // Log on over the hub's global path and never drop it.
  void useGlobalPath() { globalPath_ = 1; }
  // Logs on; bit 0 of mode lets a hub that validates (level above 1) turn a global-path
  // request into a private one with the object's own login record.
  [[nodiscard]] int login(int mode);
  [[nodiscard]] int open();
  // close and drop report a failure to the hub themselves (a lost path is dropped there);
  // a caller that only ends the request may leave their status.
  int close();
  int drop();

  // Input values of a created request. The raw form copies `length` bytes (-1 when they do
  // not fit the entry); the converting form stores `text` by the entry's type (length -1:
  // the whole text); the integer form is for type 496 only. 0 or -1.
  [[nodiscard]] int setInputValue(int index, void* value, short length);
  [[nodiscard]] int setInputValue(int index, char* text, short length);
  [[nodiscard]] int setInputValue(int index, int value);
  // Resets one input entry (blanks for 452 and 1022, unchanged for 448, zeros otherwise);
  // null unless created and the index is allocated.
  SqlVariable* cleanInputValue(int index);

  // Between the calls of a persisted request: park drops the created (not open) request
  // and releases its statement, so that it holds no database connection, keeping the
  // input values; unpark creates it again (as create(mode, exit)) and puts the input
  // values back. park: 0, or -1 unless created. unpark: 0, the create's status, or -1
  // unless parked (then nothing is done).
  [[nodiscard]] int park();
  [[nodiscard]] int unpark(int mode, SqlExit* exit);
  bool isParked() const { return parked_; }
  SqlDescriptor* getOutputSQLDA() { return output_; }
  SQLSTATE CurrentState() const { return state_; }
  void Lock() WSQL_ACQUIRE(lock_) { lock_.lock(); }
  void Unlock() WSQL_RELEASE(lock_) { lock_.unlock(); }

 protected:
  // Reports a non-zero status to the hub.
  void report(int status);
  // Gives up the private path after a failed create or open.
  void dropPrivatePath(int status);
  // Learns the hub's version, build, NLS support and validate level over the global path
  // (hub lock held).
  void learnHubProperties();

  SQLSTATE state_ = SQLSTATE_NONE;
  SqlHandle result_{0, nullptr};         // result set of the created request
  SqlHandle* resultRef_ = &result_;      // always designates result_
  SqlHandle path_{0, nullptr};           // private path, or a copy of the hub's global path
  SqlHandle statement_{0, nullptr};      // the prepared statement
  SqlHandle request_{0, nullptr};        // the data-server request
  SqlDescriptor* input_ = nullptr;       // owned by the SqlClient
  SqlDescriptor* output_ = nullptr;      // owned by the SqlClient
  SqlLogin login_;                       // copy of DefaultLogin's record at construction
  const char* sql_;                      // borrowed statement text
  WSQL_Lock lock_;                       // taken by the owner
  uint16_t globalPath_ = 0;              // 1: log on over the hub's global path
  // The input values kept by park (each entry's buffer, length and null flag).
  struct ParkedValue {
    std::vector<char> data;
    int16_t length;
    int16_t isNull;
  };
  std::vector<ParkedValue> parkedInput_;
  bool parked_ = false;                  // between park and unpark
  WSQL_Hub* hub_;                        // borrowed
};

// Counts a refused log-on of `user` from `client` at `hub` and writes its audit record
// (never the password).
void WSQL_RecordLogOnFailure(WSQL_Hub* hub, const char* user, const char* client, int status);

// Runs statements that return rows.
class DS_SQLSelect : public DS_SQLRequest {
 public:
  DS_SQLSelect(WSQL_Hub* hub, const char* sql) : DS_SQLRequest(hub, sql) {}
  ~DS_SQLSelect() override = default;
  // The next row into the output descriptor: 0, 514 at the end, or -1 unless open.
  [[nodiscard]] int fetch();
  // The rows one after another into the output descriptor, `each(user)` after each one;
  // `each` returning non-zero stops them. 0 when `each` stopped them, 514 at their end, a
  // failure's status, or -1 unless open.
  [[nodiscard]] int fetchEach(int (*each)(void* user), void* user);
  // Copies column `index` of the current row (its length, at most its maximum length) to
  // `destination`. 0, or -1 unless open with such a column.
  [[nodiscard]] int GetOutputValue(int index, void* destination);
};

// Runs a statement that returns no rows in one call.
class DS_SQLTransaction : public DS_SQLRequest {
 public:
  DS_SQLTransaction(WSQL_Hub* hub, const char* sql) : DS_SQLRequest(hub, sql) {}
  ~DS_SQLTransaction() override = default;
  // open, then close. Status, or -1.
  [[nodiscard]] int executeTransaction();
};

#endif
