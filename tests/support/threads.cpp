// Test support: the thread hammer.
#include "tests/support/threads.h"

#include <atomic>
#include <thread>
#include <vector>

// Starts one thread per index and joins them all; the hammer adds up its calls' results on top.
void RunThreads(int threads, const std::function<void(int thread)>& body) {
  std::vector<std::thread> running;
  running.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) running.emplace_back(body, t);
  for (auto& thread : running) thread.join();
}

int HammerThreads(int threads, int rounds, const std::function<int(int thread, int round)>& body) {
  // Atomic because the threads add to it concurrently: 4 threads of 100 rounds, each returning 1,
  // give 400.
  std::atomic<int> failures{0};
  RunThreads(threads, [&](int t) {
    for (int round = 0; round < rounds; ++round) failures += body(t, round);
  });
  return failures.load();
}
