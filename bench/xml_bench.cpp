// Parsing speed of the XML document model against a bare expat parse of the same bytes
// that only counts elements, and the memory a parsed document holds per byte of its text.
// The documents are SOAP answers of a QW_Get: an envelope and a body around a TABLE whose
// ROW elements hold a few columns each.
#include <malloc.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "foundation/xmlxp.h"

namespace {

// The two document sizes every part is measured at.
constexpr int64_t kSmallText = int64_t{10} * 1024;
constexpr int64_t kLargeText = int64_t{1024} * 1024;

// A SOAP-like answer of at least `bytes` bytes.
std::string soapAnswer(size_t bytes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "<SOAP-ENV:Body>\n<QW_GetResponse>\n<TABLE name=\"Q7SRV.INODESTS\">\n"
      "<OBJECT>ManagedSystem</OBJECT>\n<DATA>\n";
  const std::string tail = "</DATA>\n</TABLE>\n</QW_GetResponse>\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
  for (unsigned row = 0; text.size() + tail.size() < bytes; ++row) {
    std::string n = std::to_string(row);
    text += "<ROW>\n<NODE>host" + n +
            ":AG</NODE>\n<Q7ONLINE>Y</Q7ONLINE>\n"
            "<PRODUCT>AG</PRODUCT>\n<VERSION>01.02.0" +
            std::to_string(row % 10) + "</VERSION>\n<LSTDATE>1261222101500000</LSTDATE>\n<HOSTADDR>tcp:10.0.0." +
            std::to_string(row % 250) + "[1920]</HOSTADDR>\n</ROW>\n";
  }
  return text + tail;
}

// The gateway's answer of the benchmark table (bench/hub_lib.sh): rows of five texts of 12
// to 20 characters.
std::string tableAnswer(size_t bytes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
      "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body><SOAP-CHK:Success "
      "xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\"><TABLE name=\"BENCH.T\">\n"
      "<OBJECT>Bench_T</OBJECT>\n<DATA>\n";
  const std::string tail = "</DATA>\n</TABLE>\n</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  for (unsigned row = 0; text.size() + tail.size() < bytes; ++row) {
    text += "<ROW>\n";
    for (char column = 'A'; column <= 'E'; ++column) {
      std::string value = "v" + std::to_string(row * 5 + static_cast<unsigned>(column - 'A'));
      value.resize(12 + (row + static_cast<unsigned>(column)) % 9, 'x');
      text += std::string("<") + column + ">" + value + "</" + column + ">\n";
    }
    text += "</ROW>\n";
  }
  return text + tail;
}

// An answer with numeric columns (`dt="number"` on each of their values) beside short
// texts: rows of eight columns of one to eight characters.
std::string numberAnswer(size_t bytes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"> <SOAP-ENV:Body>"
      "<TABLE name=\"BENCH.N\">\n<OBJECT>Bench_N</OBJECT>\n<DATA>\n";
  const std::string tail = "</DATA>\n</TABLE>\n</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  for (unsigned row = 0; text.size() + tail.size() < bytes; ++row) {
    std::string n = std::to_string(row);
    text += "<ROW>\n<ID dt=\"number\">";
    text += n;
    text += "</ID>\n<NAME>n";
    text += n;
    text += "</NAME>\n<STATE>Y</STATE>\n<COUNT dt=\"number\">";
    text += std::to_string(row % 100);
    text += "</COUNT>\n<KIND>AG</KIND>\n<SIZE dt=\"number\">";
    text += std::to_string(row * 7 % 9000);
    text += "</SIZE>\n<OWNER>sys</OWNER>\n<FLAG>N</FLAG>\n</ROW>\n";
  }
  return text + tail;
}

// The answer of one row, as an `editsystemlist` statement or a routed request gets it.
std::string oneRowAnswer() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body><SOAP-CHK:Success "
         "xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\"><TABLE "
         "name=\"Q7SRV.TNODELST\">\n"
         "<OBJECT>Managed_System_List</OBJECT>\n<DATA>\n<ROW>\n<NODE>Primary:win1:NT</NODE>\n<NODETYPE>V</NODETYPE>\n"
         "<NODELIST>*NT_SYSTEM</NODELIST>\n<Used_MB dt=\"number\">8200</Used_MB>\n</ROW>\n"
         "</DATA>\n</TABLE>\n</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

