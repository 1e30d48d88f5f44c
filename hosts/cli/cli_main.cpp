// websql-cli: the command-line host of the editsystemlist command. Loads libwebsql.so,
// turns `websql-cli [HOST OPTIONS] editsystemlist ARGS` into option words, and calls the
// library's entry with the hub connection; shows the result-code text as its message and
// exits with the command's result. `websql-cli login` keeps the hub address and user id.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/cli/cli_interrupt.h"
#include "hosts/cli/cli_options.h"
#include "hosts/cli/cli_session.h"
#include "hosts/cli/cli_words.h"
#include "platform/clihost.h"
#include "platform/trace.h"

// Carries one websql-cli invocation from argv to exit status. main parses the host options,
// settles hub address, user and password into a CliSession on its own stack, and then prints help,
// saves a login or runs editsystemlist. For that command the words are checked first; runCommand
// then loads the message catalogue and the library and calls the library's entry. During that call
// the exported host functions work on the same session, which they reach through
// CliCurrentSession, and set its counters and flags. Back in runCommand those flags decide which
// messages appear and which exit status is returned.
WGX_TRACE_UNIT("climain");

namespace {

// Exit status of a run that could not reach the command (usage, library, catalogue).
constexpr int kHostFailure = 10;
// Exit status when the log-on check did not reach the hub's web service (no connection,
// TLS failure, no service at the path), as against a refused user id and password (2).
constexpr int kCannotReachHub = 3;
// Exit status after Ctrl-C (128 + SIGINT, as shells report it).
constexpr int kInterrupted = 130;

#ifndef WEBSQL_VERSION
// Fallback for a build that does not define WEBSQL_VERSION; --version prints it both before and
// after the command word.
#define WEBSQL_VERSION "unknown"
#endif

// Goes to standard output when asked for and to standard error after a usage mistake. The statuses
// 3, 10 and 130 in the text repeat the constants above, so change both together.
const char kHostHelp[] =
    "Usage: websql-cli [HOST OPTIONS] editsystemlist COMMAND OPTIONS\n"
    "       websql-cli [--hub ADDRESS] [--user NAME] login\n"
    "       websql-cli editsystemlist --help\n"
    "\n"
    "Host options (before the command word):\n"
    "  -H, --hub ADDRESS  the hub's web service: http[s]://HOST[:PORT][/PATH]\n"
    "                     (default http://127.0.0.1:1920, path /soap; or WEBSQL_HUB)\n"
    "  -u, --user NAME    the user id to log on with (or WEBSQL_USER)\n"
    "      --cacert FILE  CA certificates (PEM) that an https hub's certificate must be\n"
    "                     signed by, instead of the system's (or WEBSQL_CA)\n"
    "  -h, --help         this text\n"
    "      --version      the program's version\n"
    "\n"
    "The password comes from WEBSQL_PASSWORD or is asked for without echo; it is never\n"
    "stored. `login` keeps the hub address and user id in ~/.config/websql/cli.conf.\n"
    "Exit status: the command's result (0 success), 3 when the hub cannot be reached,\n"
    "10 when the host could not run the command, 130 after Ctrl-C.\n";

// Of the results listed here, runCommand puts 3 and 130 in place of whatever the entry returned.
const char kCommandHelp[] =
    "Usage: websql-cli [HOST OPTIONS] editsystemlist -l LIST [-a NAME...] [-d NAME...] [-f]\n"
    "                  [--dry-run]\n"
    "       websql-cli editsystemlist -e FILE [-a NAME...] [-d NAME...]\n"
    "\n"
    "Changes one managed system list: on the hub (-l) or inside a list export file (-e).\n"
    "  -l, --list LIST     the list on the hub (needs a log-on)\n"
    "  -e, --edit FILE     the export file to rewrite (no hub, no log-on)\n"
    "  -a, --add NAME...   managed systems to add\n"
    "  -d, --delete NAME...managed systems to delete\n"
    "      --from-file FILE  after -a or -d: the names of FILE, one per line (- for\n"
    "                      standard input; blank lines and lines beginning with # skipped)\n"
    "  -f, --force         change the list on the hub without asking (not with -e)\n"
    "      --dry-run       run every check, print what would be added and deleted, change\n"
    "                      nothing\n"
    "Option words are case-insensitive; a name cannot begin with '-'; an unknown word is\n"
    "refused (result 1) before anything is sent.\n"
    "Results: 0 done, 1 options, 2 log-on refused, 3 hub not reached, 4 a hub request failed,\n"
    "6 refused change, 7 change not confirmed, 8 file failure, 9 list, file or managed\n"
    "system not found, 130 interrupted (Ctrl-C).\n";

// Follows the /proc link, so the answer depends neither on the working directory nor on argv[0]:
// /opt/websql/bin/websql-cli gives /opt/websql/bin. Empty when the link cannot be read;
// loadLibrary then leaves out the paths relative to the program.
std::string executableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating null, so the string is bounded by the length it returned.
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// libwebsql.so: WEBSQL_LIB, then PREFIX/lib of an installed program, then the build tree
// above the program, then the search path.
void* loadLibrary(const std::string& exeDir, std::string* error) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("WEBSQL_LIB"); env != nullptr && env[0] != '\0') {
    candidates.emplace_back(env);
  }
  if (!exeDir.empty()) {
    candidates.push_back(exeDir + "/../lib/libwebsql.so");  // installed: PREFIX/bin beside PREFIX/lib
    candidates.push_back(exeDir + "/../../libwebsql.so");   // the build tree
  }
  candidates.emplace_back("libwebsql.so");
  for (const std::string& name : candidates) {
    // A path that is not readable is passed over without a message. A name without a slash skips
    // this check, because dlopen looks for it along the library search path while access would
    // look in the working directory.
    if (name.find('/') != std::string::npos && access(name.c_str(), R_OK) != 0) continue;
    // RTLD_NOW resolves the library's functions here, so a host function missing from the
    // executable fails the load instead of stopping a run halfway.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      WGX_TRACE_AT(TRC_STATE, "Library %s loaded", name.c_str());
      return handle;
    }
    // dlerror clears its message when read, so it is called once and the result kept. A failed
    // candidate does not end the search; *error holds the latest failure and matters only if null
    // is returned.
    const char* why = dlerror();
    *error = why != nullptr ? why : name;
    WGX_TRACE_ERROR("Library %s not loaded: %s", name.c_str(), error->c_str());
  }
  if (error->empty()) *error = "libwebsql.so not found (set WEBSQL_LIB)";
  return nullptr;
}

