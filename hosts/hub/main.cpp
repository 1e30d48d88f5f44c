// websql-hub: the hub server host. Lays out or uses a hub home, loads libwebsql.so, runs
// the gateway task on a thread of its own in START mode and stops it on SIGINT/SIGTERM.
//
//   websql-hub start [--home DIR] [--demo] [--port N] [--address A] [--strict]
//   websql-hub init [--home DIR] [--demo] [--database URI] [--strict]
//   websql-hub config check|show [--home DIR] [--strict]
//   websql-hub --help | --version
//   websql-hub user add|passwd|del|list [NAME] [--password-stdin] [--home DIR]
//   websql-hub backup|restore [--home DIR] FILE
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>
#include <strings.h>

#include "hosts/hub/database.h"
#include "hosts/hub/hubhost.h"
#include "platform/base.h"
#include "platform/settings.h"
#include "platform/sqlclient/admin.h"
#include "platform/trace.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> declares it only under _GNU_SOURCE

#ifndef WEBSQL_VERSION
#define WEBSQL_VERSION "unknown"
#endif

namespace {

using TaskEntry = int (*)(void*);

// How long after the gateway's stop returned its main thread may still take to end.
constexpr int kJoinGraceSeconds = 10;

struct Gateway {
  TaskEntry start = nullptr;
  TaskEntry stop = nullptr;
  WSQL_Anchor anchor{};
  std::atomic<bool> ended{false};
};

void* runGateway(void* argument) {
  Gateway* gateway = static_cast<Gateway*>(argument);
  gateway->start(&gateway->anchor);
  gateway->ended.store(true);
  return nullptr;
}

void* loadLibrary(std::string* loadedFrom) {
  std::string errors;
  for (const std::string& name : HubLibraryCandidates()) {
    if (name.empty()) continue;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      *loadedFrom = name;
      return library;
    }
    const char* why = dlerror();
    errors += "\n  " + name + ": " + (why ? why : "not loaded");
  }
  StderrLine(STDERR_ERROR, "websql-hub", "cannot load libwebsql.so (set WEBSQL_LIB):%s\n", errors.c_str());
  return nullptr;
}

// SIGHUP: the gateway reopens its log files (nothing before it has started).
void reopenLogs(WSQL_Anchor* anchor) {
  int (*reopen)() = __atomic_load_n(&anchor->reopenLogs, __ATOMIC_ACQUIRE);
  int status = reopen != nullptr ? reopen() : 0;
  StderrLine(STDERR_INFO, "websql-hub", "SIGHUP received, log files reopened%s\n", status == 0 ? "" : " (not all could be opened)");
}

const char kUsage[] =
    "usage: websql-hub start [--home DIR] [--demo] [--port N] [--address A] [--strict]\n"
    "       websql-hub init [--home DIR] [--demo] [--database URI] [--strict]\n"
    "       websql-hub config check|show [--home DIR] [--strict]\n"
    "       websql-hub user add|passwd|del|list [NAME] [--password-stdin] [--home DIR]\n"
    "       websql-hub backup|restore [--home DIR] FILE\n"
    "       websql-hub --help | --version\n"
    "  start  starts a hub server in the hub home DIR (default: WEBSQL_HOME, else the\n"
    "         current directory), laying it out and creating its database first when the\n"
    "         home is new (--demo fills a new database with demo data); a home that had a\n"
    "         database refuses to start without it. --port and --address override\n"
    "         WGX_HTTP_PORT and WGX_HTTP_ADDRESS (port 0 picks a free one). SIGINT or\n"
    "         SIGTERM stops it.\n"
    "  init   lays out the home and creates its database like start, then ends. With\n"
    "         --database postgresql://USER@HOST:PORT/DB the hub's data lives in that\n"
    "         (existing) PostgreSQL database: init makes the hub's schema there unless\n"
    "         it holds one already, and records the address in hub.conf (WGX_HUB_DB).\n"
    "         A new database has no users: add one with `websql-hub user add NAME`.\n"
    "  config check  reads the home's hub.conf and the environment as a start does and\n"
    "         reports every problem (exit 2 on an error); config show lists every\n"
    "         setting with its value and where it comes from (secrets masked).\n"
    "         Start and init refuse a value that is not allowed (exit 2) and warn of an\n"
    "         unknown setting; --strict refuses those too.\n"
    "  user   manages the hub's users; passwords are read without echo, or as one line\n"
    "         from standard input with --password-stdin (at most 16 characters).\n"
    "  backup copies the home's database to FILE, consistently, while the hub runs.\n"
    "  restore replaces the home's database with the copy FILE; refused while a hub runs\n"
    "         on the home.\n";

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

