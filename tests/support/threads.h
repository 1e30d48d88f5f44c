// Test support: the thread hammer of the threaded tests.
#ifndef WEBSQL_TESTS_SUPPORT_THREADS_H
#define WEBSQL_TESTS_SUPPORT_THREADS_H

#include <functional>

// Runs body(thread) on `threads` threads at once (thread = 0 .. threads-1) and waits for
// all of them.
void RunThreads(int threads, const std::function<void(int thread)>& body);

// Runs body(thread, round) for rounds 0 .. rounds-1 on each of `threads` threads at once,
// waits for all, and returns the sum of what the calls returned (their failures).
int HammerThreads(int threads, int rounds, const std::function<int(int thread, int round)>& body);

#endif
