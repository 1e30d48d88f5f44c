// Option words of the editsystemlist command and the login check.
#include <cstdlib>
#include <cstring>
#include <new>

#include "command/cmdstate.h"
#include "foundation/util.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cmdoptions");

namespace esl {

namespace {

bool isWord(const char* word, const char* shortForm, const char* longForm) {
  return WSQL_CaseCompare(word, shortForm) == 0 || WSQL_CaseCompare(word, longForm) == 0;
}

void freeNames(char*** names, int* count) {
  if (*names != nullptr) {
    for (int i = 0; i < *count; ++i) std::free((*names)[i]);
    delete[] *names;
  }
  *names = nullptr;
  *count = 0;
}

// Collects the words after words[at] up to the end or the first word beginning with '-'
// into *names (replacing what an earlier occurrence gave). Returns how many were taken.
int takeNames(int count, char** words, int at, char*** names, int* nameCount) {
  int n = 0;
  while (at + 1 + n < count && words[at + 1 + n] != nullptr && words[at + 1 + n][0] != '-') ++n;
  freeNames(names, nameCount);
  if (n != 0) {
    *names = new char*[n]();
    for (int k = 0; k < n; ++k) {
      (*names)[k] = WSQL_Strdup(words[at + 1 + k]);
      if ((*names)[k] == nullptr) throw std::bad_alloc();
      *nameCount = k + 1;  // what deallocation must free if a later copy fails
    }
  }
  *nameCount = n;
  return n;
}

}  // namespace

int checkArguments(int count, char** words, char* force) {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "checkArguments", false, 0);
  int i = 0;
  while (i < count && words != nullptr) {
    const char* word = words[i] != nullptr ? words[i] : "";
    bool hasNext = i + 1 < count && words[i + 1] != nullptr;
    // -l and -e take the next word, whatever it looks like, when there is one.
    auto takeValue = [&](const char** value) {
      if (hasNext) *value = words[i + 1];
      i += hasNext ? 2 : 1;
    };
    if (isWord(word, "-l", "--list")) {
      takeValue(&listName);
    } else if (isWord(word, "-e", "--edit")) {
      takeValue(&listFileName);
    } else if (isWord(word, "-a", "--add")) {
      i += takeNames(count, words, i, &addForList, &addMSCount) + 1;
    } else if (isWord(word, "-d", "--delete")) {
      i += takeNames(count, words, i, &deleteForList, &delMSCount) + 1;
    } else if (isWord(word, "-f", "--force")) {
      *force = 'Y';
      i += 1;
    } else if (WSQL_CaseCompare(word, "--dry-run") == 0) {
      dryRun = true;
      i += 1;
    } else {
      i += 1;
    }
  }

  int rc = 0;
  if ((listName == nullptr) == (listFileName == nullptr)) {
    WGX_TRACE(TRC_ERROR, "Either a -l or a -e option must be specified. You can give both also.");
    errCode = ERR_LIST_OR_FILE;
    rc = 1;
  } else if (addForList == nullptr && deleteForList == nullptr) {
    WGX_TRACE(TRC_ERROR, "Either a -a or a -d option must be specified");
    errCode = ERR_NO_NAMES;
    rc = 1;
  } else if (listFileName != nullptr && *force == 'Y') {
    WGX_TRACE(TRC_ERROR, "Invalid Input. Options are not specified correctly");
    errCode = ERR_FORCE_WITH_FILE;
    rc = 1;
  }
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "checkArguments", true, rc);
  return rc;
}

int checkLogin() {
  WGX_TRACE_ENTRY;
  if (CliGetUserAuthorization() != 0) return 0;
  WGX_TRACE(TRC_ERROR, "The user is not authorized");
  errCode = ERR_NOT_AUTHORIZED;
  return 2;
}

void deallocation() {
  freeNames(&addForList, &addMSCount);
  freeNames(&deleteForList, &delMSCount);
}

}  // namespace esl
