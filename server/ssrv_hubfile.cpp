// The hub list and its file: building the list at start-up, reading the file, adding and
// removing hubs in the file, the backup-and-save step, and alias lookup.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/util.h"
#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "hub/hublist.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"
#include "server/ssrv.h"
#include "server/ssrv_internal.h"
#include "server/strt.h"

WGX_TRACE_UNIT("ssrvhub");

namespace {

// A new hub object, or null (and nothing kept) when its storage or lock could not be had.
WSQL_Hub* newHub(const char* qrv, const char* service, const char* alias, const char* port) {
  WSQL_Hub* hub = new (std::nothrow) WSQL_Hub(qrv, service, alias, port);
  if (hub != nullptr && !hub->valid()) {
    delete hub;
    hub = nullptr;
  }
  if (hub == nullptr) WGX_TRACE_ERROR("Unable to make hub %s (%s): no storage", alias ? alias : "", qrv ? qrv : "");
  return hub;
}

// Appends `hub` to `hubs`; without storage for the entry the hub is traced and deleted.
bool appendHub(LinkedList* hubs, WSQL_Hub* hub) {
  if (hubs->AppendEntry(hub) == 0) return true;
  WGX_TRACE_ERROR("Hub %s dropped: no storage for its hub list entry", hub->getAliasName());
  delete hub;
  return false;
}

// Serialises hub list edits: the file, and appends to gHubList with the thread start.
// Constant-initialised and never destroyed in effect (request threads may outlive static
// destruction).
WSQL_Mutex gEditLock;
static_assert(std::is_trivially_destructible<WSQL_Mutex>::value, "the edit lock outlives static destruction");
bool gAcceptingHubs WSQL_GUARDED_BY(gEditLock) = false;
std::atomic<bool> gStopping{false};

void freeText(void* text) { free(text); }

// One line with its newline (if any); false at the end of the file.
bool readLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  while ((c = fgetc(file)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

// P followed by `tag` (ignoring case).
bool tagAt(const std::string& line, size_t p, const char* tag) {
  size_t n = strlen(tag);
  return p + 1 + n <= line.size() && strncasecmp(line.c_str() + p + 1, tag, n) == 0;
}

// The value as element text: XML characters escaped, and line ends and tabs as references
// (the attribute form), so that a value can neither add markup nor break the
// one-element-per-line layout. Only values XmlCanCarry passes get here.
std::string elementText(const char* value) { return XmlAttribute(value); }

std::string filePath(const char* name) { return std::string(WSQL_GetFileDirectory()) + "/" + name; }

// Writes the work file to disk before it replaces anything. 0 or 8; 8 also when a write
// to it failed earlier, though the rest reached the disk (the file would be cut).
int finishWorkFile(FILE* work) {
  int rc = ferror(work) != 0 ? 8 : 0;
  if (fflush(work) != 0 || fsync(fileno(work)) != 0) rc = 8;
  if (fclose(work) != 0) rc = 8;
  return rc;
}

// Makes the renames inside the document directory reach the disk.
void syncDocumentDirectory() {
  int directory = ::open(WSQL_GetFileDirectory(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    (void)fsync(directory);  // the renames are done; a sync that fails leaves them in place
    ::close(directory);
  }
}

// The file names of an edit: F, work file "_F", backup "_F~".
struct EditNames {
  std::string file;
  std::string work;
  std::string backup;
};
EditNames editNames() {
  EditNames names;
  names.file = BaseGetEnv("WGX_HUB_FILE", "wgxxhubs.xml");
  names.work = "_" + names.file;
  names.backup = "_" + names.file + "~";
  return names;
}

// The hub numbers "#2#5": 1-based, strictly ascending. False for any other text.
bool parseHubNumbers(const char* text, std::vector<int>* numbers) {
  if (text == nullptr) return false;
  const char* c = text;
  while (*c == '#') {
    ++c;
    if (!isdigit(static_cast<unsigned char>(*c))) return false;
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*c))) {
      n = n * 10 + (*c - '0');
      if (n > 1000000) return false;
      ++c;
    }
    if (n < 1 || (!numbers->empty() && n <= numbers->back())) return false;
    numbers->push_back(static_cast<int>(n));
  }
  return *c == '\0' && !numbers->empty();
}

}  // namespace

