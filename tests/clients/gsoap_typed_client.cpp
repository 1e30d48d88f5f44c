// Reads typed values through a gSOAP client generated (wsdl2h, soapcpp2) from the typed
// description of DEMO.PROCESS (...?wsdl&table=DEMO.PROCESS); the test generates the code
// and compiles this file with it. Arguments: the service address (.../soap/), user,
// password, a tag that keeps this client's rows apart. Prints one line per answer (see
// README.md in this folder).
#include <cstdio>
#include <string>
#include <vector>

#include "QWBinding.nsmap"
#include "soapQWBindingProxy.h"

namespace {

const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC";

// The rows of the answer's tables, those of the XML frames of a meta method's output too.
void AddRows(const std::vector<ns2__Table*>& tables, std::vector<ns2__Row*>* rows) {
  for (ns2__Table* table : tables) {
    if (table != nullptr && table->DATA != nullptr) rows->insert(rows->end(), table->DATA->ROW.begin(), table->DATA->ROW.end());
  }
}

std::vector<ns2__Row*> Rows(const _ns3__Success& answer, std::vector<std::string>* frames = nullptr) {
  std::vector<ns2__Row*> rows;
  AddRows(answer.ns2__TABLE, &rows);
  for (const __ns3__union_Success& piece : answer.__union_Success) {
    if (piece.__union_Success == SOAP_UNION__ns3__union_Success_ns2__TABLE) {
      AddRows({piece.union_Success.ns2__TABLE}, &rows);
    } else if (piece.__union_Success == SOAP_UNION__ns3__union_Success_ns2__XML) {
      _ns2__XML* frame = piece.union_Success.ns2__XML;
      AddRows(frame->TABLE, &rows);
      if (frames != nullptr && frame->ID != nullptr) frames->push_back(*frame->ID);
    }
  }
  return rows;
}

int Fail(QWBindingProxy& proxy, const char* call) {
  std::fprintf(stdout, "FAILED %s\n", call);
  proxy.soap_stream_fault(std::cout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string address = argv[1];
  std::string user = argv[2];
  std::string password = argv[3];
  std::string tag = argv[4];
  QWBindingProxy proxy(SOAP_C_UTFSTRING);  // std::string holds UTF-8 as it is
  proxy.soap_endpoint = address.c_str();

  _ns1__QW_USCOREGet get;
  std::string table = "DEMO.PROCESS";
  std::string target = "Primary:web1:LZ";
  get.userid = &user;
  get.password = &password;
  get.table = &table;
  get.target = &target;
  _ns3__Success answer;
  if (proxy.QW_USCOREGet(&get, answer) != SOAP_OK) return Fail(proxy, "QW_Get");
  for (ns2__Row* row : Rows(answer)) {
    // LONG64 and the decimal's text: the id adds up only as a number.
    bool typed = row->Process_USCOREID != nullptr && row->CPU_USCOREPercent != nullptr && row->Process_USCOREName;
    if (!typed) {
      std::printf("PROC UNTYPED\n");
      continue;
    }
    std::printf("PROC %s %lld %s\n", row->Process_USCOREName->c_str(), static_cast<long long>(*row->Process_USCOREID + 1),
                row->CPU_USCOREPercent->c_str());
  }

  _ns1__QW_USCORESQL sql;
  std::string statement = "INSERT INTO DEMO.PROCESS (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES (\"" +
                          tag + "_node\", 7, \"" + kText + " " + tag + "\", \"u\", 150, 10, \"1261222080000000\")";
  sql.userid = &user;
  sql.password = &password;
  sql.table = &table;
  sql.sql = &statement;
  _ns3__Success inserted;
  if (proxy.QW_USCORESQL(&sql, inserted) != SOAP_OK) return Fail(proxy, "QW_SQL");
  for (ns2__Table* t : inserted.ns2__TABLE) std::printf("SQL %s\n", t->name != nullptr ? t->name->c_str() : "");

  _ns1__QW_USCOREGet read;
  read.userid = &user;
  read.password = &password;
  read.table = &table;
  read.column = {"NAME", "CPUPCT"};
  read.filter = {"ORIGINNODE;EQ;" + tag + "_node"};
  _ns3__Success back;
  if (proxy.QW_USCOREGet(&read, back) != SOAP_OK) return Fail(proxy, "QW_Get");
  for (ns2__Row* row : Rows(back)) {
    if (row->Process_USCOREName != nullptr && row->CPU_USCOREPercent != nullptr) {
      std::printf("READ %s %s\n", row->Process_USCOREName->c_str(), row->CPU_USCOREPercent->c_str());
    }
  }

  _ns1__QW_USCOREExport exporting;
  std::string filename = tag + ".xml";
  std::string id = "p";
  _ns1__QW_USCOREGet sub;
  sub.table = &table;
  sub.target = &target;
  sub.column = {"PID", "CPUPCT"};
  ns1__MetaRequest request;
  request.id = &id;
  request.__union_MetaRequest = SOAP_UNION__ns1__union_MetaRequest_QW_USCOREGet;
  request.union_MetaRequest.QW_USCOREGet = &sub;
  exporting.userid = &user;
  exporting.password = &password;
  exporting.filename = &filename;
  exporting.request = {&request};
  _ns3__Success exported;
  if (proxy.QW_USCOREExport(&exporting, exported) != SOAP_OK) return Fail(proxy, "QW_Export");
  std::vector<std::string> frames;
  long long sum = 0;
  for (ns2__Row* row : Rows(exported, &frames)) sum += row->Process_USCOREID != nullptr ? *row->Process_USCOREID : 0;
  std::printf("EXPORT");
  for (const std::string& frame : frames) std::printf(" %s", frame.c_str());
  std::printf(" %lld\n", sum);
  proxy.destroy();
  return 0;
}
