// Test support: a client connection over a plain socket to 127.0.0.1, for tests that send
// HTTP bytes exactly as they stand (malformed heads, trickled heads, pipelined requests).
#ifndef WEBSQL_TESTS_SUPPORT_RAW_SOCKET_H
#define WEBSQL_TESTS_SUPPORT_RAW_SOCKET_H

#include <cstdint>
#include <string>

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; with `source` (e.g. "127.0.0.2") the socket is bound to
  // that local address first. connected() tells whether it worked.
  explicit RawConnection(uint16_t port, const char* source = nullptr);
  ~RawConnection();  // closes the socket
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends every byte; false when the peer is gone.
  bool send(const std::string& bytes);
  // Reads until the peer closes the connection or `seconds` pass. closed() tells which.
  // Everything read is kept in received().
  void readUntilClosed(double seconds);
  // Reads until received() contains `text`, the peer closes, or `seconds` pass. True when
  // the text arrived.
  bool readUntil(const std::string& text, double seconds);
  bool closed() const { return closed_; }
  const std::string& received() const { return received_; }
  // Number of HTTP status lines ("HTTP/1.1 400 ...") in received().
  int responses() const;

 private:
  // One wait of at most `seconds` for bytes; false when nothing more will come in time.
  bool readSome(double seconds);
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

#endif
