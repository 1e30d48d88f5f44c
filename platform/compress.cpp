// Content coding of answers: the Accept-Encoding reading and the streaming zlib coder
// of an answer's body (see compress.h).
#include "platform/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "platform/base.h"
#include "platform/http_internal.h"
#include "platform/status.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("compress");

struct HttpAnswerCoder {
  HttpCoding coding = HTTP_CODING_IDENTITY;
  size_t threshold = 0;   // uncoded bytes from which the body is coded
  int level = 0;          // zlib level
  size_t plain = 0;       // uncoded bytes written so far
  bool started = false;   // the zlib stream is open: every write is coded
  z_stream stream{};
  // Small writes (a row's elements come one by one) are gathered before zlib sees them:
  // one deflate call per write would cost more than the coding itself.
  static constexpr size_t kStage = 32768;
  std::unique_ptr<char[]> stage;
  size_t staged = 0;
  ~HttpAnswerCoder() {
    if (started) deflateEnd(&stream);
  }
};

void HttpAnswerCoderFree::operator()(HttpAnswerCoder* coder) const { delete coder; }

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A qvalue ("0", "0.5", "1.000", ...) in thousandths, -1 when the text is none.
int ParseQuality(const char* text, size_t length) {
  if (length == 0 || (text[0] != '0' && text[0] != '1')) return -1;
  if (length == 1) return text[0] == '1' ? 1000 : 0;
  if (text[1] != '.' || length > 5) return -1;
  int value = text[0] == '1' ? 1000 : 0;
  int scale = 100;
  for (size_t i = 2; i < length; ++i, scale /= 10) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value += (text[i] - '0') * scale;
  }
  return value > 1000 ? -1 : value;
}

bool NameIs(const char* name, size_t length, const char* known) {
  return strlen(known) == length && strncasecmp(name, known, length) == 0;
}

// Keeps the lowest quality a coding was given: a client that refuses it once is believed.
void Note(int* quality, int value) {
  if (*quality < 0 || value < *quality) *quality = value;
}

struct CodingSettings {
  size_t threshold;
  int level;
};

// Read once: the settings are the process's, as the daemon's are.
const CodingSettings& Settings() {
  static const CodingSettings settings = [] {
    long minimum = BaseGetEnvNumber("WGX_GZIP_MIN_BYTES", 1024);
    long level = BaseGetEnvNumber("WGX_GZIP_LEVEL", 1);
    return CodingSettings{static_cast<size_t>(std::max(minimum, 0L)), static_cast<int>(std::clamp(level, 0L, 9L))};
  }();
  return settings;
}

bool TextMedia(uint32_t media) {
  return media == HTTP_MEDIA_TEXT || media == HTTP_MEDIA_HTML || media == HTTP_MEDIA_CSS || media == HTTP_MEDIA_XML ||
         media == HTTP_MEDIA_JSON || media == HTTP_MEDIA_CSV;
}

// Room for at least `spare` more bytes after the body written so far. 0 or 7.
int Reserve(HttpRequest* r, size_t spare) {
  if (r->outCapacity - r->outLength >= spare) return WSQL_ST_OK;
  size_t capacity = std::max(r->outCapacity + r->outCapacity / 2, r->outLength + std::max(spare, static_cast<size_t>(16384)));
  char* grown = static_cast<char*>(realloc(r->out, capacity));
  if (grown == nullptr) return WSQL_ST_NO_STORAGE;
  r->out = grown;
  r->outCapacity = capacity;
  return WSQL_ST_OK;
}

