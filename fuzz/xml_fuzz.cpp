// libFuzzer target for the XML document model: parse any bytes, then run the queries,
// arrays, walks, copies and writes that request handling runs on a parsed document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xmlxp.h"

namespace {

// Names the seed documents use, so that queries find something.
const char* const kNames[] = {"Envelope", "Body",   "QW_Get",   "request", "ROW",  "TABLE",
                              "sql",      "userid", "password", "HUB",     "User", "a"};

// Every call of the model on a document; what they return does not matter here, only that
// none of them misbehaves on the input.
void exercise(WGX_XML& doc) {
  const char* text = nullptr;
  uint32_t length = 0;
  const char* tag = nullptr;
  for (const char* name : kNames) {
    (void)doc.getElementValue(name, &text, &length, &tag, WGX_XML::WGX_ANY_PARENT);
    if (doc.testElement(name) == 0) {
      (void)doc.getAttributeList();
      const char* attrName = nullptr;
      while (doc.getNextAttribute(&attrName, &text) == 0) {
      }
      (void)doc.getNodeValue(&text, &length);
      (void)doc.testElementImmediate(name);
    }
    uint32_t count = 0;
    if (doc.getArray(name, &count) == 0) {
      while (doc.nextNode() == 0) (void)doc.getNodeTagname(&tag);
    }
    (void)doc.getArrayImmediate(name, &count, doc.getRoot());
  }
  doc.resetCurrentNode();
  if (doc.getFirstChild() != nullptr && doc.getFirstChild() != nullptr) {
    while (doc.getNextChild() != nullptr) {
    }
  }
  doc.resetCurrentNode();
  WGX_XML* fragment = doc.createChildFragment();
  if (fragment != nullptr) {
    (void)fragment->extractDocumentXML(&text, &length);
    (void)fragment->extractChildNodeXML(&text, &length);
  }
  (void)doc.extractDocumentXML(&text, &length);
  while (doc.getChild() == 0) {
  }
  while (doc.getParent() == 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  WGX_XML doc;
  int rc = doc.parseMessage(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  if (rc == 0) {
    // A parsed document written out parses again into the same text: values are escaped.
    const char* text = nullptr;
    uint32_t length = 0;
    if (doc.extractDocumentXML(&text, &length) == 0) {
      std::string first(text, length);
      WGX_XML again;
      if (again.parseMessage(first.data(), static_cast<uint32_t>(first.size())) != 0 ||
          again.extractDocumentXML(&text, &length) != 0 || first != std::string(text, length)) {
        __builtin_trap();
      }
    }
  }
  exercise(doc);  // a failed parse leaves a partial tree, which must be as safe to use
  return 0;
}