void WSQL_SetStopping() { gStopping.store(true); }
void WSQL_ResetStopping() { gStopping.store(false); }
bool WSQL_IsStopping() { return gStopping.load(); }

void WSQL_OpenHubList(LinkedList* hubs) {
  WSQL_MutexLock hold(gEditLock);
  // The list of an earlier run is empty by now (its main thread reaped every hub).
  if (gHubList != nullptr && gHubList != hubs) delete gHubList;
  gHubList = hubs;
  gAcceptingHubs = hubs != nullptr;
}

WSQL_Hub* WSQL_NextHubToReap() {
  WSQL_MutexLock hold(gEditLock);
  WSQL_Hub* hub = nullptr;
  if (gHubList != nullptr) {
    LinkedListIter it(gHubList);
    hub = static_cast<WSQL_Hub*>(it.Next());
  }
  if (hub == nullptr) gAcceptingHubs = false;
  return hub;
}

FILE* WSQL_open_file(const char* name, const char* directory, const char* mode) {
  WGX_TRACE_ENTRY;
  std::string path = std::string(directory ? directory : WSQL_GetFileDirectory()) + "/" + (name ? name : "");
  WGX_TRACE(TRC_DETAIL, "Using %s as path to hubs file\n", path.c_str());
  if (path.size() > 1023) {
    WGX_TRACE(TRC_ERROR, "Unable to open %s, errno=%d\n", path.c_str(), ENAMETOOLONG);
    return nullptr;
  }
  bool reading = mode != nullptr && strcmp(mode, "read") == 0;
  FILE* file = nullptr;
  if (reading) {
    file = fopen(path.c_str(), "r");
  } else {
    // A work file is made anew: whatever stands at its name (a file left by an earlier edit,
    // or a link planted there) is removed, and the new file is created without following a
    // link, so that the edit never writes through to another file.
    unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      file = fdopen(fd, "w");
      if (file == nullptr) ::close(fd);
    }
  }
  if (file == nullptr) {
    int error = errno;
    if (gAnchor != nullptr && (gAnchor->flags & ANCHOR_START_MODE) && name && strcmp(name, "wgxxhubs.xml") == 0 &&
        error == ENOENT)
      WGX_TRACE(TRC_DETAIL, "Unable to open %s, errno=%d (ENOENT)\n", path.c_str(), error);
    else
      WGX_TRACE(TRC_ERROR, "Unable to open %s, errno=%d\n", path.c_str(), error);
  }
  return file;
}

namespace {
// The users of one access list (Query or Update) of the hub entry, or null.
LinkedList* readUserList(WGX_XML* entry, const char* listName, const char* traceFormat) {
  WGX_TRACE_ENTRY;
  if (entry->testElement(listName) != 0) return nullptr;
  uint32_t count = 0;
  if (entry->getArrayImmediate("User", &count) != 0) return nullptr;
  LinkedList* users = nullptr;
  do {
    const char* value = nullptr;
    uint32_t length = 0;
    if (entry->getNodeValue(&value, &length) == 0 && value != nullptr && length > 0) {
      char* user = WSQL_Strdup(value, length);
      if (user == nullptr) continue;
      if (users == nullptr) users = new LinkedList(nullptr, &freeText);
      if (users->AppendEntry(user) != 0) {
        // A user left out of an access list is refused, never let in.
        WGX_TRACE_ERROR("User \"%s\" dropped from an access list: no storage", user);
        free(user);
        continue;
      }
      WGX_TRACE(TRC_STATE, traceFormat, user);
    }
  } while (entry->nextNode() == 0);
  return users;
}

std::string valueOf(WGX_XML* entry, const char* name) {
  const char* value = nullptr;
  uint32_t length = 0;
  if (entry->getElementValue(name, &value, &length, nullptr, WGX_XML::WGX_ANY_PARENT) != 0 || value == nullptr)
    return std::string();
  return std::string(value, length);
}
}  // namespace

