// Where the files of meta requests may be: names resolved inside a set of folders (the
// document directory for attach, prefix, suffix, execute and style-sheet files; the export
// folders of WGX_EXPORT_DIRS for export files). A name never reaches outside its folders,
// neither by a ".." component nor by a symbolic link that leads elsewhere.
#ifndef WEBSQL_SPECIAL_SPATH_H
#define WEBSQL_SPECIAL_SPATH_H

#include <string>
#include <vector>

// Resolves `name` inside `folders` (at least one). A relative name is taken relative to the
// first folder; an absolute one must lie inside one of them. Every folder on the way that
// exists is followed through its links and must stay inside the folder; the file itself
// need not exist (an export creates it), but a link in its place must lead inside too.
// 0 with the path in *path; 6 for an empty name, a ".." component, or a path that leaves
// the folders; 5 when no folder exists.
int WSQL_ResolveInside(const std::vector<std::string>& folders, const std::string& name, std::string* path);

// The folders of a space-separated setting value; `fallback` when the value names none.
std::vector<std::string> WSQL_SplitFolders(const std::string& value, const std::string& fallback);

#endif
