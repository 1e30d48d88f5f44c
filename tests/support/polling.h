// Test support: waiting for something another process or thread does (a log line, a call
// served, a file written) without a fixed sleep.
#ifndef WEBSQL_TESTS_SUPPORT_POLLING_H
#define WEBSQL_TESTS_SUPPORT_POLLING_H

#include <chrono>
#include <thread>

// Asks `predicate` every 20 ms until it holds (true) or `seconds` pass; it is asked once more
// at the end, so a last change is not missed.
template <class Predicate>
bool Eventually(Predicate predicate, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

#endif
