// User passwords: Argon2id hashes in the library's string form, their verification with the
// library's own verify, a short-lived cache of credentials verified a moment ago so that a
// hub that validates every log-on does not pay the hash each time, and the guards that keep
// a flood of wrong passwords from taking the hub's memory and time.
//
// The cache keeps, per verified log-on, a keyed digest of user id, password and stored hash
// (the key is made at random for the process) and an expiry time: never the password. A
// changed password changes the stored hash, so its old cache entries match no more. An entry
// close to its expiry (the last quarter of its life) is verified again by one caller while
// the others go on using it; callers of an entry that has expired while another caller
// verifies it wait for that verification instead of running their own. Each thread keeps
// a copy of the last few entries it found fresh (digest and fresh time only), which it uses
// without the cache's lock until that time; emptying the cache ends those copies too.
//
// Guards against wrong-password floods:
// - At most WGX_MAX_HASH_VERIFY (default 2) hashes or verifications run at once; further
//   callers wait for a slot. Each takes 64 MiB.
// - Failures are counted per client address and per user id (a bounded record; a key's
//   record is forgotten a minute after its last failure). From the 5th failure within that
//   minute a key is backed off for 0.5 s, doubling with each further failure up to 4 s:
//   never a lasting lock-out. Log-ons refused during a back-off do not count.
//   - During a back-off, a log-on that failed lately for the key (the same user id,
//     password and hash) is refused without a hash: retries of a wrong password cost
//     nothing, while the right password is still verified at once.
//   - An address with 20 failures or more within the minute (many passwords or users tried
//     from one place) has every log-on refused without a hash during its back-off, unless
//     the credentials are in the cache of verified ones.
//   A user id is never refused more than that: attackers elsewhere cannot keep its owner
//   out, however often they fail under the user's name.
#ifndef WEBSQL_PLATFORM_PASSWORD_H
#define WEBSQL_PLATFORM_PASSWORD_H

#include <cstddef>
#include <cstdint>
#include <string>

// The longest password a login record holds.
constexpr size_t kPasswordMaxLength = 16;

// Hashes `password` into *hash (Argon2id, interactive limits). Returns 0, 6 for an empty
// password or one longer than kPasswordMaxLength (never cut), 7 when the hash could not be
// made (no memory).
[[nodiscard]] int PasswordHash(const std::string& password, std::string* hash);

// True when `password` matches `hash` (a PasswordHash result), for a log-on of `userId` from
// `client` (the caller's address; "" when unknown). Uses the cache: a match of the same user
// id, password and hash verified within the expiry (WGX_LOGON_CACHE_SECONDS, default 120;
// 0 turns the cache off) is answered without hashing. False as well, without a hash, for a
// log-on the back-off refuses (above).
[[nodiscard]] bool PasswordVerify(const std::string& userId, const std::string& password, const std::string& hash,
                                  const std::string& client = std::string());

// The number of cached verifications (for tests and statistics).
size_t PasswordCacheSize();

// Forgets every cached verification (after a password change or a user's removal).
void PasswordCacheClear();

// Forgets every failure record (every back-off ends).
void PasswordFailuresClear();

// Counts of the hashes and verifications run (for tests and statistics).
struct PasswordHashStats {
  uint64_t runs = 0;   // hashes and verifications run since the last reset
  int running = 0;     // running now
  int peak = 0;        // most run at once since the last reset
};
PasswordHashStats PasswordStats();
void PasswordStatsReset();

// Replaces the millisecond clock of the cache and the back-off (a monotonic clock unless
// set; null restores it). For tests.
void PasswordSetClock(int64_t (*nowMillis)());

// Fills `buffer` with `length` random characters from letters and digits (for generated
// passwords and secrets). Returns 0, or 8 when the random source failed.
[[nodiscard]] int PasswordRandomText(char* buffer, size_t length);

#endif
