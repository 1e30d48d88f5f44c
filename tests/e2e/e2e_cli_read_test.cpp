// websql-cli for scripts against a live hub: the read commands (lists, show, systems) in
// each output format, the outcome of an edit as JSON and CSV with the refused names, and a
// script that lists, adds, checks and removes a member from exit statuses and JSON alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/cli_streams.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

// Drives websql-cli as a script would and compares its JSON through jq, its CSV as exact text and
// its exit statuses, with row counts from the database as the second witness. The seeded list
// E2E_Pair is shared by the tests, which rely on it holding exactly two members, so a test that
// adds one takes it away before it ends. Refused, declined and dry runs must leave that count
// alone.
class CliForScripts : public LiveHubSuite<CliForScripts> {
 public:
  // A second list of two members, for the counts of `lists`.
  static std::string extraRows() {
    std::string sql;
    // Gives the list E2ENode(41) and E2ENode(42), the names that the tests below expect or try to
    // add again.
    for (int i = 1; i <= 2; ++i) {
      sql += std::string("INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, "
                         "NODETYPE, QIBCLASSID) VALUES ('") + E2ENode(40 + i) + "', 'E2E_Pair', '" + kLinuxAffinity +
             "', '', '', 'demo', 'M', '5529');\n";
    }
    return sql;
  }

 protected:
  // The password is a parameter so that a case can log on with a wrong one; hub and user are put
  // before the arguments, which therefore begin with the command word.
  CliStreams cli(const std::string& arguments, const std::string& input = "",
                 const std::string& password = kE2EPassword) {
    return RunCliStreams("--hub " + ShellWord(hub->url("/soap")) + " --user " + kE2EUser + " " + arguments,
                         "WEBSQL_PASSWORD=" + ShellWord(password), input);
  }
  int members(const std::string& list) {
    return hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"" + list + "\"");
  }
};

