// The attribute-file parser: finds the attribute files (names holding "atr" or "ATR"),
// reads them line by line ("keyword value", one fact a line) and turns each complete item
// of a file into a WSQL_Column of a WSQL_Table in the catalog.
//
// Every operation is virtual, and the keyword handlers are reached through a table of
// member-function pointers, so a subclass's override of a handler is the one called.
//
// Bad input never stops a scan: a line too long to be an attribute line or holding a NUL
// byte is skipped whole (never split into two lines), an unreadable file is skipped, and
// the catalog keeps whatever was added before a failure; trace records say what was skipped.
//
// Results: 0 success; 2 no file is open; 5 end of input, or an incomplete item or pair;
// 7 a table or column could not be created or added; 8 a file could not be opened. Other
// values are statuses passed up from the directory listing or the catalog.
#ifndef WEBSQL_CATALOG_ATRP_H
#define WEBSQL_CATALOG_ATRP_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalog/cat.h"
#include "catalog/enum.h"
#include "foundation/lst.h"

class WSQL_AttrParser {
 public:
  // Widths of the current item's fields: longer values keep their first characters.
  static constexpr size_t kMaxApplication = 9;
  static constexpr size_t kMaxObject = 79;
  static constexpr size_t kMaxAttribute = 79;
  static constexpr size_t kMaxTable = 11;
  static constexpr size_t kMaxColumn = 11;
  // Longest line read; a longer one is skipped whole.
  static constexpr size_t kMaxLine = 65536;
  // Largest scale taken from a `scal` line (implied decimal places of a 32-bit integer
  // shown as a decimal number); a larger one is ignored.
  static constexpr int32_t kMaxScale = 18;

  using Handler = int (WSQL_AttrParser::*)(char* value);
  struct KeywordRow {
    const char* keyword;  // four characters; null ends the table
    Handler handler;      // a virtual operation
  };
  // name, colu, tabl, type, appl, slng, entr, opgr, vale, vali, scal; then a null row.
  static const KeywordRow kKeywords[];

  // The parser fills `catalog` (borrowed) or, when it is null, the process's catalog
  // (WSQL_CatalogPtr), creating that when it does not exist yet.
  explicit WSQL_AttrParser(WSQL_Catalog* catalog = nullptr);
  WSQL_AttrParser(const WSQL_AttrParser&) = delete;
  WSQL_AttrParser& operator=(const WSQL_AttrParser&) = delete;
  virtual ~WSQL_AttrParser();  // closes an open file, releases the current item

  // Reads one attribute file `file` of directory `dir` (null: the default directory).
  // Returns the last parse result (0), or 8 when the file cannot be opened.
  [[nodiscard]] virtual int parseFile(const char* dir, const char* file);
  // Reads every attribute file of `dir`, or, when dir is null, of the directories that
  // getDefaultEnv() names (getDefaultDir() when it names none). Returns the status of the
  // last file read, or the listing's status when no directory can be listed.
  [[nodiscard]] virtual int parseDir(const char* dir);

  // Opens `path` for reading: 0, or 8 (error record with errno).
  [[nodiscard]] virtual int openFile(const char* path);
  // The next line into *line, without its newline; lines longer than kMaxLine or holding
  // a NUL byte are passed over (trace record). 0, 5 at the end of the file or on a read
  // error, WSQL_ATTR_NOT_OPEN when no file is open.
  [[nodiscard]] virtual int getLine(std::string* line);
  // Closes the file: 0, or WSQL_ATTR_NOT_OPEN when none is open.
  virtual int closeFile();
  enum : int { WSQL_ATTR_NOT_OPEN = 2 };  // the parser's own status beside the general ones

  // "QW_ATTRLIB" when that variable is set, otherwise "ATTRLIB". Never null.
  virtual const char* getDefaultEnv();
  // The value of QW_ATTRLIB, else of ATTRLIB, else ".".
  virtual std::string getDefaultDir();
  // *out = dir "/" file (a null dir replaced by getDefaultDir()); returns out->c_str().
  virtual const char* getFullName(std::string* out, const char* dir, const char* file);

