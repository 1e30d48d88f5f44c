// Which statement texts are commands: selects on the command tables, however spelled.
#include <gtest/gtest.h>

#include "platform/sqlclient.h"

namespace {

// The answer depends on the table after FROM and on the shape of the WHERE clause, not on a search
// for the name. A command table's name inside a literal, or as the start of a longer name such as
// CLACTLCLX, gives false. A select without a WHERE clause is still a command, and empty or null
// text gives false.
TEST(SqlIsCommand, SelectsOnTheCommandTablesOnly) {
  struct Case {
    const char* text;
    bool command;
  } cases[] = {
      {"SELECT CMDID FROM Q7SRV.CLACTLCL WHERE CLCMD = \"x\"", true},
      {"select * from q7srv.clactrmt where clcmd = 'x'", true},
      {"\n  SELECT\tCMDID  FROM  Q7Srv.ClActRmt  AT (\"HUB_LOCAL\")  WHERE  CLCMD=N\"x\" ;", true},
      {"SELECT CMDID FROM Q7SRV.CLACTLCL", true},
      {"SELECT CMDID FROM Q7SRV.CMDLOG", false},
      {"SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = \"Q7SRV.CLACTLCL\"", false},
      {"SELECT CMDID FROM Q7SRV.CLACTLCLX WHERE CLCMD = \"x\"", false},
      {"INSERT INTO Q7SRV.CLACTLCL ( CLCMD ) VALUES ( \"x\" )", false},
      {"SELECT CMDID FROM Q7SRV.CLACTLCL WHERE CLCMD = \"x\" OR 1 = 1", false},  // refused by the dialect
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SqlIsCommand(c.text), c.command) << (c.text != nullptr ? c.text : "(null)");
  }
}

}  // namespace