// Runs the stream over `length` input bytes with `flush`, the output appended to the body.
int Deflate(HttpRequest* r, const void* data, size_t length, int flush) {
  z_stream& z = r->coder->stream;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  size_t left = length;
  for (;;) {
    uInt chunk = static_cast<uInt>(std::min(left, static_cast<size_t>(1) << 30));
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = chunk;
    bool last = chunk == left;
    int mode = last ? flush : Z_NO_FLUSH;
    int rc;
    do {
      if (Reserve(r, 1024) != WSQL_ST_OK) return WSQL_ST_NO_STORAGE;
      size_t room = std::min(r->outCapacity - r->outLength, static_cast<size_t>(UINT_MAX));
      z.next_out = reinterpret_cast<unsigned char*>(r->out + r->outLength);
      z.avail_out = static_cast<uInt>(room);
      rc = deflate(&z, mode);
      r->outLength += room - z.avail_out;
      if (rc == Z_STREAM_ERROR) return WSQL_ST_FAULT;
    } while (z.avail_in > 0 || z.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
    in += chunk;
    left -= chunk;
    if (last) return WSQL_ST_OK;
  }
}

// Bodies taken over from this size on are coded in their own storage (CodeInPlace); smaller
// ones are coded into the answer's storage and freed at once.
constexpr size_t kInPlace = 1 << 20;
constexpr size_t kChunk = 65536;  // input per deflate call of CodeInPlace

// The answer's storage without its unused end (a shrinking realloc keeps the block where it
// is and gives the end back), before it is put aside or waits for its client.
void Trim(HttpRequest* r) {
  if (r->outCapacity <= r->outLength + 4096 || r->outLength == 0) return;
  char* trimmed = static_cast<char*>(realloc(r->out, r->outLength));
  if (trimmed == nullptr) return;
  r->out = trimmed;
  r->outCapacity = r->outLength;
}

// The gathered small writes go to zlib.
int FlushStage(HttpRequest* r) {
  HttpAnswerCoder& coder = *r->coder;
  int rc = Deflate(r, coder.stage.get(), coder.staged, Z_NO_FLUSH);
  coder.staged = 0;
  return rc;
}

// Codes a body taken over (C heap, freed in every case) in its own storage: the coded bytes
// are written over the uncoded ones zlib has already read, so a large answer handed over
// whole is coded without a second buffer of its size. The stage buffer takes each call's
// output first; output that would overtake what zlib has read waits in `ahead`. The body
// then follows what was coded before it, and later writes are coded after it.
int CodeInPlace(HttpRequest* r, char* data, size_t length) {
  HttpAnswerCoder& coder = *r->coder;
  int rc = FlushStage(r);
  if (rc == WSQL_ST_OK && r->outLength > 0) {
    Trim(r);
    try {
      r->outParts.emplace_back(r->out, r->outLength);
      r->out = nullptr;
    } catch (const std::bad_alloc&) {
      rc = WSQL_ST_NO_STORAGE;
    }
  }
  if (rc != WSQL_ST_OK) {
    free(data);
    return rc;
  }
  free(r->out);
  r->out = nullptr;
  r->outLength = r->outCapacity = 0;
  z_stream& z = coder.stream;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
  unsigned char* buffer = reinterpret_cast<unsigned char*>(coder.stage.get());
  std::string ahead;
  size_t written = 0;  // coded bytes at the front of data
  try {
    for (size_t read = 0; read < length;) {
      size_t chunk = std::min(length - read, kChunk);
      z.next_in = bytes + read;
      z.avail_in = static_cast<uInt>(chunk);
      do {
        z.next_out = buffer;
        z.avail_out = static_cast<uInt>(HttpAnswerCoder::kStage);
        if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) {
          free(data);
          return WSQL_ST_FAULT;
        }
        ahead.append(reinterpret_cast<char*>(buffer), HttpAnswerCoder::kStage - z.avail_out);
        size_t consumed = static_cast<size_t>(z.next_in - bytes);
        size_t n = std::min(consumed - written, ahead.size());
        memcpy(data + written, ahead.data(), n);  // NOLINT(bugprone-not-null-terminated-result): coded bytes, no text
        written += n;
        ahead.erase(0, n);
      } while (z.avail_in > 0 || z.avail_out == 0);
      read += chunk;
    }
  } catch (const std::bad_alloc&) {
    free(data);
    return WSQL_ST_NO_STORAGE;
  }
  // All read: what waits fits behind the coded bytes unless the coding grew the body. The
  // storage keeps its size (the rest of the answer is coded into it; Finish trims it): a
  // smaller block now could make the end of the answer move it.
  size_t total = written + ahead.size();
  if (total > length) {
    char* grown = static_cast<char*>(realloc(data, total));
    if (grown == nullptr) {
      free(data);
      return WSQL_ST_NO_STORAGE;
    }
    data = grown;
  }
  memcpy(data + written, ahead.data(), ahead.size());  // NOLINT(bugprone-not-null-terminated-result): coded bytes
  r->out = data;
  r->outLength = total;
  r->outCapacity = std::max(total, length);
  return WSQL_ST_OK;
}

}  // namespace