  // Dispatches one line (terminated text) to its keyword handler. Characters 2 to 4 of the
  // line are folded to lower case in place. A line without a blank or shorter than four
  // characters is ignored (0). Returns the handler's result.
  virtual int parse(char* line);
  // Completes the current item: 0 when it became a column or was dropped by the skip rule;
  // 5 when it has no column or no attribute name (nothing is reset); 7 when a table or
  // column could not be created or added; otherwise the list's status.
  virtual int doPending();
  // Called for every line whose keyword is not in the table. Does nothing; returns 0.
  virtual int handleUnknownElement(char* line, char* value);

  // Keyword handlers. Each takes the line's value (which it may change in place) and
  // returns 0.
  virtual int doEntry(char* value);
  virtual int doAttribute(char* value);
  virtual int doColumn(char* value);
  virtual int doTable(char* value);
  virtual int doType(char* value);
  virtual int doLength(char* value);
  virtual int doApplication(char* value);
  virtual int doOpGroup(char* value);
  virtual int doVale(char* value);
  virtual int doVali(char* value);
  virtual int doScale(char* value);

  // Removes leading blanks (the blank character only) and trailing blanks, carriage
  // returns and line feeds in place; length -1 measures the text first. Returns text.
  static char* trim(char* text, int length = -1);
  // Folds ASCII letters to upper case in place. Returns text.
  static char* toUpper(char* text);

  // The current item, as the handlers have set it so far (for subclasses and tests).
  struct Item {
    std::string application;    // `appl`, upper case
    std::string objectName;     // `name`, the part before the first '.'
    std::string attributeName;  // `name`, the part after the first '.', cleaned
    std::string table;          // `tabl`, upper case
    std::string column;         // `colu`, upper case
    int32_t length = 0;         // `slng` (the catalog keeps no length)
    int32_t type = 0;           // `type`, as a column type code
    int32_t skip = 0;           // `entr`, `opgr`, `name`: the item is dropped when above 0
    int32_t scale = 0;          // `scal`
    LinkedList* enums = nullptr;      // owned list of complete WSQL_Enum pairs, or null
    WSQL_Enum* pending = nullptr;     // owned first half of a pair, or null
  };
  const Item& currentItem() const { return item_; }
  const char* currentFileName() const { return currentFile_.c_str(); }

 protected:
  // Empties the whole current item (releasing its enumerations).
  void clearCurrentItem();
  // Resets the item for the next one: attribute name and column empty, length 4, type 0,
  // skip 0, scale 0, enumerations released. Application, object name and table are kept.
  void makeNewItem();
  // The catalog the parser fills, or null when none could be created.
  WSQL_Catalog* catalog();

 private:
  void releaseEnums();
  int scanDirectory(const char* dir);               // parseDir without its flow events
  int readFile(const char* dir, const char* file);  // parseFile without its flow events

  WSQL_Catalog* target_;       // borrowed; null: the process's catalog
  std::string currentFile_;    // name of the file being read; given to the tables it makes
  FILE* file_ = nullptr;       // the open attribute file, or null
  long lineNumber_ = 0;        // lines read from the open file
  long skippedLines_ = 0;      // lines of the open file skipped as too long or binary
  Item item_;                  // the item being assembled
};

// Cleans an attribute name in place: deletes every character that is not an ASCII letter,
// digit or underscore, then deletes characters from the front until the text begins with
// a letter or is empty. 'Disk Used %' -> 'DiskUsed', '2nd-Value' -> 'ndValue'. Returns 0.
int WSQL_ConvertAttr(char* text);

// True when a directory entry of the attribute folder is read as an attribute file: its
// name holds "atr" or "ATR".
bool WSQL_IsAttributeFileName(const std::string& name);

#endif
