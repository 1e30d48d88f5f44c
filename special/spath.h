// Where the files of meta requests may be: names resolved inside a set of folders (the
// document directory for attach, prefix, suffix, execute and style-sheet files; the export
// folders of WGX_EXPORT_DIRS for export files). A name never reaches outside its folders,
// neither by a ".." component nor by a symbolic link that leads elsewhere, and an export
// never writes a file the hub itself reads.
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
[[nodiscard]] int WSQL_ResolveInside(const std::vector<std::string>& folders, const std::string& name,
                                     std::string* path);

// The files the hub itself reads, which no export may write whatever folders the export
// settings name.
struct WSQL_HubFiles {
  std::string documentDirectory;   // pages, style sheets, request files, the hub list file
  std::string attributeFolder;     // attribute files; empty when none is set
  std::vector<std::string> files;  // single files: the hub list file and its work and backup
                                   // files, the configuration, the data-server directory,
                                   // the database (names that do not exist yet count too)
};

// True when an export must not write `path` (a path as WSQL_ResolveInside gives it, its
// folder resolved through its links): one of `hub.files`; an attribute file (a name holding
// "atr" or "ATR", as the catalog reads them) inside the attribute folder; or a file that
// exists inside the document directory, unless it lies inside one of `exportFolders` that itself lies below the
// document directory (a folder the operator gave to exports there on purpose).
bool WSQL_HubReadsFile(const WSQL_HubFiles& hub, const std::vector<std::string>& exportFolders,
                       const std::string& path);

// The folders of a space-separated setting value; `fallback` when the value names none.
std::vector<std::string> WSQL_SplitFolders(const std::string& value, const std::string& fallback);

#endif