LinkedList* WSQL_process_hub_file(WSQL_Anchor* block, FILE* file) {
  WGX_TRACE_ENTRY;
  std::string text;
  char chunk[1024];
  while (fgets(chunk, sizeof chunk, file) != nullptr) text += chunk;
  WGX_XML document;
  if (document.parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) {
    WGX_TRACE(TRC_ERROR, "Hub list file not parsed: %s\n", document.getParseError() ? document.getParseError() : "");
    return nullptr;
  }
  uint32_t count = 0;
  if (document.getArray("HUB", &count) != 0) return nullptr;
  LinkedList* hubs = nullptr;
  do {
    WGX_XML* entry = document.createFragment(document.getSelected());
    if (entry == nullptr) break;
    std::string alias = valueOf(entry, "Alias");
    std::string qrv = valueOf(entry, "QRV_Name");
    if (alias.empty() || qrv.empty()) break;
    std::string service = valueOf(entry, "Service_Name");
    if (strcasecmp(alias.c_str(), "soap") == 0) {
      if (block != nullptr) block->flags |= ANCHOR_LOCAL_DEFINED;
      service = "soap";
    }
    WSQL_Hub* hub = newHub(qrv.c_str(), service.c_str(), alias.c_str(), nullptr);
    if (hub == nullptr) continue;
    if (hubs == nullptr) hubs = new LinkedList();
    if (!appendHub(hubs, hub)) continue;
    if (entry->testElement("Access") == 0) {
      LinkedList* query = readUserList(entry, "Query", "Added \"%s\" to Query list\n");
      if (query != nullptr) hub->setQueryUserList(query);
      LinkedList* update = readUserList(entry, "Update", "Added \"%s\" to Update list\n");
      if (update != nullptr) hub->setUpdateUserList(update);
    }
  } while (document.nextNode() == 0);
  return hubs;
}

LinkedList* WSQL_build_hub_list(WSQL_Anchor* block) {
  WGX_TRACE_ENTRY;
  LinkedList* hubs = nullptr;
  std::string hubFile = BaseGetEnv("WGX_HUB_FILE", "wgxxhubs.xml");
  FILE* file = WSQL_open_file(hubFile.c_str(), nullptr, "read");
  if (file != nullptr) {
    hubs = WSQL_process_hub_file(block, file);
    (void)fclose(file);  // read only
  }
  if (block != nullptr && (block->flags & ANCHOR_START_MODE) && !(block->flags & ANCHOR_LOCAL_DEFINED)) {
    const LocalServerInfo* local = block->localServer;
    std::string alias = local ? std::string(local->name, strnlen(local->name, sizeof local->name)) : "";
    std::string qrv = (local && local->entryCount > 0 && local->entries) ? local->entries[0].text : "";
    WGX_TRACE(TRC_STATE, "Web service for Local QRV_Name=%s Service_Name=soap Alias_Name=%s\n", qrv.c_str(),
              alias.c_str());
    WSQL_Hub* hub = newHub(qrv.c_str(), "soap", alias.c_str(), nullptr);
    if (hub != nullptr) {
      if (hub->setServerPath(qrv.c_str(), alias.c_str()) < 0) {
        WGX_TRACE(TRC_ERROR, "Server path of the local hub %s not set", alias.c_str());
      }
      if (hubs == nullptr) hubs = new LinkedList();
      (void)appendHub(hubs, hub);  // traced when dropped; the file's hubs still serve
    }
  }
  if (hubs != nullptr) return hubs;
  if (block == nullptr || (block->flags & ANCHOR_START_MODE)) return nullptr;

  std::string qrv = "ip:vellum";
  std::string task = BaseGetEnv("WGX_TASK_NAME", "websql");
  std::string sites = BaseGetEnv("RVB_GLBSITES", "./glb_site.txt");
  std::string directory = std::string(WSQL_GetFileDirectory()) + "/..";
  FILE* siteFile = WSQL_open_file(sites.c_str(), directory.c_str(), "read");
  if (siteFile != nullptr) {
    std::string line;
    while (readLine(siteFile, &line)) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty()) {
        qrv = line;
        break;
      }
    }
    (void)fclose(siteFile);  // read only
  }
  WSQL_Hub* hub = newHub(qrv.c_str(), task.c_str(), task.c_str(), nullptr);
  if (hub == nullptr) return nullptr;
  hubs = new LinkedList();
  if (!appendHub(hubs, hub)) {
    delete hubs;
    return nullptr;
  }
  return hubs;
}

