/*
 * Runs a real hub as a child process over a home and database prepared beforehand, and holds the
 * client calls that tests make against it. The constructor writes schema, rows and hub.conf and
 * keeps the outcome in dbStatus_; start() refuses to fork unless that is 0, then learns the port
 * from the child's log. pid_ is the shared state of the process methods: whichever of them reaps
 * the child sets it to -1, so that no later call signals or waits for it. The client functions at
 * the end hold no state and need only an address or a port.
 */
#include "tests/e2e/support/hub_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hosts/hub/database.h"
#include "hub/hub.h"
#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "platform/soapclient.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/requests/support/count_rows.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Each three bytes become four characters of six bits: "Man" is 0x4D616E, whose top six bits are
// 19, giving "T", and the whole gives "TWFu". The uint8_t casts keep bytes above 127 from being
// sign-extended into the neighbouring bits.
std::string base64(const std::string& in) {
  static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  // One or two bytes may be left over. They are padded with zero bits and "=" up to four
  // characters: "M" gives "TQ==" and "Ma" gives "TWE=". An empty input matches neither case and
  // gives an empty string.
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

HubProcess::HubProcess(bool validate, const std::string& extraSql, const std::string& givenDatabase) {
  home_ = directory_.path();
  std::string database = givenDatabase;
#ifdef WEBSQL_E2E_ON_POSTGRES
  // The end-to-end cases built to run over PostgreSQL: each hub on a database of its own.
  if (database.empty()) {
    std::string name = TestPgCluster::NewName();
    if (TestPgCluster::Psql("postgres", "CREATE DATABASE " + name)) {
      ownDatabase_ = name;
      database = TestPgCluster::Uri(name);
    } else {
      // Never a silent fall-back to SQLite: the hub does not start.
      fprintf(stderr, "no PostgreSQL database for the hub: the test cluster does not run (run the tests with ctest)\n");
      // dbStatus_ is still -1 here, which is what makes start() return false.
      return;
    }
  }
#endif
  const bool postgres = !database.empty();
  const std::string schemaDir = postgres ? home_ + "/schema/postgresql" : home_ + "/schema";
  fs::create_directories(schemaDir);
  for (const auto& entry : fs::directory_iterator(WEBSQL_SOURCE_DIR "/schema")) {
    std::string name = entry.path().filename().string();
    // hub.sql and demo.sql are left out because they are written separately below. For PostgreSQL
    // the schema/postgresql folder was created just above, so it counts as existing and is not
    // copied; it receives just those two files.
    if (name != "hub.sql" && name != "demo.sql" && !fs::exists(home_ + "/schema/" + name)) {
      fs::copy(entry.path(), home_ + "/schema/" + name, fs::copy_options::recursive);
    }
  }
  const std::string shipped = postgres ? WEBSQL_SOURCE_DIR "/schema/postgresql" : WEBSQL_SOURCE_DIR "/schema";
  fs::copy_file(shipped + "/hub.sql", schemaDir + "/hub.sql", fs::copy_options::overwrite_existing);
  std::string demo = ReadFile(shipped + "/demo.sql");
  // The test's rows go to the end of the home's own demo.sql, after the tables and demo rows they
  // may build on. The stream is a temporary, closed at the end of the statement, so the file is
  // complete before the database is made from it.
  std::ofstream(schemaDir + "/demo.sql", std::ios::trunc)
      << demo << "\n" << (postgres ? PostgresNames(extraSql) : extraSql) << "\n";
  // The fresh database, made here from the shipped schema and the test's rows, so that the
  // test's data is there before the hub first opens it.
  fs::create_directories(home_ + "/data");
  database_ = postgres ? database : home_ + "/data/hub.db";
  std::string error;
  bool created = false;
  dbStatus_ = SqlAdminOpenOrCreate(database_, {schemaDir + "/hub.sql", schemaDir + "/demo.sql"}, kHubSchemaVersion,
                                   &created, &error);
  // The setting is written only into a database that was opened or made. The first failure stays
  // in dbStatus_, and its text is printed below.
  if (dbStatus_ == 0) dbStatus_ = SqlAdminSetSetting(database_, "VALIDATE", validate ? "YES" : "NO", &error);
  if (dbStatus_ != 0) fprintf(stderr, "hub database: %s\n", error.c_str());
  std::ofstream(home_ + "/hub.conf") << "LOCAL_ALIAS=HUB_LOCAL\nQRV_NAME=HUB_LOCAL\nVALIDATE="
                                     << (validate ? "YES" : "NO") << "\nWGX_HTTP_ADDRESS=127.0.0.1\n"
                                     << "WGX_HTTP_PORT=0\nQW_ATTRLIB=attrlib\n"
                                     << (postgres ? "WGX_HUB_DB=" + database + "\n" : std::string());
}

// The order matters: first the hub process ends, then the test's own hub object lets go of the
// database, and only then is the database dropped, with FORCE ending any session still left. The
// home folder goes last, when the member directory_ is destroyed after this body.
HubProcess::~HubProcess() {
  stop();
  dbHub_.reset();
  if (!ownDatabase_.empty()) TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + ownDatabase_ + " WITH (FORCE)");
}