const std::string& document(int64_t bytes) {
  static const std::string small = soapAnswer(kSmallText);
  static const std::string large = soapAnswer(kLargeText);
  return bytes <= kSmallText ? small : large;
}

void XMLCALL countElement(void* count, const XML_Char*, const XML_Char**) { ++*static_cast<uint64_t*>(count); }

void BM_BareExpat(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  uint64_t elements = 0;
  for ([[maybe_unused]] auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    uint64_t count = 0;
    XML_SetUserData(parser, &count);
    XML_SetStartElementHandler(parser, countElement);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError("bare parse failed");
    }
    XML_ParserFree(parser);
    elements = count;
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["elements"] = static_cast<double>(elements);
}

void BM_DocumentModel(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  uint64_t elements = 0;
  for ([[maybe_unused]] auto _ : state) {
    WGX_XML doc;
    if (doc.parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) {
      state.SkipWithError("model parse failed");
    }
    elements = doc.getElementCount();
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["elements"] = static_cast<double>(elements);
}

// Heap bytes in use (arenas and mapped chunks).
double HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// What a parsed document holds while it lives, per byte of its text:
// "memory_per_text_byte", all of it: the document object, the heap it took (heap blocks,
// grown texts, its lists) and the blocks it mapped from the system. The heap part is what
// the heap grew by, but never less than the document object and the store's heap part
// (the thread's kept expat parser may give heap back while it is reset for the parse).
// The parts: "heap_per_text_byte" (that heap growth) and "store_per_text_byte" (what the
// document counts against its bound: its blocks, mapped or from the heap, and grown texts).
// Arguments: the document's size; 1 takes the table answer's form, 2 the numeric one's,
// 3 the one-row answer (whatever the size).
void BM_DocumentModelMemory(benchmark::State& state) {
  static const std::string forms[2][2] = {{tableAnswer(kSmallText), tableAnswer(kLargeText)},
                                          {numberAnswer(kSmallText), numberAnswer(kLargeText)}};
  static const std::string oneRow = oneRowAnswer();
  bool small = state.range(0) <= kSmallText;
  const std::string& text = state.range(1) == 0   ? document(state.range(0))
                            : state.range(1) == 3 ? oneRow
                                                  : forms[state.range(1) - 1][small ? 0 : 1];
  double heap = 0;
  double store = 0;
  double all = 0;
  for ([[maybe_unused]] auto _ : state) {
    double before = HeapInUse();
    auto* doc = new WGX_XML;
    if (doc->parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) {
      state.SkipWithError("model parse failed");
    }
    double heapBytes = HeapInUse() - before;
    double mapped = static_cast<double>(doc->getMappedStorageBytes());
    double heapAtLeast = static_cast<double>(sizeof(WGX_XML) + doc->getStorageBytes()) - mapped;
    double bytes = static_cast<double>(text.size());
    heap = heapBytes / bytes;
    store = static_cast<double>(doc->getStorageBytes()) / bytes;
    all = ((heapBytes > heapAtLeast ? heapBytes : heapAtLeast) + mapped) / bytes;
    delete doc;
  }
  state.counters["heap_per_text_byte"] = heap;
  state.counters["store_per_text_byte"] = store;
  state.counters["memory_per_text_byte"] = all;
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_BareExpat)->Arg(kSmallText)->Arg(kLargeText);
BENCHMARK(BM_DocumentModel)->Arg(kSmallText)->Arg(kLargeText);
BENCHMARK(BM_DocumentModelMemory)
    ->Args({kSmallText, 0})
    ->Args({kLargeText, 0})
    ->Args({kSmallText, 1})
    ->Args({kLargeText, 1})
    ->Args({kSmallText, 2})
    ->Args({kLargeText, 2})
    ->Args({0, 3});

BENCHMARK_MAIN();
