// Test support: one value read straight from a database file, beside the process that
// serves it (what it stored, or whether the file is still sound).
#ifndef WEBSQL_TESTS_SUPPORT_SQLITE_FILE_H
#define WEBSQL_TESTS_SUPPORT_SQLITE_FILE_H

#include <string>

// The integer of the first column of `sql`'s first row on the database file `file`, read on
// a connection of its own (-1 when it cannot be read); its text in *text when asked.
int SqliteScalar(const std::string& file, const std::string& sql, std::string* text = nullptr);

#endif
