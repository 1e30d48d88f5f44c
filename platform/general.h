// General library: directory listing over one or more directories, calendar breakdown of
// the current time, and the per-thread context of service threads.
#ifndef WEBSQL_PLATFORM_GENERAL_H
#define WEBSQL_PLATFORM_GENERAL_H

#include <cstddef>
#include <string>
#include <vector>

// Lists the entries of a directory, or of every directory that a configuration variable
// names (its value is a ':'-separated list; empty parts are skipped). Entries come
// directory by directory in the order of the list, each directory's entries sorted by name;
// "." and ".." are never listed. Sub-directories are listed like files (callers filter).
class DirectorySearch {
 public:
  DirectorySearch() = default;
  virtual ~DirectorySearch() = default;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Opens a listing. With `variable` non-null and its value naming at least one directory,
  // the directories are those the variable names; otherwise `path` is the one directory. Mode 'R' (read) is the
  // only mode. A directory of the list that cannot be read is skipped (error record).
  // Returns 0, 6 for a bad mode or nothing named, 8 when no named directory can be read.
  [[nodiscard]] int OpenDirectory(const char* variable, const char* path, char mode);

  // The next entry's name into *name. Returns 0, 5 at the end, -1 when not open.
  [[nodiscard]] int ReadDirectory(std::string* name);

  // The directory that holds the entry last read, into *directory. Returns 0, 5 before the
  // first entry or after the end, -1 when not open.
  [[nodiscard]] int QueryDirectory(std::string* directory) const;

  // Ends the listing. Returns 0.
  int CloseDirectory();

 private:
  struct Entry {
    size_t directory;  // index into directories_
    std::string name;  // entry name
  };
  std::vector<std::string> directories_;  // directories that could be read
  std::vector<Entry> entries_;            // all entries, in listing order
  size_t next_ = 0;                       // index of the next entry to hand out
  bool open_ = false;
};

// Splits a ':'-separated directory list into its non-empty parts.
std::vector<std::string> DirectoryList(const std::string& list);

// The current time broken down into calendar fields.
struct CalendarTime {
  int year;         // e.g. 2026
  int month;        // 1-12
  int day;          // 1-31
  int hour;         // 0-23
  int minute;       // 0-59
  int second;       // 0-60
  int millisecond;  // 0-999
  int weekday;      // 0 Sunday - 6
};
// Breaks the current time down in local time (`local`) or UTC. Returns 0, or 8 on failure.
[[nodiscard]] int CalendarNow(CalendarTime* out, bool local);
// Breaks `seconds` since the epoch down the same way.
[[nodiscard]] int CalendarBreakdown(long long seconds, CalendarTime* out, bool local);

// Per-thread context of a service thread: names the thread in trace records. Created at
// the start of the thread and destroyed before it ends; may be null when creation fails.
struct ThreadContext {
  std::string name;  // name shown in trace records
};
ThreadContext* ThreadContextCreate(const char* name);
void ThreadContextDestroy(ThreadContext* context);

#endif
