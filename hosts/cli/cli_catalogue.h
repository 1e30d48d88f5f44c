// websql-cli's message catalogue: the messages the command shows and the result-code texts
// stand for, read from an XML file of <message number= severity= [category=] [values=]>
// elements, each with a <text> holding value slots {1}, {2}, ... and an <explanation>.
// One number may stand for different messages by category ("011E@S" and "011E@C") and by
// the number of values ("013E@C@1@file" and "013E@C"); category and values pick among them.
#ifndef WEBSQL_HOSTS_CLI_CLI_CATALOGUE_H
#define WEBSQL_HOSTS_CLI_CLI_CATALOGUE_H

#include <string>
#include <vector>

struct CliMessage {
  std::string number;       // e.g. "004I"
  std::string category;     // "S", "C" or empty (any)
  int values = -1;          // number of values it takes; -1 any
  std::string severity;     // "I" information, "W" warning, "E" error
  std::string text;         // with value slots {1}, {2}, ...
  std::string explanation;  // what it means and what to do
};

class CliCatalogue {
 public:
  CliCatalogue() = default;
  virtual ~CliCatalogue() = default;
  CliCatalogue(const CliCatalogue&) = delete;
  CliCatalogue& operator=(const CliCatalogue&) = delete;

  // Reads the catalogue file: 0, or 8 (cannot be read) / 6 (not a catalogue) with *error.
  int load(const std::string& path, std::string* error);
  // The message of that number that best fits the category and value count (an exact fit,
  // then the category alone, then the number alone); null when the number is unknown.
  const CliMessage* find(const std::string& number, const std::string& category = "",
                         int values = -1) const;
  size_t size() const { return messages_.size(); }

 private:
  std::vector<CliMessage> messages_;  // in file order
};

// The catalogue file `name`: in WEBSQL_MESSAGES (a directory), then <exeDir>/../share/websql/
// messages (installed), then <exeDir>/../../messages (build tree),
// then /usr/share/websql/messages; the first that exists, or the empty text.
std::string CliFindCatalogue(const char* name, const std::string& exeDir);

// The message text with each {n} replaced by values[n-1] (a slot without a value is empty).
std::string CliFormatMessage(const CliMessage& message, const std::vector<std::string>& values);

// Splits a result-code text "NNNS@C[@count@value...]" into the message number and the
// values. The last count-1 values are split off at the right, so that the first value (a
// list or file name) may itself hold '@'. False for an empty or malformed text.
bool CliParseResultText(const std::string& text, std::string* number, std::string* category,
                        std::vector<std::string>* values);

#endif
