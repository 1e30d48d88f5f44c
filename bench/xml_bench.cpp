// Parsing speed of the XML document model against a bare expat parse of the same bytes
// that only counts elements. The documents are SOAP answers of a QW_Get: an envelope and
// a body around a TABLE whose ROW elements hold a few columns each.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "foundation/xmlxp.h"

namespace {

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
    text += "<ROW>\n<NODE>host" + n + ":AG</NODE>\n<Q7ONLINE>Y</Q7ONLINE>\n"
            "<PRODUCT>AG</PRODUCT>\n<VERSION>01.02.0" + std::to_string(row % 10) +
            "</VERSION>\n<LSTDATE>1261222101500000</LSTDATE>\n<HOSTADDR>tcp:10.0.0." +
            std::to_string(row % 250) + "[1920]</HOSTADDR>\n</ROW>\n";
  }
  return text + tail;
}

const std::string& document(int64_t bytes) {
  static const std::string small = soapAnswer(10 * 1024);
  static const std::string large = soapAnswer(1024 * 1024);
  return bytes <= 10 * 1024 ? small : large;
}

void XMLCALL countElement(void* count, const XML_Char*, const XML_Char**) {
  ++*static_cast<uint64_t*>(count);
}

void BM_BareExpat(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  uint64_t elements = 0;
  for (auto _ : state) {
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
  for (auto _ : state) {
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

}  // namespace

BENCHMARK(BM_BareExpat)->Arg(10 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_DocumentModel)->Arg(10 * 1024)->Arg(1024 * 1024);

BENCHMARK_MAIN();
