// websql-cli: the command-line host of the editsystemlist command. Loads libwebsql.so,
// turns `websql-cli [OPTIONS] editsystemlist ARGS` into option words, and calls the
// library's entry with the hub connection; shows the result-code text as its message (or
// the outcome as JSON or CSV) and exits with the command's result. The read commands
// (lists, show, systems) ask the hub through the same transport; `login` checks and keeps
// the hub address and user id, `logout` forgets them; `completion` prints the shell
// completion scripts made from the option table.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/cli/cli_interrupt.h"
#include "hosts/cli/cli_logon.h"
#include "hosts/cli/cli_options.h"
#include "hosts/cli/cli_output.h"
#include "hosts/cli/cli_read.h"
#include "hosts/cli/cli_session.h"
#include "hosts/cli/cli_spec.h"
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

constexpr int kHostFailure = CLI_EXIT_HOST;
// Exit status when the log-on check did not reach the hub's web service (no connection,
// TLS failure, no service at the path), as against a refused user id and password (2).
constexpr int kCannotReachHub = CLI_LOGON_UNREACHABLE;
constexpr int kInterrupted = CLI_EXIT_INTERRUPTED;

#ifndef WEBSQL_VERSION
// Fallback for a build that does not define WEBSQL_VERSION; --version prints it both before and
// after the command word.
#define WEBSQL_VERSION "unknown"
#endif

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
  const CliPlan& plan = session.plan;
  if (plan.dryRun) {
    std::fprintf(stderr, "websql-cli: dry run of the list %s: nothing was changed\n", plan.list.c_str());
  } else if (session.declined && !CliInterrupted()) {
    std::fprintf(stderr, "websql-cli: list %s: nothing was changed (the question was answered no)\n",
                 plan.list.c_str());
  } else {
    std::fprintf(stderr, "websql-cli: list %s: added %d, deleted %d%s\n", plan.list.c_str(),
                 session.applied.inserts, session.applied.deletes,
                 CliInterrupted() ? " (interrupted: nothing more was sent)" : "");
  }
  std::fflush(stderr);
}

