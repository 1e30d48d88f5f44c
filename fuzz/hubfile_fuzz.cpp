// libFuzzer target of the hub list file reader: any bytes as the file's text are read into
// a hub list, as a start-up does. Each hub read has a QRV name and an alias, a "soap" alias
// is the local service (and marks the anchor), each access list holds only non-empty user
// names, and reading the same text again gives the same hubs. The hubs are destroyed after
// each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/lst.h"
#include "hub/hub.h"
#include "platform/task.h"
#include "server/ssrv.h"

namespace {

void Users(std::string& out, LinkedList* users) {
  if (users == nullptr) {
    out += "-\n";
    return;
  }
  LinkedListIter walk(users);
  while (auto* user = static_cast<const char*>(walk.Next())) {
    if (user[0] == '\0') std::abort();
    out += user;
    out += ',';
  }
  out += '\n';
}

// The hubs read from the text, described; every hub destroyed.
std::string Read(const uint8_t* data, size_t size, uint32_t* flags) {
  WSQL_Anchor block{};
  // The reader takes a stream; an empty one is a file of no bytes.
  std::string text(reinterpret_cast<const char*>(data), size);
  text += '\0';  // fmemopen needs a buffer of at least one byte
  FILE* file = fmemopen(text.data(), size != 0 ? size : 1, "r");
  if (file == nullptr) std::abort();
  if (size == 0) fgetc(file);
  LinkedList* hubs = WSQL_process_hub_file(&block, file);
  (void)fclose(file);  // a stream over memory, read only
  std::string out;
  if (hubs != nullptr) {
    while (auto* hub = static_cast<WSQL_Hub*>(hubs->RemoveFirst())) {
      if (hub->getAliasName() == nullptr || hub->getAliasName()[0] == '\0') std::abort();
      if (hub->getQRVName() == nullptr || hub->getQRVName()[0] == '\0') std::abort();
      if (strcasecmp(hub->getAliasName(), "soap") == 0) {
        if (std::strcmp(hub->getServiceName(), "soap") != 0 || !(block.flags & ANCHOR_LOCAL_DEFINED)) std::abort();
      }
      out += hub->getAliasName();
      out += '|';
      out += hub->getQRVName();
      out += '|';
      out += hub->getServiceName();
      out += '\n';
      Users(out, hub->getQueryUserList());
      Users(out, hub->getUpdateUserList());
      delete hub;
    }
    delete hubs;
  }
  *flags = block.flags;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint32_t firstFlags = 0, secondFlags = 0;
  std::string first = Read(data, size, &firstFlags);
  std::string second = Read(data, size, &secondFlags);
  if (first != second || firstFlags != secondFlags) std::abort();
  return 0;
}