int32_t WSQL_Backup_and_Save(const char* file, const char* backup, const char* newName) {
  WGX_TRACE_ENTRY;
  std::string from = filePath(file), to = filePath(backup), work = filePath(newName);
  unlink(to.c_str());
  // The old contents get the backup name by a second link, so that the file name always
  // names the old or the new contents; the rename then replaces it in one step.
  int rc = 0;
  std::string failedFrom = from, failedTo = to;
  if (link(from.c_str(), to.c_str()) != 0) {
    if (rename(from.c_str(), to.c_str()) != 0) rc = errno;
  }
  if (rc == 0 && rename(work.c_str(), from.c_str()) != 0) {
    rc = errno;
    failedFrom = work;
    failedTo = from;
  }
  if (rc != 0) {
    WGX_TRACE(TRC_ERROR, "Error: could not rename %s to %s: RC=%d\n", failedFrom.c_str(), failedTo.c_str(), rc);
    return rc;
  }
  syncDocumentDirectory();
  return 0;
}

namespace {

// Whether the hub list file is missing (and so is to be made new).
bool hubFileMissing(const EditNames& names) {
  struct stat info;
  return stat(filePath(names.file.c_str()).c_str(), &info) != 0 && errno == ENOENT;
}

// Puts a new hub list file in place when there was none: the work file gets the file's
// name; there is nothing to back up. 0 or the rename status.
int32_t saveFirstFile(const EditNames& names) {
  WGX_TRACE_ENTRY;
  std::string work = filePath(names.work.c_str()), file = filePath(names.file.c_str());
  if (rename(work.c_str(), file.c_str()) != 0) {
    int rc = errno;
    WGX_TRACE(TRC_ERROR, "Error: could not rename %s to %s: RC=%d\n", work.c_str(), file.c_str(), rc);
    return rc;
  }
  syncDocumentDirectory();
  return 0;
}

// Writes the new hub's entry into the hub list file (gEditLock held); on a home without
// the file, the file is made with the ENTERPRISE element around the entry. 0; 8 when a
// file cannot be opened or written; else the failing save status.
int32_t saveNewHub(WSQL_Hub* hub, const char* serviceName, const char* alias) WSQL_REQUIRES(gEditLock) {
  WGX_TRACE_ENTRY;
  EditNames names = editNames();
  bool fresh = hubFileMissing(names);
  FILE* in = fresh ? nullptr : WSQL_open_file(names.file.c_str(), nullptr, "read");
  FILE* out = (fresh || in) ? WSQL_open_file(names.work.c_str(), nullptr, "write") : nullptr;
  if (out == nullptr) {
    if (in) (void)fclose(in);  // read only
    WGX_TRACE(TRC_ERROR, "Hub %s not saved: the hub list file or its work file cannot be opened\n", alias);
    return WSQL_ST_FAULT;
  }
  bool failed = false;  // a write to the work file came up short
  std::string block = "\n<HUB>\n<QRV_Name>" + elementText(hub->getQRVName()) + "</QRV_Name>\n<Service_Name>" +
                      elementText(serviceName) + "</Service_Name>\n<Alias>" + elementText(alias) +
                      "</Alias>\n</HUB>\n\n";
  if (fresh) {
    std::string text = "<ENTERPRISE>\n" + block + "</ENTERPRISE>\n";
    failed = fwrite(text.data(), 1, text.size(), out) != text.size();
  } else {
    std::string line;
    bool written = false;
    while (readLine(in, &line)) {
      size_t p = line.find('<');
      if (!written && p != std::string::npos && tagAt(line, p, "/ENTERPRISE")) {
        failed = fwrite(line.data(), 1, p, out) != p || failed;
        failed = fwrite(block.data(), 1, block.size(), out) != block.size() || failed;
        failed = fwrite(line.data() + p, 1, line.size() - p, out) != line.size() - p || failed;
        written = true;
      } else {
        failed = fwrite(line.data(), 1, line.size(), out) != line.size() || failed;
      }
    }
    (void)fclose(in);  // read only
  }
  if (finishWorkFile(out) != 0 || failed) {
    WGX_TRACE(TRC_ERROR, "Unable to write %s; hub list file unchanged\n", names.work.c_str());
    unlink(filePath(names.work.c_str()).c_str());
    return WSQL_ST_FAULT;
  }
  if (fresh) return saveFirstFile(names);
  return WSQL_Backup_and_Save(names.file.c_str(), names.backup.c_str(), names.work.c_str());
}

}  // namespace

