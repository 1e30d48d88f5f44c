// User passwords: Argon2id hashes in the library's string form, their verification with the
// library's own verify, and a short-lived cache of credentials verified a moment ago so that
// a hub that validates every log-on does not pay the hash each time.
//
// The cache keeps, per verified log-on, a keyed digest of user id, password and stored hash
// (the key is made at random for the process) and an expiry time: never the password. A
// changed password changes the stored hash, so its old cache entries match no more.
#ifndef WEBSQL_PLATFORM_PASSWORD_H
#define WEBSQL_PLATFORM_PASSWORD_H

#include <cstddef>
#include <string>

// The longest password a login record holds.
constexpr size_t kPasswordMaxLength = 16;

// Hashes `password` into *hash (Argon2id, interactive limits). Returns 0, 6 for an empty
// password or one longer than kPasswordMaxLength (never cut), 7 when the hash could not be
// made (no memory).
int PasswordHash(const std::string& password, std::string* hash);

// True when `password` matches `hash` (a PasswordHash result). Uses the cache: a match of
// the same user id, password and hash verified within the expiry (WGX_LOGON_CACHE_SECONDS,
// default 120; 0 turns the cache off) is answered without hashing.
bool PasswordVerify(const std::string& userId, const std::string& password, const std::string& hash);

// The number of cached verifications (for tests and statistics).
size_t PasswordCacheSize();

// Forgets every cached verification (after a password change or a user's removal).
void PasswordCacheClear();

// Fills `buffer` with `length` random characters from letters and digits (for generated
// passwords and secrets). Returns 0, or 8 when the random source failed.
int PasswordRandomText(char* buffer, size_t length);

#endif