TEST_F(CliForScripts, ListsInEveryFormat) {
  CliStreams json = cli("lists -o json");
  ASSERT_EQ(json.status, 0) << json.err;
  // Selects by name because the answer holds other lists too, so a fixed position would depend on
  // them.
  EXPECT_EQ(Jq(json.out, ".[] | select(.list == \"E2E_Pair\") | .members"), "2") << json.out;
  EXPECT_EQ(Jq(json.out, ".[] | select(.list == \"E2E_List\") | \"\\(.members) \\(.affinity)\""),
            std::string("1 ") + kLinuxAffinity);
  EXPECT_EQ(Jq(json.out, ".[] | select(.list == \"*HUB\") | .members"), "1") << json.out;

  CliStreams csv = cli("lists --output=csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // A search limited to position 0 tests that the text begins with the header line.
  EXPECT_EQ(csv.out.rfind("list,members,affinity\r\n", 0), 0u) << csv.out;
  // The line end before the name ties the match to a whole row, so a longer name ending in
  // E2E_Pair would not pass.
  EXPECT_NE(csv.out.find(std::string("\r\nE2E_Pair,2,") + kLinuxAffinity + "\r\n"), std::string::npos) << csv.out;

  CliStreams table = cli("lists");
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.rfind("LIST", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("E2E_Pair"), std::string::npos) << table.out;
}

TEST_F(CliForScripts, ShowAndSystems) {
  CliStreams show = cli("show -l E2E_Pair -o json");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(Jq(show.out, "[.[].member] | join(\",\")"), E2ENode(41) + "," + E2ENode(42)) << show.out;
  EXPECT_EQ(Jq(show.out, ".[0].affinity"), kLinuxAffinity);

  CliStreams csv = cli("show --list=E2E_Pair -o csv");
  // Compares the complete text, so an extra line, another order or a bare newline fails.
  EXPECT_EQ(csv.out, "member,affinity\r\n" + E2ENode(41) + "," + kLinuxAffinity + "\r\n" + E2ENode(42) + "," +
                         kLinuxAffinity + "\r\n");

  // The shell pattern picks names; nothing of it goes into the statement.
  CliStreams systems = cli("systems 'E2E_N0*' -o json");
  ASSERT_EQ(systems.status, 0) << systems.err;
  // The pattern fixes the 0 after the N, which leaves the numbers 01 to 09.
  EXPECT_EQ(Jq(systems.out, "length"), "9") << systems.out;
  EXPECT_EQ(Jq(systems.out, ".[0] | \"\\(.name) \\(.product) \\(.online)\""), E2ENode(1) + " LZ yes");
  CliStreams quoted = cli("systems \"x' OR '1'='1\" -o json");
  EXPECT_EQ(quoted.status, 0) << quoted.err;
  // The whole text counts as a pattern that fits no name. An empty result is a success with an
  // empty array, unlike show on an unknown list, which exits 9.
  EXPECT_EQ(Jq(quoted.out, "length"), "0") << quoted.out;
  CliStreams win = cli("systems -- 'E2E_W*'");
  EXPECT_NE(win.out.find("E2E_WIN"), std::string::npos) << win.out;
}

TEST_F(CliForScripts, ReadFailuresHaveTheirExitStatus) {
  // Each case brings its own password, since one of them tests the refused log-on.
  struct Case {
    std::string arguments;
    std::string password;
    int status;
    const char* error;  // on standard error
  } cases[] = {
      {"show -l NO_SUCH_LIST -o json", kE2EPassword, 9, "[006E]"},
      {"show -l NO_SUCH_LIST --quiet", kE2EPassword, 9, "[006E]"},
      {"lists -o json", "wrong", 2, "[002E]"},
      {"show", kE2EPassword, 1, "show needs the list"},
      {"systems a b", kE2EPassword, 1, "the word b is not expected"},
      {"show -l E2E_List --lsit x", kE2EPassword, 1, "did you mean --list?"},
      {"lists -o yaml", kE2EPassword, 1, "unknown output format yaml"},
  };
  for (const Case& c : cases) {
    CliStreams run = cli(c.arguments, "", c.password);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << "\n" << run.err;
    // Holds for the -o json cases too: a failed read prints no JSON, so a script must look at the
    // status before it parses.
    EXPECT_EQ(run.out, "") << c.arguments;
  }
  // Here --quiet silences a success completely, whereas the unknown list above still reports its
  // error under --quiet.
  CliStreams quiet = cli("show -l E2E_List --quiet");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  // Bypasses the helper, which would put the live hub's address in front.
  CliStreams closed = RunCliStreams("--hub http://127.0.0.1:1 --user u lists", "WEBSQL_PASSWORD=p");
  EXPECT_EQ(closed.status, 3) << closed.err;
  EXPECT_NE(closed.err.find("cannot reach the hub"), std::string::npos) << closed.err;
}

// A script keeps a member in a list from exit statuses and JSON alone.
TEST_F(CliForScripts, ScriptAddsChecksAndRemovesAMember) {
  const std::string node = E2ENode(30);
  // Asks the hub anew on each call, so the same lambda serves before and after the edit.
  auto isMember = [&] {
    CliStreams show = cli("show -l E2E_Pair -o json");
    return Jq(show.out, "any(.[]; .member == \"" + node + "\")");
  };
  // For a false result the Jq helper returns jq's exit status 1 together with its output, so "no
  // member" arrives as this text and "member" as a plain true.
  EXPECT_EQ(isMember(), "jq failed (1): false\n");

  CliStreams add = cli("editsystemlist -l E2E_Pair -a " + node + " -f -o json");
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(Jq(add.out, "\"\\(.outcome) \\(.exit) \\(.added) \\(.deleted) \\(.message.number)\""), "done 0 1 0 005I")
      << add.out;
  EXPECT_EQ(isMember(), "true");
  EXPECT_EQ(members("E2E_Pair"), 3);

  CliStreams del = cli("editsystemlist -o csv -l E2E_Pair -d " + node + " -f");
  ASSERT_EQ(del.status, 0) << del.err;
  // One row per name with its outcome and message number, which is how CSV carries what JSON puts
  // into one object.
  EXPECT_EQ(del.out, "outcome,message,name\r\ndeleted,005I," + node + "\r\n");
  EXPECT_EQ(members("E2E_Pair"), 2);

  CliStreams quiet = cli("editsystemlist -l E2E_Pair -a " + node + " -f --quiet");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(members("E2E_Pair"), 3);
  // Takes the member out again so that the list is back at two for the other tests.
  EXPECT_EQ(cli("editsystemlist -l E2E_Pair -d " + node + " -f --quiet").status, 0);
  EXPECT_EQ(members("E2E_Pair"), 2);
}

// Every refusal names its names, in JSON as in the table output; the list stays as it is.
TEST_F(CliForScripts, RefusalsNameTheRefusedNames) {
  // The names serve twice: as they stand against the joined JSON array, and split into lines
  // against the table output.
  struct Case {
    std::string arguments;
    int status;
    const char* message;
    std::string names;  // the refused names, comma-separated
  } cases[] = {
      {"-a " + E2ENode(41) + " " + E2ENode(20), 6, "018E", E2ENode(41)},
      {"-d " + E2ENode(50) + " " + E2ENode(41), 9, "019E", E2ENode(50)},
      {"-a NO_SUCH_A NO_SUCH_B", 9, "020E", "NO_SUCH_A,NO_SUCH_B"},
      {"-a " + E2ENode(20) + " NO_SUCH_A " + E2ENode(21) + " NO_SUCH_B", 9, "021E", "NO_SUCH_A,NO_SUCH_B"},
      {"-a " + E2ENode(20) + " E2E_WIN", 6, "003E", "E2E_WIN"},
  };
  // One bad name refuses the whole edit: in the first case E2ENode(20) could be added, but
  // E2ENode(41) is already a member, so neither goes in. When all names are unknown the message is
  // 020E, and when only some are it is 021E.
  for (const Case& c : cases) {
    CliStreams json = cli("editsystemlist -l E2E_Pair " + c.arguments + " -f -o json");
    EXPECT_EQ(json.status, c.status) << c.arguments << "\n" << json.err;
    EXPECT_EQ(Jq(json.out, "\"\\(.outcome) \\(.refused[0].message) \\(.refused[0].names | join(\",\"))\""),
              std::string("refused ") + c.message + " " + c.names)
        << c.arguments << "\n" << json.out;
    EXPECT_EQ(Jq(json.out, ".added + .deleted"), "0");
    // The table output prints the same names on standard output, one per line.
    CliStreams table = cli("editsystemlist -l E2E_Pair " + c.arguments + " -f");
    EXPECT_EQ(table.status, c.status) << c.arguments;
    std::string lines = c.names;
    // Turns "NO_SUCH_A,NO_SUCH_B" into two lines, the form the table output prints.
    for (char& ch : lines) ch = ch == ',' ? '\n' : ch;
    EXPECT_EQ(table.out, lines + "\n") << c.arguments;
    EXPECT_NE(table.err.find(std::string("[") + c.message + "]"), std::string::npos) << c.arguments << "\n" << table.err;
    // Counted after both the JSON run and the table run, so neither may have changed a row.
    EXPECT_EQ(members("E2E_Pair"), 2) << c.arguments;
  }
}

TEST_F(CliForScripts, DeclinedAndDryRunOutcomes) {
  // Without -f the command asks first, and the input answers no.
  CliStreams declined = cli("editsystemlist -l E2E_Pair -a " + E2ENode(22) + " -o json", "n\n");
  EXPECT_EQ(declined.status, 5) << declined.err;
  // A declined edit has no message object, and jq writes the missing value into the string as
  // null.
  EXPECT_EQ(Jq(declined.out, "\"\\(.outcome) \\(.exit) \\(.added) \\(.message)\""), "declined 5 0 null") << declined.out;
  EXPECT_NE(declined.err.find("[004I]"), std::string::npos) << declined.err;  // the question, on standard error

  // An empty line counts as no, so just pressing Enter changes nothing.
  CliStreams csv = cli("editsystemlist -l E2E_Pair -a " + E2ENode(22) + " -o csv", "\n");
  EXPECT_EQ(csv.status, 5);
  EXPECT_EQ(csv.out, "outcome,message,name\r\ndeclined,,\r\n");

  CliStreams dry = cli("editsystemlist -l E2E_Pair -a " + E2ENode(22) + " -d " + E2ENode(41) + " --dry-run -o json");
  EXPECT_EQ(dry.status, 0) << dry.err;
  // The arrays add and delete hold the planned names, while added counts what was applied and
  // stays 0.
  EXPECT_EQ(Jq(dry.out, "\"\\(.outcome) \\(.add | join(\",\")) \\(.delete | join(\",\")) \\(.added)\""),
            "dry-run " + E2ENode(22) + " " + E2ENode(41) + " 0")
      << dry.out;
  EXPECT_EQ(members("E2E_Pair"), 2);
}

}  // namespace