int32_t WSQL_Add_New_Hub(const char* qrvName, const char* serviceName, const char* alias, const char* port,
                         bool* running) {
  WGX_TRACE_ENTRY;
  if (running != nullptr) *running = false;
  // A value the hub list file cannot carry would leave a file the next start cannot read,
  // losing every hub in it: refused before anything starts or is written.
  for (const char* value : {qrvName, serviceName, alias, port}) {
    if (value != nullptr && !XmlCanCarry(value)) {
      WGX_TRACE(TRC_ERROR, "Hub not added: a value holds a character the hub list file cannot carry\n");
      return WSQL_ST_INVALID;
    }
  }
  WSQL_MutexLock hold(gEditLock);
  if (!gAcceptingHubs || gHubList == nullptr || WSQL_IsStopping()) {
    WGX_TRACE(TRC_ERROR, "Hub %s not added: the gateway is not running\n", alias ? alias : "");
    return WSQL_ST_FAULT;
  }
  WSQL_Hub* hub = newHub(qrvName, serviceName, alias, port);
  if (hub == nullptr) return WSQL_ST_NO_STORAGE;
  // Listed before its thread starts: a hub whose entry cannot be made never gets a thread
  // that nothing would stop or reap. Nobody reaps it in between (the reaper takes the lock).
  int rc = WSQL_HubListAdd(hub, WSQL_PXN_StartHubThread);
  if (rc != 0) {
    delete hub;  // off the list again (or never on it)
    return rc;
  }
  if (running != nullptr) *running = true;
  return saveNewHub(hub, serviceName ? serviceName : "", alias ? alias : "");
}

int32_t WSQL_Remove_Hubs(const char* hubNumbers) {
  WGX_TRACE_ENTRY;
  std::vector<int> numbers;
  if (!parseHubNumbers(hubNumbers, &numbers)) {
    WGX_TRACE(TRC_ERROR, "Hub numbers \"%s\" refused: not an ascending list of #N groups\n",
              hubNumbers ? hubNumbers : "");
    return WSQL_ST_INVALID;
  }
  WSQL_MutexLock hold(gEditLock);
  EditNames names = editNames();
  FILE* in = WSQL_open_file(names.file.c_str(), nullptr, "read");
  FILE* out = in ? WSQL_open_file(names.work.c_str(), nullptr, "write") : nullptr;
  if (in == nullptr || out == nullptr) {
    if (in) (void)fclose(in);  // read only
    return WSQL_HUB_FILE_NOT_OPENED;
  }
  size_t next = 0;
  int target = numbers[next++];
  int counter = 0;
  int blankRun = 0;
  bool failed = false;  // a write to the work file came up short
  std::string line;
  while (readLine(in, &line)) {
    size_t p = line.find('<');
    bool copy = true;
    if (p != std::string::npos && tagAt(line, p, "HUB")) {
      ++counter;
      if (counter == target) copy = false;
    } else if (p != std::string::npos && counter == target && !tagAt(line, p, "/ENTERPRISE")) {
      copy = false;
      if (tagAt(line, p, "/HUB")) target = next < numbers.size() ? numbers[next++] : 0;
    }
    if (!copy) continue;
    if (line[0] == '\n') {
      ++blankRun;
      if (blankRun == 1) failed = fwrite(line.data(), 1, line.size(), out) != line.size() || failed;
    } else {
      blankRun = 0;
      failed = fwrite(line.data(), 1, line.size(), out) != line.size() || failed;
    }
  }
  (void)fclose(in);  // read only
  if (finishWorkFile(out) != 0 || failed) {
    unlink(filePath(names.work.c_str()).c_str());
    return WSQL_ST_FAULT;
  }
  return WSQL_Backup_and_Save(names.file.c_str(), names.backup.c_str(), names.work.c_str());
}
