// The events form of a request's rows: one Situation element per situation event whose
// situation has cached templates with managed objects on the event's origin node. Every
// attribute value is escaped.
//
// Values of any length are copied into strings sized to them.
#include <cstring>
#include <string>

#include "hub/cache.h"
#include "hub/hub.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/hub_caches.h"
#include "requests/req_row_writer.h"
#include "requests/req_descriptor.h"

// Joins fetched event rows with the hub's cached templates: the row supplies the Situation
// attributes, the cache supplies the MO children. Output goes out as it is produced, so each
// opening tag has to be matched by the same condition that closes it.
WGX_TRACE_UNIT("req_events");

namespace {

enum { SITNAME, ORIGINNODE, NODE, ATOMIZE, LCLTMSTMP, GBLTMSTMP, DELTASTAT, COLUMNS };
const char* const kNames[COLUMNS] = {"SITNAME", "ORIGINNODE", "NODE", "ATOMIZE", "LCLTMSTMP", "GBLTMSTMP", "DELTASTAT"};

// An index of -1 marks a column the select did not return; it reads as an empty text.
std::string Value(SqlDescriptor* row, int index) {
  return index < 0 ? std::string() : WSQL_EntryText(SqlDescriptorEntry(row, index));
}

}  // namespace

int WSQL_RowWriter::buildEventsXML(DS_SQLSelect* select) {
  WGX_TRACE_ENTRY;
  if (select == nullptr) return 0;
  int rows = 0;
  int index[COLUMNS];
  for (int& i : index) i = -1;
  while (select->fetch() == 0) {
    SqlDescriptor* row = select->getOutputSQLDA();
    // Positions are looked up once, on the first row, and reused for the rest. The row is counted
    // before any filtering, so DATA is opened even if no event qualifies, while an empty select
    // writes nothing.
    if (rows++ == 0) {
      out("<DATA>\n");
      for (int c = 0; c < COLUMNS; ++c) index[c] = WSQL_FindEntry(row, kNames[c]);
    }
    std::string delta = Value(row, index[DELTASTAT]);
    // Rows whose DELTASTAT starts with N are skipped; an empty one is kept.
    if (!delta.empty() && delta[0] == 'N') continue;
    std::string sit = Value(row, index[SITNAME]);
    std::string origin = Value(row, index[ORIGINNODE]);
    // Lives until the end of this row's pass, so it spans the whole walk over the cached lists and
    // is released before the next fetch.
    WSQL_CacheGuard cache(hub_);
    LinkedList* templates = WSQL_HubCaches(hub_).getCachedTempsForSit(sit.c_str());
    if (templates == nullptr) continue;
    bool started = false;
    LinkedListIter walkTemplates(templates);
    while (auto* temp = static_cast<SitTemplate*>(walkTemplates.Next())) {
      if (temp->getMOList() == nullptr) continue;
      LinkedListIter walkObjects(temp->getMOList());
      while (auto* object = static_cast<ManagedObj*>(walkObjects.Next())) {
        bool matches = false;
        if (object->getMSList() != nullptr) {
          LinkedListIter walkNodes(object->getMSList());
          while (auto* node = static_cast<Node*>(walkNodes.Next())) {
            if (origin == node->getName()) {
              matches = true;
              break;
            }
          }
        }
        if (!matches) continue;
        // The element is opened at the first match, so an event without one leaves no empty
        // Situation. Two matches under one template and one under another give a single Situation
        // with three MO elements.
        if (!started) {
          started = true;
          out("<Situation name='");
          outText(sit.c_str());
          out("' atom='");
          outTextUTF8(Value(row, index[ATOMIZE]).c_str());
          out("' gbltime='");
          outText(Value(row, index[GBLTMSTMP]).c_str());
          out("' lcltime='");
          outText(Value(row, index[LCLTMSTMP]).c_str());
          out("' origin='");
          outText(origin.c_str());
          out("' node='");
          outText(Value(row, index[NODE]).c_str());
          out("' deltastat='");
          outText(delta.substr(0, 1).c_str());
          out("'>");
        }
        out("<MO name='");
        outText(object->getName());
        out("' state='");
        outText(temp->getState());
        out("' />");
      }
    }
    if (started) out("</Situation>");
    if (answerStatus() != 0) break;  // the answer cannot be whole: read no further
  }
  // Reached after an early break too, so the select is closed and DATA is ended on that path as
  // well.
  select->close();
  if (rows > 0) out("</DATA>");
  return answerStatus();
}