// The message catalogue into the session: 0, or kHostFailure with the reason shown.
int loadCatalogue(CliSession* session, const std::string& exeDir) {
  std::string catalogue = CliFindCatalogue(CLI_MESSAGE_CATALOGUE, exeDir);
  std::string error;
  if (catalogue.empty()) {
    std::fprintf(stderr,
                 "websql-cli: the message catalogue %s was not found (set WEBSQL_MESSAGES to "
                 "its directory)\n",
                 CLI_MESSAGE_CATALOGUE);
    return kHostFailure;
  }
  if (session->catalogue.load(catalogue, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
    return kHostFailure;
  }
  return 0;
}

int runCommand(const std::vector<std::string>* commandWords, CliSession* session) {
  std::string exeDir = executableDirectory();
  std::string error;
  if (loadCatalogue(session, exeDir) != 0) return kHostFailure;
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
  words.push_back(nullptr);
  std::vector<char> buffer(kCliHostBufferSize, '\0');
  char done = 'N';
  CliSetSession(session);
  session->progress = isatty(STDERR_FILENO) != 0;
  // What the command prints goes into the JSON or CSV outcome, or nowhere with --quiet.
  const bool machine = session->output != "table";
  if ((machine || session->quiet) && session->capture.start() != 0) {
    std::fprintf(stderr, "websql-cli: no temporary file for the command's output\n");
    CliSetSession(nullptr);
    return kHostFailure;
  }
  CliCatchInterrupt();
  int rc = entry(static_cast<int>(words.size() - 1), words.data(), buffer.data(), nullptr, 0,
                 session, &done, nullptr, &session->hub);
  WGX_TRACE_AT(TRC_STATE, "editsystemlist returned %d with [%s]", rc, buffer.data());
  std::string printed = session->capture.stop();
  CliEndProgressLine(session);
  int status = CliInterrupted()        ? kInterrupted
               : session->unreachable ? kCannotReachHub
               : rc == 0 && session->declined ? CLI_EXIT_DECLINED
                                               : rc;
  // A hub that was not reached refused nobody: its own message was shown instead of 002E.
  // After Ctrl-C the messages shown while it ran and the summary tell what happened.
  if (!session->unreachable && !CliInterrupted()) showResult(*session, buffer.data());
  if (machine && !session->quiet) {
    std::fputs(CliEditOutcome(*session, printed, buffer.data(), status, session->output).c_str(), stdout);
    std::fflush(stdout);
  } else if (!session->plan.list.empty() && !session->quiet) {
    showSummary(*session);
  }
  CliSetSession(nullptr);
  return status;
}

// login: the hub and the user must answer the log-on check before they are kept.
int login(CliSession* session) {
  std::string error;
  if (session->user.empty()) {
    std::fprintf(stderr, "websql-cli: login needs --user NAME (and --hub ADDRESS)\n");
    return CLI_EXIT_USAGE;
  }
  if (loadCatalogue(session, executableDirectory()) != 0) return kHostFailure;
  int rc = CliLogOn(session);
  if (rc == CLI_LOGON_REFUSED) CliShowMessage(*session, "002E", "S", {}, true);
  if (rc != 0) {
    std::fprintf(stderr, "websql-cli: nothing was kept\n");
    return rc;
  }
  std::string hub = session->scheme + session->host + ":" + session->port + session->path;
  if (CliSaveSettings(CliSettingsPath(), hub, session->user, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
    return kHostFailure;
  }
  if (!session->quiet) {
    std::printf("Hub %s and user %s kept in %s (the password is never kept).\n", hub.c_str(),
                session->user.c_str(), CliSettingsPath().c_str());
  }
  return 0;
}

// logout: forgets what login kept (removes the settings file).
int logout(const CliOptions& options) {
  std::string path = CliSettingsPath();
  if (path.empty() || unlink(path.c_str()) != 0) {
    if (!path.empty() && errno != ENOENT) {
      std::fprintf(stderr, "websql-cli: cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
      return kHostFailure;
    }
    if (!options.quiet) std::printf("No hub or user was kept.\n");
    return 0;
  }
  if (!options.quiet) std::printf("The hub and user kept in %s are forgotten.\n", path.c_str());
  return 0;
}

int usage(const std::string& why, const std::string& command) {
  std::fprintf(stderr, "websql-cli: %s\nSee: websql-cli %s--help\n", why.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return CLI_EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (CliParseCommandLine(argc, argv, &options, &error) != 0) return usage(error, "");
  if (options.version) {
    std::printf("websql-cli %s\n", WEBSQL_VERSION);
    return 0;
  }
  if (!options.output.empty() && !CliKnownFormat(options.output)) {
    return usage("unknown output format " + options.output + " (table, json or csv)", "");
  }
  const int width = CliTerminalWidth();
  std::string command = options.command;
  if (command == "help") {
    // "help COMMAND" is COMMAND's help; "help --help" the help command's own.
    command = !options.words.empty() ? options.words[0] : options.help ? command : std::string();
    options.help = true;
  }
  if (!command.empty() && CliFindCommand(command) == nullptr) {
    return usage("unknown command " + command + CliSuggestCommand(command), "");
  }
  if (options.help || command.empty()) {
    // Asked for: on standard output; no command at all: a usage error.
    bool asked = options.help;
    std::fputs(CliHelpText(command, width).c_str(), asked ? stdout : stderr);
    return asked ? 0 : CLI_EXIT_USAGE;
  }
  if (command == "completion") {
    std::string script = options.words.size() == 1 ? CliCompletionScript(options.words[0]) : std::string();
    if (script.empty()) return usage("completion needs the shell: bash, zsh or fish", command);
    std::fputs(script.c_str(), stdout);
    return 0;
  }
  if (command == "logout") return options.words.empty() ? logout(options) : usage("logout takes no words", command);
  CliSession session;
  std::string hubText;
  if (settle(options, &session, &hubText, &error) != 0) {
    std::fprintf(stderr, "websql-cli: %s\n", error.c_str());
    return kHostFailure;
  }
  session.output = options.output.empty() ? "table" : options.output;
  session.quiet = options.quiet;
  if (command == "login") return options.words.empty() ? login(&session) : usage("login takes no words", command);
  if (CliReadCommand(command)) {
    if (loadCatalogue(&session, executableDirectory()) != 0) return kHostFailure;
    return CliRunRead(command, options.words, &session);
  }
  // Every word must be one the command understands: a mistyped option applies nothing.
  std::vector<std::string> commandWords;
  if (CliPrepareWords(options.words, std::cin, &commandWords, &session.plan, &error) != 0) {
    return usage(error, command);
  }
  return runCommand(&commandWords, &session);
}
