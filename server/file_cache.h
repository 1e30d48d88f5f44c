// Contents of recently served documents, kept in memory and checked against the file on
// every use (device, inode, size and modification time), so that a changed or replaced
// file is read again. Small files only: WGX_FILE_CACHE_ENTRY bytes each (default 256 KiB)
// and WGX_FILE_CACHE_SIZE bytes in all (default 16 MiB; 0 turns the cache off). Shared by
// the request threads.
#ifndef WEBSQL_SERVER_FILE_CACHE_H
#define WEBSQL_SERVER_FILE_CACHE_H

#include <sys/stat.h>

#include <memory>
#include <string>

struct WSQL_CachedFile {
  std::string data;  // the file's bytes
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
};

// The cached contents of `path` when `info` (a fresh stat of it) still describes them,
// else null.
std::shared_ptr<const WSQL_CachedFile> WSQL_FileCacheLookup(const std::string& path, const struct stat& info);
// Reads the open file `fd` (described by `info`) whole and keeps it when it is small
// enough; null when it is not kept (too large, cache off, or a read failure).
std::shared_ptr<const WSQL_CachedFile> WSQL_FileCacheLoad(const std::string& path, int fd, const struct stat& info);

#endif
