#!/usr/bin/env bash
# What the clang build of scripts/test refuses: each case is compiled with the build's
# warnings and `scripts/test --clang-flags`; a case names the diagnostic that must stop it,
# or "ok" when it must compile. The lock cases use the annotations of platform/thread_safety.h.
set -u
root=${1:?usage: clang_checks.sh SOURCE_ROOT}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ is missing (scripts/setup installs it)"; exit 1; }
flags=$("$root/scripts/test" --clang-flags) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

check() {  # name, wanted ("ok" or the diagnostic that must be an error), source
  local name=$1 wanted=$2 source=$3 rc=0
  printf '#include "platform/thread_safety.h"\n#include <cstdint>\n#include <cstddef>\n%s\n' "$source" > "$work/case.cpp"
  # shellcheck disable=SC2086
  clang++ -std=c++17 -I "$root" -fsyntax-only -Wall -Wextra -Wshadow -Wconversion $flags "$work/case.cpp" \
    > "$work/out" 2>&1 || rc=$?
  if [ "$wanted" = ok ]; then
    if [ "$rc" -ne 0 ] || grep -q 'warning:' "$work/out"; then
      echo "FAIL $name: should compile cleanly"; cat "$work/out"; failures=$((failures + 1)); return
    fi
  elif [ "$rc" -eq 0 ] || ! grep -q "error: .*\[-Werror,-W$wanted" "$work/out"; then
    echo "FAIL $name: should stop with -W$wanted"; cat "$work/out"; failures=$((failures + 1)); return
  fi
  passed=$((passed + 1))
}

check "guarded field under its lock" ok '
struct Counter {
  WSQL_Mutex lock;
  int value WSQL_GUARDED_BY(lock) = 0;
  void bump() { WSQL_MutexLock hold(lock); ++value; }
};'
check "guarded field without its lock" thread-safety '
struct Counter {
  WSQL_Mutex lock;
  int value WSQL_GUARDED_BY(lock) = 0;
  void bump() { ++value; }
};'
check "required lock not held by the caller" thread-safety '
struct Counter {
  WSQL_Mutex lock;
  int value WSQL_GUARDED_BY(lock) = 0;
  void bumpLocked() WSQL_REQUIRES(lock) { ++value; }
  void bump() { bumpLocked(); }
};'
check "excluded lock taken twice" thread-safety '
struct Counter {
  WSQL_Mutex lock;
  int value WSQL_GUARDED_BY(lock) = 0;
  void reset() WSQL_EXCLUDES(lock) { WSQL_MutexLock hold(lock); value = 0; }
  void bump() { WSQL_MutexLock hold(lock); reset(); }
};'
check "lock left held at the end" thread-safety '
struct Counter {
  WSQL_Mutex lock;
  void enter() { lock.lock(); }
};'
check "condition wait under the unique lock" ok '
#include <condition_variable>
struct Queue {
  WSQL_Mutex lock;
  std::condition_variable ready;
  int items WSQL_GUARDED_BY(lock) = 0;
  void take() {
    WSQL_UniqueLock hold(lock);
    ready.wait(hold.waitable(), [this]() WSQL_REQUIRES(lock) { return items > 0; });
    --items;
  }
};'
check "64-bit size into 32 bits" shorten-64-to-32 'uint32_t cut(size_t n) { return n; }'
check "int into 16 bits" implicit-int-conversion 'int16_t cut(int n) { return n; }'
check "floating point into an int" float-conversion 'int whole(double d) { return d; }'
check "local shadows a parameter" shadow 'int f(int n) { { int n = 2; return n; } }'
check "explicit narrowing" ok 'uint32_t cut(size_t n) { return static_cast<uint32_t>(n); }'

echo "clang build checks: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
