// Fault guard: a guarded region is a try/catch boundary. An exception that leaves the region
// (an abnormal end) is caught here; the guard writes the region's fixed message as an error
// record and returns the region's failure status instead of ending the process.
#ifndef WEBSQL_PLATFORM_FAULT_H
#define WEBSQL_PLATFORM_FAULT_H

#include <exception>
#include <type_traits>
#include <utility>

#include "platform/status.h"

// Writes the guard's error record: message, and what the exception said when it said anything.
void FaultReport(const char* message, const char* what);

class FaultFrame {
 public:
  // message: the fixed text reported on an abnormal end ("Abend detected parsing Client Data").
  // status: returned on an abnormal end (WSQL_ST_FAULT where nothing else is said).
  explicit FaultFrame(const char* message, int status = WSQL_ST_FAULT) : message_(message), status_(status) {}
  virtual ~FaultFrame() = default;
  FaultFrame(const FaultFrame&) = delete;
  FaultFrame& operator=(const FaultFrame&) = delete;

  // Runs body() inside the guard. body returns int (its result is returned) or void (0 is
  // returned). On an abnormal end returns the frame's status and sets abended().
  template <class Body>
  [[nodiscard]] int run(Body&& body) noexcept {
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        std::forward<Body>(body)();
        return 0;
      } else {
        return static_cast<int>(std::forward<Body>(body)());
      }
    } catch (const std::exception& e) {
      abended_ = true;
      FaultReport(message_, e.what());
    } catch (...) {
      abended_ = true;
      FaultReport(message_, nullptr);
    }
    return status_;
  }

  bool abended() const { return abended_; }
  int status() const { return status_; }

 private:
  const char* message_;  // fixed text of the region, not owned
  int status_;           // result of an abnormal end
  bool abended_ = false; // set when an abnormal end was caught
};

#endif