// --help: the usage on standard output, a success.
int help() {
  fputs(kUsage, stdout);
  return 0;
}

bool isHelp(const char* word) {
  return strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0 || strcmp(word, "help") == 0;
}

// The value of --port or --address, checked as the setting it overrides, put into the
// environment (over what it held). False with the message printed.
bool overrideSetting(const char* option, const char* name, const char* value) {
  const SettingSpec* spec = SettingFind(name);
  std::string allowed;
  if (spec != nullptr && SettingCheck(*spec, value, &allowed) != 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s \"%s\" is not allowed: it takes %s\n", option, value, allowed.c_str());
    return false;
  }
  setenv(name, value, 1);
  return true;
}

// Takes --home out of the words after the command and reads the home's settings (its
// database may be named there, WGX_HUB_DB). False with a message when it is no hub home.
bool homeAndWords(int argc, char** argv, std::string* home, std::vector<char*>* words) {
  const char* homeSetting = getenv("WEBSQL_HOME");
  *home = homeSetting != nullptr ? homeSetting : ".";
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      *home = argv[++i];
    } else {
      words->push_back(argv[i]);
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(*home, ec)) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s is not a hub home (start the hub there first)\n", home->c_str());
    return false;
  }
  HubConfig config;
  std::string error;
  if (!ReadHubConfig(*home + "/hub.conf", &config, &error)) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
    return false;
  }
  ApplyHubConfig(config);
  return true;
}

// `websql-hub backup|restore [--home DIR] FILE`.
int copyCommand(int argc, char** argv) {
  std::string home;
  std::vector<char*> words;
  if (argc < 3) return usage();
  if (!homeAndWords(argc, argv, &home, &words)) return 2;
  if (words.size() != 1 || words[0][0] == '-') return usage();
  return strcmp(argv[1], "backup") == 0 ? HubBackupCommand(home, words[0]) : HubRestoreCommand(home, words[0]);
}

// `websql-hub user ...`: takes --home out of the words and runs the user command in the home.
int userCommand(int argc, char** argv) {
  std::string home;
  std::vector<char*> words;
  if (argc < 3) return usage();
  if (!homeAndWords(argc, argv, &home, &words)) return 2;
  if (words.empty()) return usage();
  words.push_back(nullptr);
  return HubUserCommand(static_cast<int>(words.size()) - 1, words.data(), home);
}

// Says plainly whether the hub has a user to log on with: a new database (the demo data
// too) has none, and every data request of a validating hub needs one.
void tellUsers(const std::string& home, bool demo) {
  std::vector<std::string> users;
  std::string error;
  if (SqlAdminListUsers(HubDatabaseFile("."), &users, &error) != 0 || !users.empty()) return;
  fprintf(stderr,
          "websql-hub: the hub has no users yet%s: add one to log on with\n"
          "  websql-hub user add demo --home %s\n"
          "(the password is asked for twice, or read as one line with --password-stdin)\n",
          demo ? " (the demo data makes none)" : "", home.c_str());
}