// Hub address and user: the command line, then the environment, then the settings file.
int settle(const CliOptions& options, CliSession* session, std::string* hubText,
           std::string* error) {
  std::string savedHub;
  std::string savedUser;
  // The result is ignored on purpose: without a settings file both texts stay empty and the
  // choices below simply end in an empty value.
  CliLoadSettings(CliSettingsPath(), &savedHub, &savedUser);
  const char* envHub = std::getenv("WEBSQL_HUB");
  const char* envUser = std::getenv("WEBSQL_USER");
  *hubText = !options.hub.empty()                      ? options.hub
             : envHub != nullptr && envHub[0] != '\0' ? std::string(envHub)
                                                       : savedHub;
  session->user = !options.user.empty()                        ? options.user
                  : envUser != nullptr && envUser[0] != '\0' ? std::string(envUser)
                                                               : savedUser;
  if (!hubText->empty() &&
      CliSplitHubAddress(*hubText, &session->scheme, &session->host, &session->port,
                         &session->path) != 0) {
    *error = "the hub address " + *hubText + " is not usable";
    return 6;
  }
  const char* envCa = std::getenv("WEBSQL_CA");
  session->caFile = !options.caFile.empty() ? options.caFile : envCa != nullptr ? std::string(envCa) : std::string();
  // Checked now, so that a mistyped file name ends the run before the library is loaded.
  if (!session->caFile.empty() && access(session->caFile.c_str(), R_OK) != 0) {
    *error = "the CA certificate file " + session->caFile + " cannot be read";
    return 6;
  }
  // Being set is enough, even to an empty text: passwordKnown then keeps getUserAuthorization from
  // prompting.
  if (const char* pw = std::getenv("WEBSQL_PASSWORD"); pw != nullptr) {
    session->password = pw;
    session->passwordKnown = true;
  }
  // Comes after all the fields are filled in. getUserAuthorization calls bind again, since a
  // prompted password becomes known only there.
  session->bind();
  return 0;
}

// An empty text means there is nothing to show. One that CliParseResultText refuses is printed as
// it stands, so that the user still sees what the command gave.
void showResult(const CliSession& session, const char* text) {
  std::string number;
  std::string category;
  std::vector<std::string> values;
  if (text == nullptr || text[0] == '\0') return;
  if (!CliParseResultText(text, &number, &category, &values)) {
    std::fprintf(stderr, "websql-cli: the command gave the result text %s\n", text);
    return;
  }
  CliShowMessage(session, number, category, values, true);
}

// The last line of every run against the hub, on standard error: what the hub applied.
void showSummary(const CliSession& session) {
  // The counts come from session.applied, which issueSoapRequest hands to CliSendRequests, so a
  // run that stopped early can still report them.
  const CliPlan& plan = session.plan;
  if (plan.dryRun) {
    std::fprintf(stderr, "websql-cli: dry run of the list %s: nothing was changed\n", plan.list.c_str());
  } else {
    std::fprintf(stderr, "websql-cli: list %s: added %d, deleted %d%s\n", plan.list.c_str(),
                 session.applied.inserts, session.applied.deletes,
                 CliInterrupted() ? " (interrupted: nothing more was sent)" : "");
  }
  std::fflush(stderr);
}

