/*
 * Small servers on the loopback address that stand in for a mail server and a web server. One
 * background thread accepts connections and hands each to the derived class's serve(), one after
 * another, so a second client waits until the first is done. What serve() records or sends is
 * shared with the test's thread and guarded by mutex_. start() has to succeed before the port is
 * known, and stop() joins the thread before it closes the listening socket.
 */
#include "tests/e2e/support/loopback_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return false;
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, when listener_ and port_ have their final values.
  thread_ = std::thread([this] { run(); });
  return true;
}

// The thread is joined before the descriptor is closed, so run() never polls a closed one. The two
// checks make a second call harmless, which is needed because a derived destructor and the base
// destructor both call it.
void LoopbackServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void LoopbackServer::run() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    // The poll gives up after 100 ms, so an idle thread notices stopping_ soon.
    if (poll(&wait, 1, 100) <= 0) continue;
    int socket = accept(listener_, nullptr, nullptr);
    if (socket < 0) continue;
    // A client that sends nothing for 5 seconds makes recv fail, which ends its serve() and keeps
    // stop() from waiting on it without end.
    timeval limit{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    serve(socket);
    close(socket);
  }
}

// Reads byte by byte so that nothing after the newline is taken from the socket; FixedHttpServer
// reads the body directly after its last header line. The line keeps its "\r\n". False means end,
// error, timeout or a line over 1 MiB.
bool LoopbackServer::readLine(int socket, std::string* line) {
  line->clear();
  char c;
  while (recv(socket, &c, 1, 0) == 1) {
    *line += c;
    if (c == '\n') return true;
    if (line->size() > (1u << 20)) return false;
  }
  return false;
}

void LoopbackServer::writeAll(int socket, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Stops here and not just in the base destructor: the thread runs this class's serve() and uses
// its members, which are gone by the time the base destructor runs.
SmtpServer::~SmtpServer() { stop(); }

std::vector<ReceivedMail> SmtpServer::mails() {
  std::lock_guard<std::mutex> hold(mutex_);
  return mails_;
}

bool SmtpServer::waitFor(size_t count, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (mails().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the final sleep, so a mail that arrived during it still counts; with ms =
  // 0 this is the only look.
  return mails().size() >= count;
}

std::vector<std::string> SmtpServer::commands() {
  std::lock_guard<std::mutex> hold(mutex_);
  return commands_;
}

void SmtpServer::serve(int socket) {
  writeAll(socket, "220 localhost test mail server\r\n");
  ReceivedMail mail;
  std::string line;
  while (readLine(socket, &line)) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      commands_.push_back(line);
    }
    std::string verb = line.substr(0, 4);
    for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The argument starts after the first colon, or at the sixth character when there is none:
    // "MAIL FROM:<x> SIZE=10" gives "<x> SIZE=10", which the MAIL case cuts at the blank to "<x>".
    std::string argument = line.size() > 5 ? line.substr(line.find(':') == std::string::npos ? 5 : line.find(':') + 1)
                                           : std::string();
    while (!argument.empty() && (argument.back() == '\r' || argument.back() == '\n')) argument.pop_back();
    if (verb == "EHLO" || verb == "HELO") {
      writeAll(socket, "250 localhost\r\n");
    } else if (verb == "MAIL") {
      // A new MAIL starts from an empty record, so recipients and text of an earlier mail on the
      // same connection do not carry over.
      mail = ReceivedMail();
      mail.from = argument.substr(0, argument.find(' '));
      writeAll(socket, "250 OK\r\n");
    } else if (verb == "RCPT") {
      mail.recipients.push_back(argument);
      writeAll(socket, "250 OK\r\n");
    } else if (verb == "DATA") {
      writeAll(socket, "354 go ahead\r\n");
      while (readLine(socket, &line)) {
        if (line == ".\r\n") break;
        mail.raw += line;
        // SMTP doubles a dot that starts a line, so that a lone dot can end the mail. `data` has
        // the extra dot removed ("..a" becomes ".a"), while `raw` keeps the line as it was sent.
        mail.data += (line.compare(0, 2, "..") == 0) ? line.substr(1) : line;
      }
      {
        std::lock_guard<std::mutex> hold(mutex_);
        // Stored before the acceptance is sent, so a client that has seen "250 accepted" can rely
        // on the mail being in mails().
        mails_.push_back(mail);
      }
      writeAll(socket, "250 accepted\r\n");
    } else if (verb == "QUIT") {
      writeAll(socket, "221 bye\r\n");
      return;
    } else {
      writeAll(socket, "250 OK\r\n");
    }
  }
}

FixedHttpServer::~FixedHttpServer() { stop(); }

void FixedHttpServer::setResponse(const std::string& response) {
  std::lock_guard<std::mutex> hold(mutex_);
  response_ = response;
}

int FixedHttpServer::requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

void FixedHttpServer::serve(int socket) {
  // Reads the head and the body the Content-Length announces, then answers and closes.
  std::string line;
  size_t length = 0;
  while (readLine(socket, &line) && line != "\r\n") {
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
  }
  std::string body(length, '\0');
  size_t got = 0;
  // The body is read before answering because closing a socket with unread input can reset the
  // connection and lose the answer. Without a Content-Length the length is 0 and nothing is read.
  while (got < length) {
    ssize_t n = recv(socket, &body[got], length - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  std::string response;
  {
    // The response is copied under the lock and sent after it, so a slow client does not hold up
    // setResponse() or requests().
    std::lock_guard<std::mutex> hold(mutex_);
    ++requests_;
    response = response_;
  }
  writeAll(socket, response);
}

// `extraHeaders` goes in as it stands, so each header in it must bring its own "\r\n"; the "\r\n"
// after it is the blank line that ends the head.
std::string HttpResponse(const std::string& status, const std::string& body, const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}