// `websql-hub config check|show [--home DIR] [--strict]`.
int configCommand(int argc, char** argv) {
  const char* homeSetting = getenv("WEBSQL_HOME");
  std::string home = homeSetting != nullptr ? homeSetting : ".";
  std::string verb;
  bool strict = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home = argv[++i];
    } else if (strcmp(argv[i], "--strict") == 0) {
      strict = true;
    } else if (verb.empty() && (strcmp(argv[i], "check") == 0 || strcmp(argv[i], "show") == 0)) {
      verb = argv[i];
    } else {
      return usage();
    }
  }
  if (verb.empty()) return usage();
  return HubConfigCommand(verb, home, strict);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (int i = 1; i < argc; ++i)
    if (isHelp(argv[i])) return help();
  if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "version") == 0) {
    printf("websql-hub %s\n", WEBSQL_VERSION);
    return 0;
  }
  if (strcmp(argv[1], "config") == 0) return configCommand(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "user") == 0) return userCommand(argc, argv);
  if (argc >= 2 && (strcmp(argv[1], "backup") == 0 || strcmp(argv[1], "restore") == 0)) return copyCommand(argc, argv);
  // "init" lays out the home and creates its database, then ends (scripts use it before
  // adding the first user); "start" does the same and runs the hub.
  if (argc < 2 || (strcmp(argv[1], "start") != 0 && strcmp(argv[1], "init") != 0)) return usage();
  const bool initOnly = strcmp(argv[1], "init") == 0;
  const char* homeSetting = getenv("WEBSQL_HOME");
  std::string home = homeSetting != nullptr ? homeSetting : ".";
  bool demo = false;
  bool strict = false;
  std::string database;  // init --database URI
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home = argv[++i];
    } else if (strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else if (strcmp(argv[i], "--strict") == 0) {
      strict = true;
    } else if (!initOnly && strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!overrideSetting("--port", "WGX_HTTP_PORT", argv[++i])) return 2;
    } else if (!initOnly && strcmp(argv[i], "--address") == 0 && i + 1 < argc) {
      if (!overrideSetting("--address", "WGX_HTTP_ADDRESS", argv[++i])) return 2;
    } else if (initOnly && strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
      database = argv[++i];
      if (!HubDatabaseIsPostgres(database)) {
        StderrLine(STDERR_ERROR, "websql-hub", "--database takes a PostgreSQL URI (postgresql://USER@HOST:PORT/DB)\n");
        return 2;
      }
    } else {
      return usage();
    }
  }
  std::error_code ec;
  std::string error;
  std::string share = HubShareDirectory();
  if (share.empty()) {
    StderrLine(STDERR_ERROR, "websql-hub", "the shipped folders (html, attrlib, schema) were not found next to the program; "
                    "set WEBSQL_SHARE\n");
    return 1;
  }
  if (!LayOutHome(home, share, &error)) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
    return 1;
  }
  std::string absoluteHome = std::filesystem::absolute(home, ec).lexically_normal().string();
  if (chdir(home.c_str()) != 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "cannot enter %s: %s\n", home.c_str(), strerror(errno));
    return 1;
  }
  if (!database.empty()) {
    // The address goes into the home's configuration, so that start and user find it.
    if (!SetHubConfigValue("hub.conf", "WGX_HUB_DB", database, &error)) {
      StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
      return 1;
    }
    setenv("WGX_HUB_DB", database.c_str(), 1);
  }
  // Every value given is checked before the database is made or opened and before the hub
  // listens: one that is not allowed (or a line that is no setting) refuses the start,
  // naming the setting; the port is checked next, while nothing holds it yet.
  HubConfig config;
  (void)ReadHubConfig(absoluteHome + "/hub.conf", &config, &error);  // its bad lines are among the problems
  if (ReportHubSettingProblems(CheckHubSettings(config, environ, strict)) > 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "not started: correct the settings above (websql-hub config check --home %s)\n",
            absoluteHome.c_str());
    return 2;
  }
  ApplyHubConfig(config);
  if (!initOnly) {
    std::string address = BaseGetEnv("WGX_HTTP_ADDRESS", "127.0.0.1");
    if (!HubCheckPortFree(address, BaseGetEnvNumber("WGX_HTTP_PORT", 1920), &error)) {
      StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
      return 1;
    }
  }

  // A restore waits for no running hub: it is refused while this one holds the home.
  if (!initOnly && !HubHoldHome(".", &error)) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
    return 1;
  }
  // The hub's database: created from the schema by init and on the first start of a new
  // home (one without the marker of a database it had), checked on every start.
  bool firstStart = !std::filesystem::exists(HubDatabaseMarker("."), ec) && !HubDatabaseIsPostgres(HubDatabaseFile("."));
  if (HubOpenOrCreateDatabase(".", demo, initOnly || firstStart, &error) != 0 ||
      HubSetValidate(".", strcasecmp(config.validate.c_str(), "YES") == 0, &error) != 0 ||
      HubEnsureDirectoryEntry(".", config.qrvName, config.alias, &error) != 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s\n", error.c_str());
    return 1;
  }
  if (initOnly) {
    StderrLine(STDERR_INFO, "websql-hub", "hub home %s is ready\n", absoluteHome.c_str());
    tellUsers(absoluteHome, demo);
    return 0;
  }

  if (firstStart) tellUsers(absoluteHome, demo);

  std::string loadedFrom;
  void* library = loadLibrary(&loadedFrom);
  if (library == nullptr) return 1;
  Gateway gateway;
  gateway.start = reinterpret_cast<TaskEntry>(dlsym(library, "wgxstart"));
  gateway.stop = reinterpret_cast<TaskEntry>(dlsym(library, "wgxstop"));
  if (gateway.start == nullptr || gateway.stop == nullptr) {
    StderrLine(STDERR_ERROR, "websql-hub", "%s has no wgxstart/wgxstop\n", loadedFrom.c_str());
    return 1;
  }

  HubFramework framework(config);
  static const char* const kStartParm[] = {"START"};
  gateway.anchor.parmCount = 1;
  gateway.anchor.parm = kStartParm;
  gateway.anchor.framework = framework.framework();

  // Signals are taken by sigtimedwait below, on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);  // reopens the log files (after they were rotated)
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write past the process's file-size limit then fails with EFBIG, which the data
  // server answers as a full database, instead of ending the hub.
  signal(SIGXFSZ, SIG_IGN);

  StderrLine(STDERR_INFO, "websql-hub", "home %s, local hub %s (QRV %s), library %s\n", absoluteHome.c_str(),
          config.alias.c_str(), config.qrvName.c_str(), loadedFrom.c_str());
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &runGateway, &gateway) != 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "cannot start the gateway thread\n");
    return 1;
  }
  StderrLine(STDERR_INFO, "websql-hub", "running as process %d; stop it with Ctrl-C or kill -TERM %d\n",
          static_cast<int>(getpid()), static_cast<int>(getpid()));

  int received = 0;
  while (!gateway.ended.load()) {
    timespec second{1, 0};
    int signal = sigtimedwait(&stopSignals, nullptr, &second);
    if (signal == SIGHUP) {
      reopenLogs(&gateway.anchor);
      continue;
    }
    if (signal > 0) {
      received = signal;
      break;
    }
  }
  if (received == 0) {
    pthread_join(thread, nullptr);
    StderrLine(STDERR_ERROR, "websql-hub", "the gateway ended without being stopped (see the messages above)\n");
    gateway.stop(&gateway.anchor);  // ends what the gateway still runs (its request registry)
    return 1;
  }
  StderrLine(STDERR_INFO, "websql-hub", "%s received, stopping\n", received == SIGINT ? "SIGINT" : "SIGTERM");
  gateway.stop(&gateway.anchor);
  // The stop waits for the gateway's main thread for a bounded time; one that still has not
  // ended after a further grace is left behind and the process ends without it.
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kJoinGraceSeconds;
  if (pthread_timedjoin_np(thread, nullptr, &until) != 0) {
    StderrLine(STDERR_ERROR, "websql-hub", "the gateway did not end within %d seconds of its stop; ending without it\n",
            kJoinGraceSeconds);
    fflush(stderr);
    _exit(1);
  }
  StderrLine(STDERR_INFO, "websql-hub", "stopped\n");
  return 0;
}