HttpCoding HttpAcceptedCoding(const char* value) {
  if (value == nullptr) return HTTP_CODING_IDENTITY;
  int gzip = -1, deflate = -1, any = -1;  // thousandths; -1 not named
  const char* p = value;
  while (*p != '\0') {
    while (IsBlank(*p) || *p == ',') ++p;
    if (*p == '\0') break;
    const char* name = p;
    while (*p != '\0' && *p != ',' && *p != ';' && !IsBlank(*p)) ++p;
    size_t nameLength = static_cast<size_t>(p - name);
    int quality = 1000;
    while (IsBlank(*p)) ++p;
    while (*p == ';') {
      ++p;
      while (IsBlank(*p)) ++p;
      const char* key = p;
      while (*p != '\0' && *p != '=' && *p != ',' && *p != ';' && !IsBlank(*p)) ++p;
      size_t keyLength = static_cast<size_t>(p - key);
      while (IsBlank(*p)) ++p;
      const char* text = p;
      size_t textLength = 0;
      if (*p == '=') {
        ++p;
        while (IsBlank(*p)) ++p;
        text = p;
        while (*p != '\0' && *p != ',' && *p != ';' && !IsBlank(*p)) ++p;
        textLength = static_cast<size_t>(p - text);
        while (IsBlank(*p)) ++p;
      }
      if (keyLength == 1 && (key[0] == 'q' || key[0] == 'Q')) {
        int parsed = ParseQuality(text, textLength);
        quality = parsed < 0 ? 0 : parsed;
      }
    }
    if (*p != '\0' && *p != ',') {  // something after the coding that is no parameter: refused
      quality = 0;
      while (*p != '\0' && *p != ',') ++p;
    }
    if (NameIs(name, nameLength, "gzip") || NameIs(name, nameLength, "x-gzip")) Note(&gzip, quality);
    else if (NameIs(name, nameLength, "deflate")) Note(&deflate, quality);
    else if (NameIs(name, nameLength, "*")) Note(&any, quality);
  }
  int g = gzip >= 0 ? gzip : (any >= 0 ? any : 0);
  int d = deflate >= 0 ? deflate : (any >= 0 ? any : 0);
  if (g == 0 && d == 0) return HTTP_CODING_IDENTITY;
  return g >= d ? HTTP_CODING_GZIP : HTTP_CODING_DEFLATE;
}

int HttpAnswerBegin(HttpRequest* r) {
  const CodingSettings& settings = Settings();
  if (r == nullptr || settings.level == 0 || r->method == "HEAD" || !TextMedia(r->media)) return WSQL_ST_OK;
  unsigned code = HttpStatusCode(r->status);
  if (code < 200 || code == 204 || code == 304) return WSQL_ST_OK;
  HttpCoding coding = HttpAcceptedCoding(HttpService::HeaderByName(r, "Accept-Encoding"));
  if (coding == HTTP_CODING_IDENTITY) return WSQL_ST_OK;
  HttpAnswerCoder* coder = new (std::nothrow) HttpAnswerCoder;
  if (coder == nullptr) return WSQL_ST_NO_STORAGE;
  coder->coding = coding;
  coder->threshold = settings.threshold;
  coder->level = settings.level;
  r->coder.reset(coder);
  return WSQL_ST_OK;
}

