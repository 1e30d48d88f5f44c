// The columns a request lists for its result columns: the catalog table's own for a
// statement built here, and columns of the request itself for a client's own statement
// (pre-built SQL), whose aliases and expressions never become part of the shared catalog.
#include <memory>
#include <string>

#include "catalog/catalog.h"
#include "platform/trace.h"
#include "requests/req_row_writer.h"

WGX_TRACE_UNIT("req_columns");

bool WSQL_RowWriter::openResultColumns() const {
  return clientStatement_ || (table_ != nullptr && table_->dynamicAdd());
}

void WSQL_RowWriter::dropResultColumns() {
  // The row tags point at the columns: they go first.
  rowColumns_.clear();
  rowList_ = nullptr;
  resultColumns_.clear();
}

WSQL_Column* WSQL_RowWriter::resultColumn(const std::string& name, int32_t type) {
  WGX_TRACE_ENTRY;
  WSQL_Column* column = table_ != nullptr ? table_->GetColumn(name.c_str()) : nullptr;
  if (!clientStatement_) {
    if (column != nullptr) {
      column->SetType(type);
      return column;
    }
    if (table_ == nullptr || !table_->dynamicAdd()) {
      WGX_TRACE(TRC_DETAIL, "Unable to find attr: %s", name.c_str());
      return &_unknownColumn;
    }
    // A run-time table learns its columns from the statements built for it, which name
    // only identifiers the data server accepted.
    auto* made = new WSQL_Column(name.c_str(), name.c_str(), false);
    made->SetType(type);
    if (table_->AppendColumn(made) != 0) {
      delete made;
      return &_unknownColumn;
    }
    WGX_TRACE(TRC_DETAIL, "Dynamically added column %s to table %s : type %d", name.c_str(), table_->TableName(),
              static_cast<int>(type));
    return made;
  }
  // The client's own statement: the catalog is read, never changed.
  if (column != nullptr && column->GetType() == type) return column;
  std::unique_ptr<WSQL_Column> own(column != nullptr ? new WSQL_Column(*column)
                                                     : new WSQL_Column(name.c_str(), name.c_str(), false));
  own->SetType(type);
  WGX_TRACE(TRC_DETAIL, "Result column %s of the request's own statement : type %d", name.c_str(),
            static_cast<int>(type));
  resultColumns_.push_back(std::move(own));
  return resultColumns_.back().get();
}
