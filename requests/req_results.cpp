// Rows of the hub caches' own queries turned into cache objects: situation templates,
// managed objects or nodes (hub/cache.h).
#include <cstring>
#include <string>

#include "hub/cache.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/cache_query.h"
#include "requests/req.h"
#include "requests/req_descriptor.h"

// Runs one query and builds a list with one object per accepted row, the query type choosing both
// the two columns read and the class built. The member function only passes on the request's main
// select; the free function does the same for a select held elsewhere. Rows flow from fetch
// through Data to the add lambda, and the select is closed once the loop ends.
WGX_TRACE_UNIT("req_results");

namespace {

// The value's bytes and length (null values are empty).
const char* Data(SqlDescriptor* row, int index, int* length) {
  const char* data = nullptr;
  *length = static_cast<int>(WSQL_EntryValue(SqlDescriptorEntry(row, index), &data, false));
  return data;
}

}  // namespace

LinkedList* WSQL_Request::GetResults(ResultsType type, char* buffer, int size) {
  return WSQL_CacheObjects(main_, type, buffer, size);
}

// Null comes back for a null select, a failed open, missing columns or no accepted row, so a
// caller cannot tell an error from an empty result.
LinkedList* WSQL_CacheObjects(DS_SQLSelect* select, WSQL_Request::ResultsType type, char* buffer, int size) {
  WGX_TRACE_ENTRY;
  using Type = WSQL_Request::ResultsType;
  if (select == nullptr) return nullptr;
  if (select->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN && select->open() != 0) return nullptr;
  LinkedList* list = nullptr;
  // An object the list cannot hold is not made part of the results (nor kept anywhere).
  auto add = [&](auto* object) {
    // Made on the first accepted object; if that append fails, the list returned is empty but not
    // null.
    if (list == nullptr) list = new LinkedList(static_cast<WSQL_Lock*>(nullptr), nullptr);
    if (list->AppendEntry(object) != 0) {
      WGX_TRACE(TRC_ERROR, "No storage for a cached object of a query of type %d", static_cast<int>(type));
      delete object;
    }
  };
  int first = -1, second = -1;
  bool firstRow = true;
  while (select->fetch() == 0) {
    SqlDescriptor* row = select->getOutputSQLDA();
    if (firstRow) {
      firstRow = false;
      // Indexed by the enumerator's value, as is the errors table below, so the order of
      // ResultsType and of these rows must stay in step.
      const char* names[3][2] = {{"TEMPLATE", "STATE"}, {"NAME", "NODE"}, {"NODE", "NODETYPE"}};
      first = WSQL_FindEntry(row, names[type][0]);
      second = WSQL_FindEntry(row, names[type][1]);
      if (first < 0 || second < 0) {
        static const char* const errors[3] = {"Error: Can't find TEMPLATE or STATE", "Error: Can't find NODE or NAME",
                                              "Error: Can't find NODE or NODETYPE"};
        WGX_TRACE(TRC_ERROR, "%s", errors[type]);
        break;
      }
    }
    int firstLength = 0, secondLength = 0;
    const char* a = Data(row, first, &firstLength);
    const char* b = Data(row, second, &secondLength);
    if (type == Type::RESULTS_TEMPLATES) {
      add(new SitTemplate(a, firstLength, b, secondLength));
    } else if (type == Type::RESULTS_MANAGED_OBJECTS) {
      // Drops objects whose NODE starts with a blank or tab; an empty NODE is kept.
      if (secondLength > 0 && (b[0] == ' ' || b[0] == '\t')) continue;
      add(new ManagedObj(a, firstLength, b, secondLength));
    } else {
      // The length is tested first because Data can leave the pointer null.
      char kind = secondLength > 0 ? b[0] : ' ';
      if (kind == 'M' || kind == ' ') {
        char name[33];
        WSQL_CacheText(name, 32, a, firstLength);
        bool duplicate = false;
        if (list != nullptr) {
          LinkedListIter walk(list);
          while (auto* node = static_cast<Node*>(walk.Next())) {
            if (std::strcmp(node->getName(), name) == 0) {
              duplicate = true;
              break;
            }
          }
        }
        if (duplicate) {
          WGX_TRACE(TRC_DETAIL, "Duplicate node name skipped \"%s\"", name);
        } else {
          add(new Node(name));
        }
        continue;
      }
      // A V row gives its name to the caller's buffer and ends the reading, as does any other
      // unlisted kind: with M, M, V, M the last row is never fetched. Without a V row the buffer
      // stays untouched.
      if (kind == 'V' && buffer != nullptr && size > 0) WSQL_CacheText(buffer, static_cast<size_t>(size), a, firstLength);
      break;
    }
  }
  (void)select->close();  // the rows are read
  return list;
}