bool HttpAnswerCoding(const HttpRequest* r) { return r != nullptr && r->coder && r->coder->started; }

HttpCoding HttpAnswerCodingOf(const HttpRequest* r) {
  return HttpAnswerCoding(r) ? r->coder->coding : HTTP_CODING_IDENTITY;
}

int HttpAnswerPlain(HttpRequest* r, size_t length) {
  if (r == nullptr || !r->coder || r->coder->started) return WSQL_ST_OK;
  HttpAnswerCoder& coder = *r->coder;
  coder.plain += length;
  if (coder.plain < coder.threshold) return WSQL_ST_OK;
  int windowBits = coder.coding == HTTP_CODING_GZIP ? 15 + 16 : 15;
  int rc = deflateInit2(&coder.stream, coder.level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? WSQL_ST_NO_STORAGE : WSQL_ST_FAULT;
  coder.stage.reset(new (std::nothrow) char[HttpAnswerCoder::kStage]);
  if (!coder.stage) {
    deflateEnd(&coder.stream);
    return WSQL_ST_NO_STORAGE;
  }
  coder.started = true;
  // What was written so far becomes the stream's first input; the body starts again empty.
  std::vector<std::pair<char*, size_t>> pieces;
  pieces.swap(r->outParts);
  char* last = r->out;
  size_t lastLength = r->outLength;
  r->out = nullptr;
  r->outLength = r->outCapacity = 0;
  int status = WSQL_ST_OK;
  for (auto& piece : pieces) {
    if (status == WSQL_ST_OK) status = HttpAnswerCodeOwned(r, piece.first, piece.second);
    else free(piece.first);
  }
  if (status == WSQL_ST_OK && lastLength > 0) status = HttpAnswerCode(r, last, lastLength);
  free(last);
  return status;
}

int HttpAnswerCode(HttpRequest* r, const void* data, size_t length) {
  if (!HttpAnswerCoding(r)) return WSQL_ST_INVALID;
  HttpAnswerCoder& coder = *r->coder;
  if (coder.staged + length <= HttpAnswerCoder::kStage) {
    memcpy(coder.stage.get() + coder.staged, data, length);
    coder.staged += length;
    return WSQL_ST_OK;
  }
  int rc = FlushStage(r);
  if (rc != WSQL_ST_OK || length >= HttpAnswerCoder::kStage) return rc == WSQL_ST_OK ? Deflate(r, data, length, Z_NO_FLUSH) : rc;
  memcpy(coder.stage.get(), data, length);
  coder.staged = length;
  return WSQL_ST_OK;
}

int HttpAnswerCodeOwned(HttpRequest* r, char* data, size_t length) {
  if (!HttpAnswerCoding(r)) {
    free(data);
    return WSQL_ST_INVALID;
  }
  if (length >= kInPlace) return CodeInPlace(r, data, length);
  int rc = HttpAnswerCode(r, data, length);
  free(data);
  return rc;
}

int HttpAnswerFinish(HttpRequest* r) {
  if (!HttpAnswerCoding(r)) return WSQL_ST_OK;
  WGX_TRACE_ENTRY;
  HttpAnswerCoder& coder = *r->coder;
  int rc = Deflate(r, coder.stage.get(), coder.staged, Z_FINISH);
  coder.staged = 0;
  if (rc != WSQL_ST_OK) return rc;
  Trim(r);  // the answer waits for its client in no more storage than it needs
  try {
    r->headers.emplace_back("Content-Encoding", r->coder->coding == HTTP_CODING_GZIP ? "gzip" : "deflate");
    r->headers.emplace_back("Vary", "Accept-Encoding");
  } catch (const std::bad_alloc&) {
    return WSQL_ST_NO_STORAGE;
  }
  WGX_TRACE(TRC_DETAIL, "Answer of %lu bytes coded to %zu\n", static_cast<unsigned long>(r->coder->stream.total_in),
            r->outLength);
  r->coder.reset();  // the answer waits for its client without zlib's state
  return WSQL_ST_OK;
}