// Both arguments must outlive the entry's call, which gets pointers into them. Each failure before
// that call returns kHostFailure.
int runCommand(const std::vector<std::string>* commandWords, CliSession* session) {
  std::string exeDir = executableDirectory();
  std::string catalogue = CliFindCatalogue(CLI_MESSAGE_CATALOGUE, exeDir);
  std::string error;
  if (catalogue.empty()) {
    std::fprintf(stderr,
                 "websql-cli: the message catalogue %s was not found (set WEBSQL_MESSAGES to "
                 "its directory)\n",
                 CLI_MESSAGE_CATALOGUE);
    return kHostFailure;
  }
  // Loaded ahead of the call because displayMsg and getUserReq look up their messages in it while
  // the command runs.
  if (session->catalogue.load(catalogue, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
    return kHostFailure;
  }
  void* library = loadLibrary(exeDir, &error);
  if (library == nullptr) {
    std::fprintf(stderr, "websql-cli: cannot load the library: %s\n", error.c_str());
    return kHostFailure;
  }
  auto entry = reinterpret_cast<EditSystemListFn>(dlsym(library, "editsystemlist"));
  if (entry == nullptr) {
    std::fprintf(stderr, "websql-cli: the library has no editsystemlist entry\n");
    return kHostFailure;
  }
  std::vector<char*> words;
  for (const std::string& w : *commandWords) words.push_back(const_cast<char*>(w.c_str()));
  // The closing null follows the argv convention and is not counted: two words make a vector of
  // three and a count of 2.
  words.push_back(nullptr);
  // Zero-filled, so that an entry which writes no result text leaves an empty string and
  // showResult prints nothing.
  std::vector<char> buffer(kCliHostBufferSize, '\0');
  char done = 'N';
  // Must precede the entry: getUserAuthorization, getUserReq and displayMsg receive no session
  // argument and give up when CliCurrentSession is null.
  CliSetSession(session);
  // The progress line redraws itself with a carriage return, which only makes sense on a terminal.
  session->progress = isatty(STDERR_FILENO) != 0;
  // Installed just before the call, so that until here Ctrl-C keeps the effect it had when the
  // program started.
  CliCatchInterrupt();
  int rc = entry(static_cast<int>(words.size() - 1), words.data(), buffer.data(), nullptr, 0,
                 session, &done, nullptr, &session->hub);
  WGX_TRACE_AT(TRC_STATE, "editsystemlist returned %d with [%s]", rc, buffer.data());
  CliEndProgressLine(session);
  // A hub that was not reached refused nobody: its own message was shown instead of 002E.
  // After Ctrl-C the messages shown while it ran and the summary tell what happened.
  if (!session->unreachable && !CliInterrupted()) showResult(*session, buffer.data());
  if (!session->plan.list.empty()) showSummary(*session);
  // The session lives on main's stack, so the shared pointer to it is dropped once the entry can
  // no longer call back.
  CliSetSession(nullptr);
  // Ctrl-C outranks the other outcomes: 130 whatever the entry returned, then 3 for an unreachable
  // hub, then the entry's own result.
  if (CliInterrupted()) return kInterrupted;
  return session->unreachable ? kCannotReachHub : rc;
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (CliParseCommandLine(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n%s", error.c_str(), kHostHelp);
    return kHostFailure;
  }
  if (options.version) {
    std::printf("websql-cli %s\n", WEBSQL_VERSION);
    return 0;
  }
  // No command at all is a usage mistake: standard error and status 10. `--help` or the word help
  // is a request: standard output and 0.
  if (options.help || options.command.empty() || options.command == "help") {
    std::fputs(kHostHelp, options.command.empty() && !options.help ? stderr : stdout);
    return options.command.empty() && !options.help ? kHostFailure : 0;
  }
  CliSession session;
  std::string hubText;
  if (settle(options, &session, &hubText, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
    return kHostFailure;
  }
  if (options.command == "login") {
    if (session.user.empty()) {
      std::fprintf(stderr, "websql-cli: login needs --user NAME (and --hub ADDRESS)\n");
      return kHostFailure;
    }
    std::string hub = session.scheme + session.host + ":" + session.port + session.path;
    if (CliSaveSettings(CliSettingsPath(), hub, session.user, &error) != 0) {
      std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
      return kHostFailure;
    }
    std::printf("Hub %s and user %s kept in %s (the password is never kept).\n", hub.c_str(),
                session.user.c_str(), CliSettingsPath().c_str());
    return 0;
  }
  if (options.command != "editsystemlist") {
    std::fprintf(stderr, "websql-cli: unknown command %s\n%s", options.command.c_str(), kHostHelp);
    return kHostFailure;
  }
  // -h asks for help only as the first word, --help anywhere. Help and version both return before
  // CliPrepareWords, which may read names from standard input.
  bool commandHelp = !options.words.empty() && options.words[0] == "-h";
  bool version = false;
  for (const std::string& w : options.words) {
    commandHelp = commandHelp || w == "--help";
    version = version || w == "--version";
  }
  if (commandHelp) {
    std::fputs(kCommandHelp, stdout);
    return 0;
  }
  if (version) {
    std::printf("websql-cli %s\n", WEBSQL_VERSION);
    return 0;
  }
  // Every word must be one the command understands: a mistyped option applies nothing.
  std::vector<std::string> commandWords;
  if (CliPrepareWords(options.words, std::cin, &commandWords, &session.plan, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\nSee: websql-cli editsystemlist --help\n", error.c_str());
    return CLI_WORDS_REFUSED;
  }
  return runCommand(&commandWords, &session);
}
