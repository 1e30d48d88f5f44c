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
#include "server/anchor.h"

class WSQL_Hub;

// The hubs the gateway fronts (a locked list of WSQL_Hub): file hubs in file order, then
// the local or fallback hub, then hubs added at run time. Only the main thread removes.
extern LinkedList* gHubList;
// The document directory (WGX_DIRECTORY, default "HTML").
const char* WSQL_GetFileDirectory();
// Sets the document directory (startServer sets it from WGX_DIRECTORY).
void WSQL_SetFileDirectory(const char* directory);

int startServer(WSQL_Anchor* block);
int stopServer(WSQL_Anchor* block);
LinkedList* WSQL_build_hub_list(WSQL_Anchor* block);
LinkedList* WSQL_process_hub_file(WSQL_Anchor* block, FILE* file);
// Opens directory "/" name (null directory: the document directory) for reading ("read")
// or writing (anything else). Null when it cannot be opened or the path is too long.
FILE* WSQL_open_file(const char* name, const char* directory, const char* mode);
// Creates a hub, starts its service thread, appends it to gHubList and writes it into the
// hub list file (made new, with its ENTERPRISE element, when the home has none). 0; 8 when
// the gateway is not running (nothing added); the thread-creation status (the hub is then
// discarded); or, with the hub running but not saved, 8 when the hub list file or its work
// file cannot be opened or written, else the failing save status. *running (when given)
// tells whether the hub was added and runs.
int32_t WSQL_Add_New_Hub(const char* qrvName, const char* serviceName, const char* alias, const char* port,
                         bool* running = nullptr);
// Drops the HUB blocks numbered in `hubNumbers` ("#2#5": 1-based positions) from the
// hub list file. 0; 6 when the text is not a strictly ascending list of positive groups;
// -1 when either file cannot be opened; else the failing save status.
int32_t WSQL_Remove_Hubs(const char* hubNumbers);
// Replaces file by newName keeping the old contents under backup. 0 or the rename status.
int32_t WSQL_Backup_and_Save(const char* file, const char* backup, const char* newName);
// The first hub of gHubList with that alias (ignoring case), or null.
WSQL_Hub* searchHubList(const char* alias);

// Exported entries.
extern "C" int wgxstart(void* block);
extern "C" int wgxstop(void* block);
extern "C" void startServerThread();

#endif
