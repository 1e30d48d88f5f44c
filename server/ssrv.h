// Start and stop of the gateway, the hub list and the hub list file.
//
// Hub list edits (WSQL_Add_New_Hub, WSQL_Remove_Hubs) are serialised by one lock; the
// rewritten file is written to a work file, flushed to disk, and only then renamed over
// the old one (whose contents stay under the backup name).
#ifndef WEBSQL_SERVER_SSRV_H
#define WEBSQL_SERVER_SSRV_H

#include <cstdint>
#include <cstdio>

#include "foundation/lst.h"
#include "platform/task.h"
#include "hub/anchor.h"
#include "hub/hublist.h"
#include "response/file.h"

class WSQL_Hub;


// The gateway's main thread (it returns once every hub's thread has ended) and its stop.
// Both always return 0: what fails on the way is traced.
int startServer(WSQL_Anchor* block);
int stopServer(WSQL_Anchor* block);
LinkedList* WSQL_build_hub_list(WSQL_Anchor* block);
LinkedList* WSQL_process_hub_file(WSQL_Anchor* block, FILE* file);
// Opens directory "/" name (null directory: the document directory) for reading ("read")
// or writing (anything else: the file is made anew, what stood at the name removed and a
// link never followed). Null when it cannot be opened or the path is too long.
FILE* WSQL_open_file(const char* name, const char* directory, const char* mode);
// Creates a hub, starts its service thread, appends it to gHubList and writes it into the
// hub list file (made new, with its ENTERPRISE element, when the home has none). 0; 6 when
// a value holds text XML cannot carry (XmlCanCarry: nothing started or written); 8 when
// the gateway is not running (nothing added); the thread-creation status (the hub is then
// discarded); or, with the hub running but not saved, 8 when the hub list file or its work
// file cannot be opened or written, else the failing save status. *running (when given)
// tells whether the hub was added and runs.
[[nodiscard]] int32_t WSQL_Add_New_Hub(const char* qrvName, const char* serviceName, const char* alias,
                                       const char* port, bool* running = nullptr);
// WSQL_Remove_Hubs' own result: the hub list file or its work file cannot be opened.
enum : int32_t { WSQL_HUB_FILE_NOT_OPENED = -1 };
// Drops the HUB blocks numbered in `hubNumbers` ("#2#5": 1-based positions) from the
// hub list file. 0; 6 when the text is not a strictly ascending list of positive groups;
// WSQL_HUB_FILE_NOT_OPENED when either file cannot be opened; else the failing save status.
[[nodiscard]] int32_t WSQL_Remove_Hubs(const char* hubNumbers);
// Replaces file by newName keeping the old contents under backup. 0 or the rename status.
[[nodiscard]] int32_t WSQL_Backup_and_Save(const char* file, const char* backup, const char* newName);

// Exported entries.
extern "C" int wgxstart(void* parameter);
extern "C" int wgxstop(void* parameter);
extern "C" void startServerThread();

#endif
