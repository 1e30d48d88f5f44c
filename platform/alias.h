// Alias registry: 32-bit handles for live objects, handed to clients instead of pointers.
// Handles are not guessable and never repeat within a process: each is a fresh counter
// value passed through a keyed 32-bit permutation, so a released handle is never handed
// out again (until 2^32 reservations) and gives nothing once released. 0 is never a handle.
#ifndef WEBSQL_PLATFORM_ALIAS_H
#define WEBSQL_PLATFORM_ALIAS_H

#include <cstdint>

// Registers `object` (not null) and returns its handle, or 0 when none can be had.
[[nodiscard]] uint32_t ReserveAlias(void* object);

// The object registered under `alias`, or null for a released, unknown or 0 handle.
void* ConvertAlias(uint32_t alias);

// Forgets `alias`. Returns 0, or 5 when it was not registered.
[[nodiscard]] int ReleaseAlias(uint32_t alias);

#endif
