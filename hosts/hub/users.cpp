// `websql-hub user ...`: the hub's users. Passwords are read without echo (or from standard input) and stored only as
// Argon2id hashes; they are never shown or written anywhere else.
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/hub/database.h"
#include "hosts/hub/hubhost.h"
#include "platform/auditlog.h"
#include "platform/password.h"
#include "platform/sqlclient/admin.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("hubusers");

namespace {

// Reads one line from `in`, without echo when it is a terminal. Returns false at the end
// of the input.
bool ReadSecretLine(FILE* in, const char* prompt, std::string* line) {
  int fd = fileno(in);
  bool tty = isatty(fd) != 0;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    tcgetattr(fd, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (tty) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  return any;
}

// The new password: from standard input (one line) or asked twice on the terminal.
int NewPassword(bool fromStdin, std::string* password) {
  if (fromStdin) {
    if (!ReadSecretLine(stdin, "", password)) {
      std::cerr << "no password on standard input\n";
      return 2;
    }
  } else {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
      std::cerr << "no terminal to ask for the password; use --password-stdin\n";
      return 2;
    }
    std::string again;
    bool ok = ReadSecretLine(tty, "Password: ", password) && ReadSecretLine(tty, "Password again: ", &again);
    (void)std::fclose(tty);  // the terminal, read only
    bool same = ok && *password == again;
    std::fill(again.begin(), again.end(), '\0');
    if (!same) {
      std::cerr << "the passwords differ\n";
      return 2;
    }
  }
  if (password->empty() || password->size() > kPasswordMaxLength) {
    std::cerr << "a password is 1 to " << kPasswordMaxLength << " characters (a longer one is refused, not cut)\n";
    return 2;
  }
  return 0;
}

// Checks the home's database without creating it: users belong to a hub that exists.
int CheckDatabase(const std::string& home) {
  std::string file = HubDatabaseFile(home);
  if (HubDatabaseIsPostgres(file)) {
    int version = 0;
    std::string error;
    if (SqlAdminSchemaVersion(file, &version, &error) != 0) {
      std::cerr << error << "\n(make the hub's schema there with: websql-hub init --database URI)\n";
      return 2;
    }
    if (version != kHubSchemaVersion) {
      std::cerr << "the hub database has schema version " << version << ", this hub needs " << kHubSchemaVersion << "\n";
      return 2;
    }
    return 0;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    std::cerr << "no hub database at " << file << " (websql-hub init makes one; websql-hub restore puts a copy back)\n";
    return 2;
  }
  std::string error;
  if (HubOpenOrCreateDatabase(home, false, false, &error) != 0) {
    std::cerr << error << "\n";
    return 2;
  }
  return 0;
}

int Usage() {
  std::cerr << "usage: websql-hub user add|passwd NAME [--password-stdin]\n"
               "       websql-hub user del NAME\n"
               "       websql-hub user list\n";
  return 1;
}

}  // namespace

namespace {

// The audit record of a user change made with this command: who ran it (the login name of
// the process's user), the hub of the home, the change and its result. Never the password.
void auditUserChange(const std::string& home, const std::string& verb, const std::string& name, int status) {
  HubConfig config;
  std::string error;
  if (ReadHubConfig(home + "/hub.conf", &config, &error)) ApplyHubConfig(config);  // WGX_AUDIT_LOG of the home
  const passwd* account = getpwuid(getuid());
  std::string who = account != nullptr ? account->pw_name : std::to_string(getuid());
  std::string what = "user-" + verb;
  std::string statement = "user " + name;
  AuditRecord record{who.c_str(), "local", config.alias.c_str(), what.c_str(), status, statement.c_str()};
  AuditWrite(record);
}

}  // namespace

int HubUserCommand(int argc, char** argv, const std::string& home) {
  WGX_TRACE_ENTRY;
  if (argc < 1) return Usage();
  std::string verb = argv[0];
  std::vector<std::string> words;
  bool fromStdin = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password-stdin") == 0) {
      fromStdin = true;
    } else {
      words.emplace_back(argv[i]);
    }
  }
  std::string error;
  std::string file = HubDatabaseFile(home);
  int rc = CheckDatabase(home);
  if (rc != 0) return rc;
  if (verb == "list") {
    if (!words.empty()) return Usage();
    std::vector<std::string> users;
    if (SqlAdminListUsers(file, &users, &error) != 0) {
      std::cerr << error << "\n";
      return 2;
    }
    for (const std::string& u : users) std::cout << u << "\n";
    return 0;
  }
  if (words.size() != 1) return Usage();
  const std::string& name = words[0];
  if (verb == "add" || verb == "passwd") {
    std::string password;
    rc = NewPassword(fromStdin, &password);
    if (rc != 0) return rc;
    rc = SqlAdminSetUser(file, name, password, verb == "add", &error);
    std::fill(password.begin(), password.end(), '\0');
    auditUserChange(home, verb, name, rc);
    if (rc != 0) {
      std::cerr << error << "\n";
      return 2;
    }
    std::cout << "user " << name << (verb == "add" ? " added" : ": password changed") << "\n";
    return 0;
  }
  if (verb == "del") {
    rc = SqlAdminDeleteUser(file, name, &error);
    auditUserChange(home, verb, name, rc);
    if (rc != 0) {
      std::cerr << error << "\n";
      return 2;
    }
    std::cout << "user " << name << " removed\n";
    return 0;
  }
  return Usage();
}
