// SOAP client over libcurl: one easy handle per session, so that libcurl keeps the
// connection alive between the calls of a batch.
#include "platform/soapclient.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/trace.h"

// Sends SOAP envelopes by HTTP POST and collects the answers within limits of time and size. A
// SoapClient holds its libcurl handle from constructor to destructor; addHeader gathers lines for
// the posts that follow, and post sets the options, runs the transfer on the calling thread and
// turns its outcome into a SOAP_ code, with a text in error_ on failure. The callbacks run inside
// that transfer and can end it early. The calls share handle and error_, so two threads must not
// use one object at once.
WGX_TRACE_UNIT("soapclient");

namespace {

// Shared by all sessions, so that libcurl's global setup runs once, before the first handle is
// made.
std::once_flag gCurlInit;

// Body collector with the session's size limit.
struct Sink {
  std::string* text;
  size_t limit;
  // Lets post tell an answer over the limit from other write errors.
  bool overflow;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // The limit itself is allowed: with 900 bytes held and a limit of 1000, a piece of 100 is taken
  // and one of 101 refused whole.
  if (sink->text->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  sink->text->append(data, n);
  return n;
}

// Progress notices: a nonzero answer makes libcurl end the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const SoapClientLimits* limits = static_cast<const SoapClientLimits*>(user);
  return limits->abort != nullptr && limits->abort(limits->abortData) ? 1 : 0;
}

}  // namespace

SoapClient::SoapClient(const SoapClientLimits& limits) : limits_(limits) {
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_ = curl_easy_init();
}

SoapClient::~SoapClient() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

bool SoapClient::addHeader(const std::string& line) {
  // A line break inside the text would let one line add further headers to the request.
  if (line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos) return false;
  headers_.push_back(line);
  return true;
}

int SoapClient::post(const std::string& url, const std::string& envelope, std::string* response,
                     long* status) {
  WGX_TRACE_ENTRY;
  response->clear();
  *status = 0;
  error_.clear();
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) {
    error_ = "no storage for the HTTP session";
    return SOAP_TRANSPORT;
  }
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) {
    error_ = "the hub address must begin with http:// or https://";
    return SOAP_BAD_URL;
  }
  Sink sink{response, limits_.maxResponseBytes, false};
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, "SOAPAction: \"\"");
  // A header without a value keeps libcurl from sending its own Expect and waiting for a 100
  // answer before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  for (const std::string& line : headers_) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy this data, so `envelope` must stay unchanged until curl_easy_perform
  // returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, limits_.abort != nullptr ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &limits_);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (!limits_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits_.caFile.c_str());
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(curl);
  // The handle outlives this call, so it must let go of the local buffer, and of the header list
  // before that is freed.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  int rc = SOAP_OK;
  // Tested first, because the write error in `code` would otherwise be reported as SOAP_TRANSPORT.
  if (sink.overflow) {
    error_ = "the answer is larger than the limit of " + std::to_string(limits_.maxResponseBytes) +
             " bytes";
    rc = SOAP_TOO_LARGE;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    error_ = "the call was given up";
    rc = SOAP_TRANSPORT;
  } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    error_ = curl_easy_strerror(code);
    rc = SOAP_BAD_URL;
  } else if (code != CURLE_OK) {
    // The library's detail says which host, port or certificate failed.
    error_ = curl_easy_strerror(code);
    if (detail[0] != '\0') error_ += std::string(" (") + detail + ")";
    rc = SOAP_TRANSPORT;
  } else {
    // Any HTTP status ends as SOAP_OK, a 500 or a redirect included, so the caller must look at
    // *status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  }
  if (rc != SOAP_OK) {
    // Drops what had arrived, so that a partial answer is not taken for a whole one.
    response->clear();
    WGX_TRACE(TRC_ERROR, "POST to %s failed: %s", url.c_str(), error_.c_str());
  } else {
    WGX_TRACE(TRC_STATE, "POST to %s: HTTP %ld, %zu bytes", url.c_str(), *status, response->size());
  }
  return rc;
}

// `body` goes in unescaped, so it must already be well-formed XML in UTF-8.
std::string SoapEnvelope(const std::string& body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body>";
  out += body;
  out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}
