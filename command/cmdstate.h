// The editsystemlist command: its state, shared by all its functions for one invocation,
// its error numbers and its functions. Internal to the library (and its tests).
//
// The command changes one managed system list, either on the hub (rows of Q7SRV.TNODELST,
// through SOAP requests the host sends) or inside a list export file on disk.
#ifndef WEBSQL_COMMAND_CMDSTATE_H
#define WEBSQL_COMMAND_CMDSTATE_H

#include <string>
#include <vector>

#include "platform/clihost.h"

class WGX_DOMNode;

namespace esl {

// Command state. Valid for one invocation; resetState() empties it at the start of each.
extern const char* listName;        // value of -l; borrowed from the option words
extern const char* listFileName;    // value of -e; borrowed from the option words
extern char** addForList;           // names after -a, each an owned copy (free)
extern int addMSCount;              // entries of addForList
extern char** deleteForList;        // names after -d, each an owned copy (free)
extern int delMSCount;              // entries of deleteForList
extern char** sysLstAffinities;     // host's table of the list query: NODE, NODELIST, AFFINITIES
extern char** addMGDSysAffinities;  // host's table of the latest managed-system query chunk
extern int errCode;                 // the command's error number; selects the result text
extern bool dryRun;                 // --dry-run: run the checks, print the change, send nothing

// Error numbers (errCode) and where they come from.
enum : int {
  ERR_NONE = 0,
  ERR_LIST_OR_FILE = 1,       // both or neither of -l and -e
  ERR_NOT_AUTHORIZED = 2,     // the host denies authorization
  ERR_AFFINITY = 3,           // a managed system's affinity differs from the list's
  ERR_LIST_MISSING = 6,       // the list has no rows on the hub
  ERR_NO_NAMES = 7,           // neither -a nor -d names
  ERR_FILE_DEFINITION = 8,    // the list definition in the export file is invalid
  ERR_LIST_EMPTY = 9,         // the list would become empty
  ERR_FORCE_WITH_FILE = 11,   // -f together with -e
  ERR_NOT_CONFIRMED = 12,     // the hub's answer to a batch holds no </TABLE>
  ERR_FILE_PARSE = 13,        // export file does not parse, or its TABLE has no child
  ERR_QUERY = 14,             // a check query failed or gave no usable answer
  ERR_FILE_OPEN = 15,         // export file cannot be opened
  ERR_TEMP_FILE = 16,         // temporary file cannot be created, written or put in place
  ERR_FILE_EMPTY = 17,        // export file holds no data
  ERR_ALREADY_MEMBER = 18,    // a name to add is already a member (018E shown)
  ERR_NOT_MEMBER = 19,        // a name to delete is no member or named twice (019E shown)
  ERR_NONE_ON_HUB = 20,       // no name to add exists on the hub (020E shown)
  ERR_SOME_NOT_ON_HUB = 21,   // some names to add are missing on the hub (021E shown)
  ERR_INSERT_BATCH = 22,      // an insert batch failed (022E shown)
  ERR_DELETE_BATCH = 23,      // a delete batch failed (023E shown)
  ERR_INTERNAL = 99,          // an abnormal end inside the command
};

// Empties the command state (null pointers, zero counts, errCode 0).
void resetState();

// Option parsing and validation: 0, or 1 with errCode 1, 7 or 11. *force becomes 'Y' with -f;
// --dry-run (long form only) sets dryRun.
int checkArguments(int count, char** words, char* force);
// 0, or 2 (errCode 2) when the host does not authorize the user.
int checkLogin();

// Checks against the hub (each sends its query through the host).
// The list must exist; yields its row count; deletes that pass set *deleteReady = 'Y'.
// 0, 4 (query failed), 6, 9, or the host parser's code.
int checkSysLstExists(HubConnection* hub, char* buffer, char* response, void* opaque, int* rows,
                      char* deleteReady);
int mgdSysAlreadyExists(const std::vector<std::string>& members);  // 0 or 6
int mgdSysNotExists(const std::vector<std::string>& members);      // 0, 6 or 9
// The names to add must exist on the hub with the list's affinity; sets *addReady = 'Y'.
// Checked in chunks of at most 100 names (one query per chunk, rows copied and merged).
// 0, 4, 6, 9, or the host parser's code.
int checkMGDSysExist(HubConnection* hub, char* buffer, char* response, void* opaque,
                     char* addReady);

// Inserts, then deletes, in batches of kBatchSize request elements: 0, 4 or 7.
constexpr int kBatchSize = 20;
int editSysList(HubConnection* hub, char* buffer, char* response, void* opaque);

// Rewrites the export file listFileName: 0, 6, 8 or 9.
int editFile();
// 0 when `node` is a TABLE whose first child is a ROW of exactly three children, each
// NODELIST, AFFINITIES or NODE; else 6.
int validateMSListDefinition(WGX_DOMNode* node);
// The new member text for the NODE text `value` (may be null).
std::string processNodeValue(const char* value);

// The result-code text for `code` into buffer (kCliHostBufferSize bytes), replacing it.
void constructErrMsg(int code, char* buffer);
// Frees addForList and deleteForList.
void deallocation();

// Helpers shared by the units.
// `value` as a literal: between single quotes with each ' doubled; the text "&QIBUSER"
// itself between double quotes, since '&QIBUSER' is the placeholder that the data server
// replaces by the user id (the command's own user column).
std::string sqlLiteral(const char* value);
std::string maskPasswords(const std::string& text);  // password element contents (any prefix) as xxxxxxx
std::string hubAddress(const HubConnection* hub);    // field 1, field 3, ':', field 2
void printNames(char* const* names, int from, int to);  // names[from..to) on stdout
// Shows a message of the catalogue with one value.
void showMessage(const char* number, const char* value);

}  // namespace esl

#endif