bool HubProcess::start() {
  if (dbStatus_ != 0) return false;
  std::string logFile = home_ + "/hub.log";
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    dup2(fd, 1);
    setenv("WGX_HTTP_PORT", "0", 1);
    setenv("WGX_HTTP_ADDRESS", "127.0.0.1", 1);
    unsetenv("WGX_TRACE");
    unsetenv("WGX_DATASERVERS");  // the test process points it at its own directory file
    setenv("WEBSQL_LIB", WEBSQL_BINARY_DIR "/libwebsql.so", 1);
    // rfind with position 0 can match only at the very start, so this tests the prefix without
    // searching the rest of the string.
    if (database_.rfind("postgresql:", 0) == 0) {
      // A hub that loads libpq with the library: now and then the leak checker of the
      // sanitizer build crashes at its exit while it walks a thread-local block of the
      // loaded libraries (after every thread of ours has ended). Its leaks are checked by
      // the in-process PostgreSQL tests and the SQLite hubs run the same code above it.
      const char* asan = getenv("ASAN_OPTIONS");
      std::string options = asan != nullptr ? std::string(asan) + ":" : std::string();
      // Options are separated by colons and a later one overrides an earlier one, so the caller's
      // settings are kept while leak detection is turned off: "x=1" becomes "x=1:detect_leaks=0".
      setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    }
    std::string binary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
    execl(binary.c_str(), "websql-hub", "start", "--home", home_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The log is the only channel from the child: 1000 looks, 20 ms apart, give the 20 seconds. The
  // hub was asked for port 0, so the port actually chosen is known only from this line.
  for (int i = 0; i < 1000; ++i) {
    std::string text = ReadFile(logFile);
    for (const std::string mark : {"listening on http://127.0.0.1:", "listening on https://127.0.0.1:"}) {
      size_t at = text.find(mark);
      if (at != std::string::npos) {
        // atoi stops at the first character that is not a digit, so the rest of the log after the
        // port does no harm.
        port_ = static_cast<uint16_t>(atoi(text.c_str() + at + mark.size()));
        return port_ != 0;
      }
    }
    int status = 0;
    // The hub ended before it listened. WNOHANG makes this a look rather than a wait, and a child
    // found ended is reaped by it, so pid_ must be cleared.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Out of time with the hub still running: pid_ is kept, so that stop() or the destructor can
  // still end it.
  return false;
}

int HubProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // The status is the hub's own only after a normal exit; death by a signal gives -1, the same as
  // having no hub to stop.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int HubProcess::stopWithin(int seconds) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // Ten looks a second, 100 ms apart: 3 seconds make 30 looks.
  for (int i = 0; i < seconds * 10; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends. The result -2
  // cannot be mistaken for an exit status, which is 0 to 255, or for the -1 of an abnormal end.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -2;
}

// This is more than a query: when the hub has ended it is reaped here and its exit status is
// dropped. A later stop() then returns -1, and stopCleanly() returns false even if the hub had
// exited with 0.
bool HubProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// The user is written straight into the database, not through the hub, so this needs the database
// made by the constructor but no running hub.
int HubProcess::addUser(const std::string& name, const std::string& password) {
  std::string error;
  int status = SqlAdminSetUser(database_, name, password, true, &error);
  if (status != 0) fprintf(stderr, "user add: %s\n", error.c_str());
  return status;
}

bool HubProcess::stopCleanly() {
  // The log is read only after the hub has ended, because sanitizers may write reports, such as
  // those on leaks, during exit.
  int status = stop();
  std::string text = log();
  bool reported = text.find("runtime error") != std::string::npos || text.find("Sanitizer") != std::string::npos;
  if (status != 0 || reported) fprintf(stderr, "hub exit %d, log:\n%s\n", status, text.c_str());
  return status == 0 && !reported;
}

std::string HubProcess::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HubProcess::log() const { return ReadFile(home_ + "/hub.log"); }

int HubProcess::count(const std::string& sql) {
  // The hub object is made at the first call and reused by later ones. The directory file must be
  // written and WGX_DATASERVERS must point at it before the object is constructed. For SQLite the
  // line reads "E2E_DB E2E_NODE sqlite:" followed by the file's path; a PostgreSQL URI stands
  // without a prefix.
  if (!dbHub_) {
    std::string directory = home_ + "/e2e-dataservers.txt";
    std::ofstream(directory) << "E2E_DB E2E_NODE " << (database_.compare(0, 11, "postgresql:") == 0 ? "" : "sqlite:")
                             << database_ << "\n";
    setenv("WGX_DATASERVERS", directory.c_str(), 1);
    dbHub_ = std::make_unique<WSQL_Hub>("E2E_DB", "e2e", "E2E_DB", nullptr);
  }
  return CountRows(dbHub_.get(), sql);
}

std::string SoapCall(const std::string& url, const std::string& method, long* status) {
  SoapClient client;
  std::string response;
  long http = 0;
  int rc = client.post(url, SoapEnvelope(method), &response, &http);
  if (status != nullptr) *status = http;
  return rc == SOAP_OK ? response : std::string();
}

std::string SoapCallFrom(const std::string& from, uint16_t port, const std::string& method) {
  std::string body = SoapEnvelope(method);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in hub{};
  hub.sin_family = AF_INET;
  hub.sin_port = htons(port);
  // The limit holds for each recv, not for the whole answer, so a hub that falls silent cannot
  // hang the test.
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  // Binding before connecting fixes the source address the hub sees. The local port stays 0, which
  // lets the system choose one. If a step fails, `answer` stays empty and so does the result.
  if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1 && inet_pton(AF_INET, "127.0.0.1", &hub.sin_addr) == 1 &&
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&hub), sizeof hub) == 0) {
    // "Connection: close" asks the hub to close after its answer, so the loop below can read until
    // recv returns 0 and need not interpret Content-Length.
    std::string request = "POST /soap/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                          "Connection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
      // send may take only part of the request, so the loop goes on from the bytes already sent.
      // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
      // the test program.
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // The first blank line ends the headers, and the four characters of "\r\n\r\n" are skipped with
  // them.
  size_t head = answer.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

std::string RawPost(const std::string& url, const std::string& body) {
  SoapClient client;
  std::string response;
  long http = 0;
  return client.post(url, body, &response, &http) == SOAP_OK ? response : std::string();
}

CurlReply HttpGet(const std::string& url, const std::string& user, const std::string& password) {
  // The header goes through a file, so that no password shows in a process list.
  std::string config = "url = \"" + url + "\"\n";
  if (!user.empty()) config += "header = \"Authorization: Basic " + base64(user + ":" + password) + "\"\n";
  TempDirectory scratch("websql-e2e-in");
  std::string file = scratch.AddFile("curl.conf", config);
  std::string output;
  RunShell("curl -s -g -w '\\n%{http_code}' -K '" + file + "'", &output);
  CurlReply reply;
  // curl's -w adds a newline and the status after the body, so the last newline is the cut, and
  // newlines within the body stay: "a\nb\n200" gives the body "a\nb" and the status 200. Without
  // an answer curl writes 000, which becomes 0.
  size_t cut = output.rfind('\n');
  if (cut != std::string::npos) {
    reply.status = std::atoi(output.c_str() + cut + 1);
    reply.body = output.substr(0, cut);
  }
  return reply;
}

CliRun RunCli(const std::string& hubUrl, const std::string& user, const std::string& password,
              const std::string& arguments, const std::string& input) {
  TempDirectory scratch("websql-e2e-in");
  std::string in = scratch.AddFile("input", input);
  std::string env = scratch.AddFile("password", password);
  // setsid: no controlling terminal, so the question reads standard input.
  std::string command = "WEBSQL_PASSWORD=\"$(cat '" + env + "')\" setsid -w env -u WEBSQL_USER HOME=/nonexistent "
                        "XDG_CONFIG_HOME= WEBSQL_LIB=" WEBSQL_BINARY_DIR "/libwebsql.so '" WEBSQL_BINARY_DIR
                        "/hosts/cli/websql-cli' --hub '" + hubUrl + "' --user '" + user + "' " + arguments + " <" +
                        in + " 2>&1";
  CliRun run;
  run.status = RunShell(command, &run.output);
  return run;
}

std::string PostgresNames(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    size_t close = sql[i] == '"' ? sql.find('"', i + 1) : std::string::npos;
    std::string name = close == std::string::npos ? std::string() : sql.substr(i + 1, close - i - 1);
    // Only a quoted name with a dot and no blank is taken for a table: "APPL.TABLE" becomes
    // appl.table, losing its quotes, while a quoted column name without a dot keeps quotes and
    // case. A quote that is never closed is copied like any other character.
    bool table = name.find('.') != std::string::npos && name.find(' ') == std::string::npos;
    if (!table) {
      out.push_back(sql[i]);
      continue;
    }
    for (char c : name) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Continues after the closing quote, since the loop's own ++i steps past it.
    i = close;
  }
  return out;
}
