// The built websql-cli, run as a user runs it: on export files of our own, and against a
// canned hub on 127.0.0.1.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/canned_http.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

// The status stays -1 unless the command ended by a normal exit. `output` is the two streams
// joined one after the other, so it tells nothing about which text was written first; tests that
// care about the stream look at `out` or `err`.
struct CliResult {
  int status = -1;
  std::string output;  // standard output, then standard error
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs websql-cli with `arguments` (shell words) under `environment` (NAME=value words),
// with `input` as its standard input.
CliResult runCli(const std::string& arguments, const std::string& environment = "",
           const std::string& input = "", const std::string& program = WEBSQL_CLI_PATH) {
  TempDirectory scratch("websql-cli-run");
  // With the default empty `input` the program meets the end of its standard input at its first
  // read, which is how the tests leave a question unanswered.
  const std::string pattern = scratch.AddFile("input", input);
  // Standard error goes to a file and not to a second pipe: the loop below drains standard output
  // alone, and a second pipe left unread could fill up and block the program.
  const std::string errors = scratch.AddFile("errors");
  // setsid: no controlling terminal, so the questions read standard input.
  std::string command = "setsid -w env -u WEBSQL_HUB -u WEBSQL_USER -u WEBSQL_PASSWORD HOME=/nonexistent "
                        "XDG_CONFIG_HOME= WEBSQL_LIB=" WEBSQL_LIB_PATH " " + environment + " '" +
                        program + "' " + arguments + " <" + pattern + " 2>" + errors;
  // In the command, the caller's words follow the defaults, and env lets the last assignment of a
  // name win. A test that passes HOME=... thereby replaces /nonexistent.
  CliResult run;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  // pclose waits for the command to end, so the error file is complete before it is read below.
  // Its result is a wait status, from which WEXITSTATUS is meaningful only after a normal exit; -1
  // otherwise matches none of the results expected here.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errors, std::ios::binary);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  run.output = run.out + run.err;
  return run;
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own directory.
// SetUp only names the export file; a test that needs it calls write() first.
class CliRun : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::make_unique<TempDirectory>("websql-cli-run");
    dir_ = directory_->path();
    file_ = dir_ + "/export.xml";
  }
  void TearDown() override { directory_.reset(); }
  // Replaces what the file held before. The stream is closed when the function returns, so a
  // program started afterwards sees the whole content.
  void write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  std::unique_ptr<TempDirectory> directory_;
  std::string dir_;  // its path
  std::string file_;
};

// Deleting web2 and adding web3 turns web1,web2,db1 into web1,db1,web3: the remaining names keep
// their order and the new one goes to the end. The whole file is compared, which also fixes that
// line breaks between elements are dropped and that &amp; is still escaped after the rewrite.
TEST_F(CliRun, EditsAnExportFile) {
  write(file_, "<TABLE>\n<ROW>\n<NODELIST>Web&amp;Db</NODELIST>\n<AFFINITIES>A</AFFINITIES>\n"
               "<NODE>web1,web2,db1</NODE>\n</ROW>\n</TABLE>\n");
  CliResult run = runCli("editsystemlist -e " + file_ + " -d web2 -a web3");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[010I]"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(file_), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(file_),
            "<TABLE><ROW><NODELIST>Web&amp;Db</NODELIST><AFFINITIES>A</AFFINITIES>"
            "<NODE>web1,db1,web3</NODE></ROW></TABLE>");
}

TEST_F(CliRun, ExportFileFailuresShowTheirMessageAndExitWithTheResult) {
  write(file_, "<TABLE><ROW><NODELIST>L</NODELIST></ROW></TABLE>");
  struct {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"editsystemlist -e " + file_ + " -a x", 6, "[008E]"},
      {"editsystemlist -e " + dir_ + "/missing.xml -a x", 9, "[011E]"},
      {"editsystemlist -e " + file_ + " -a x -f", 1, "[011E]"},
      {"editsystemlist -a x", 1, "[001E]"},
      {"editsystemlist -e " + file_, 1, "[007E]"},
  };
  // Status and message are both checked because one message number can go with different results:
  // [011E] comes with 9 for a missing file but with 1 when -f is given with -e.
  for (const auto& c : cases) {
    CliResult run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
  // The cases share one file that is not rewritten between them, so this single comparison shows
  // that none of them changed it.
  EXPECT_EQ(ReadFile(file_), "<TABLE><ROW><NODELIST>L</NODELIST></ROW></TABLE>");
}

// The place of --help decides whose help is shown: before a command it lists options of the
// program such as --hub, after editsystemlist those of the command such as --delete.
TEST_F(CliRun, HelpAndUsage) {
  CliResult host = runCli("--help");
  EXPECT_EQ(host.status, 0);
  EXPECT_NE(host.output.find("--hub"), std::string::npos);
  CliResult command = runCli("editsystemlist --help");
  EXPECT_EQ(command.status, 0);
  EXPECT_NE(command.output.find("--delete"), std::string::npos);
  EXPECT_EQ(runCli("").status, 1);
  EXPECT_EQ(runCli("--bogus editsystemlist -e x -a y").status, 1);
  EXPECT_EQ(runCli("--password pw editsystemlist -l L -a y").status, 1);
}

TEST_F(CliRun, MissingCatalogueIsAClearError) {
  // A copy of the program away from the build tree finds no catalogue beside it.
  std::string bin = dir_ + "/a/b";
  // The copy sits two levels down, so a search that goes up one or two directories from the
  // program still ends inside this test's own directory. runCli keeps WEBSQL_LIB on the built
  // library, so the library's place is still given and the catalogue is what is lacking.
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && cp '" WEBSQL_CLI_PATH "' '" + bin + "/'").c_str()), 0);
  struct stat st;
  // A catalogue at the system path could be found by the copy too, and the expected error would
  // then not appear; the test is skipped instead of failing on such a machine.
  if (stat("/usr/share/websql/messages/clqeditsystemlistErr.xml", &st) == 0) {
    GTEST_SKIP() << "a catalogue is installed on this machine";
  }
  write(file_, "<TABLE/>");
  // WEBSQL_MESSAGES names a directory that exists but holds no catalogue, and the last argument
  // makes runCli start the copy instead of the built program.
  CliResult run = runCli("editsystemlist -e " + file_ + " -a x", "WEBSQL_MESSAGES=" + dir_, "",
                   bin + "/websql-cli");
  EXPECT_EQ(run.status, 10) << run.output;
  EXPECT_NE(run.output.find("message catalogue"), std::string::npos) << run.output;
}

// A canned hub: one list L with member N1, managed systems N1 and N2, user admin/right.
CannedReply cannedHub(const CannedRequest& r) {
  // The password is looked for before anything else, so it has to be in each request that reaches
  // this function, not just in the first one.
  if (r.body.find("<password>right</password>") == std::string::npos) {
    return CannedReply{500, CannedFault("Unable to contact QRV server.")};
  }
  // The SQL travels as text inside an XML body, so its quotes are searched for in their escaped
  // form.
  if (r.body.find("FROM Q7SRV.TNODELST WHERE NODELIST =&apos;L&apos;") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N1</NODE><NODELIST>L</NODELIST>"
                                          "<AFFINITIES>AFF</AFFINITIES></ROW></DATA></TABLE>")};
  }
  // The names in the query are not looked at: the answer is N2 alone, which is enough for tests
  // that add N2. listHub below answers by name.
  if (r.body.find("FROM Q7SRV.INODESTS") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N2</NODE><AFFINITIES>AFF"
                                          "</AFFINITIES></ROW></DATA></TABLE>")};
  }
  // Whatever is left, the log-on check and the inserts included, succeeds with an empty table.
  return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
}

TEST_F(CliRun, ChangesAListOnAHub) {
  CannedHttpServer hub(cannedHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin ";
  CliResult run = runCli(hubOption + "editsystemlist -l L -a N2 -f", "WEBSQL_PASSWORD=right");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[005I]"), std::string::npos) << run.output;
  std::vector<CannedRequest> seen = hub.requests();
  // This has to be an ASSERT, as seen[3] is read below and would be out of range with fewer
  // requests.
  ASSERT_EQ(seen.size(), 4u);  // log-on check, list, managed systems, one insert
  EXPECT_NE(seen[3].body.find("INSERT INTO Q7SRV.TNODELST"), std::string::npos);
  // The ampersand of the SQL text must arrive escaped, or the request body would not be
  // well-formed XML.
  EXPECT_NE(seen[3].body.find("&amp;QIBUSER"), std::string::npos) << seen[3].body;
}

// Both runs use one hub and the request count goes on across them: three checking requests for the
// declined run, then the same three and one insert for the accepted run, seven in all. The hub
// keeps no state, so N2 can be added after the first run just as before it.
TEST_F(CliRun, AsksForConfirmationAndEndOfInputIsNo) {
  CannedHttpServer hub(cannedHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin ";
  CliResult declined = runCli(hubOption + "editsystemlist -l L -a N2", "WEBSQL_PASSWORD=right", "");
  EXPECT_EQ(declined.status, 5) << declined.output;
  EXPECT_NE(declined.output.find("[004I]"), std::string::npos) << declined.output;
  EXPECT_EQ(hub.requests().size(), 3u);  // nothing inserted
  CliResult accepted = runCli(hubOption + "editsystemlist -l L -a N2", "WEBSQL_PASSWORD=right", "y\n");
  EXPECT_EQ(accepted.status, 0) << accepted.output;
  EXPECT_EQ(hub.requests().size(), 7u);
}

TEST_F(CliRun, WrongPasswordEndsWithResult2) {
  CannedHttpServer hub(cannedHub);
  CliResult run = runCli("--hub " + hub.url() + " --user admin editsystemlist -l L -a N2 -f",
                   "WEBSQL_PASSWORD=wrong");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("[002E]"), std::string::npos) << run.output;
  // The refused log-on check is the first and last request; the list is not even read.
  EXPECT_EQ(hub.requests().size(), 1u);
}

// The run passes -f, so the password is the one thing to be read from standard input. The hub
// accepts nothing but the exact text between the password tags, so status 0 also shows that the
// line end was taken off.
TEST_F(CliRun, PasswordFromStandardInputWithoutATerminal) {
  CannedHttpServer hub(cannedHub);
  CliResult run = runCli("--hub " + hub.url() + " editsystemlist -l L -a N2 -f", "WEBSQL_USER=admin",
                   "right\n");
  // Without a terminal the password is read from standard input.
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(CliRun, LoginKeepsHubAndUserButNoPassword) {
  CannedHttpServer hub(cannedHub);
  std::string home = dir_ + "/home";
  // The home directory does not exist yet, so the program has to create the path down to cli.conf.
  // runCli sets XDG_CONFIG_HOME to an empty value, and the file is expected under HOME.
  CliResult run = runCli("--hub " + hub.url() + " --user admin login",
                   "HOME=" + home + " WEBSQL_PASSWORD=right");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string conf = home + "/.config/websql/cli.conf";
  struct stat st;
  ASSERT_EQ(stat(conf.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds. 0600 means
  // that the owner alone can read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string content = ReadFile(conf);
  EXPECT_NE(content.find("hub=" + hub.url()), std::string::npos) << content;
  EXPECT_NE(content.find("user=admin"), std::string::npos) << content;
  EXPECT_EQ(content.find("right"), std::string::npos);
}

}  // namespace

namespace {

// A canned hub at /soap: list L with member N1 (affinity AFF); managed systems N1 to N9 with
// affinity AFF, each answered when the query names it; any other path is answered 404.
CannedReply listHub(const CannedRequest& r) {
  // The path is tested first, so a wrong address fails at the first request, whatever its body
  // holds.
  if (r.path != "/soap") return CannedReply{404, "<HTML><BODY>Not Found</BODY></HTML>"};
  if (r.body.find("FROM Q7SRV.INODESTS") != std::string::npos) {
    std::string rows;
    for (char n = '1'; n <= '9'; ++n) {
      std::string name = std::string("N") + n;
      // The quotes are part of the searched text, so that N1 is not found within a longer name
      // such as N10. A query naming N2 and N3 gets two rows, and a name outside N1 to N9 gets
      // none.
      if (r.body.find("&apos;" + name + "&apos;") != std::string::npos) {
        rows += "<ROW><NODE>" + name + "</NODE><AFFINITIES>AFF</AFFINITIES></ROW>";
      }
    }
    return CannedReply{200, CannedSuccess("<TABLE><DATA>" + rows + "</DATA></TABLE>")};
  }
  return cannedHub(r);
}

// Counts the requests that contain `what`, not its occurrences: a body that holds it twice still
// adds one.
size_t countOf(const std::vector<CannedRequest>& seen, const std::string& what) {
  size_t n = 0;
  for (const CannedRequest& r : seen) n += r.body.find(what) != std::string::npos ? 1 : 0;
  return n;
}

TEST_F(CliRun, WordsTheCommandDoesNotKnowApplyNothing) {
  CannedHttpServer hub(listHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin editsystemlist ";
  struct Case {
    std::string words;
    const char* error;
  } cases[] = {
      {"-l L -a N2 --dlete N1 -f", "unknown option word --dlete"},
      {"-l L -a N2 -q -f", "unknown option word -q"},
      {"-l L -a N2 -f stray", "the word stray is not expected"},
      {"-l L --from-file " + dir_ + "/names.txt -f", "write it after -a or -d"},
      {"-l L -a N2 --from-file", "--from-file needs a file name"},
      {"-l L -a --from-file " + dir_ + "/missing.txt -f", "cannot read the names file"},
      {"-l L -a --from-file - -d --from-file - -f", "only once"},
  };
  for (const Case& c : cases) {
    // Standard input offers a name, so the case with two `--from-file -` words is refused for the
    // repetition and not for lack of input.
    CliResult run = runCli(hubOption + c.words, "WEBSQL_PASSWORD=right", "N3\n");
    EXPECT_EQ(run.status, 1) << c.words << "\n" << run.output;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.words << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.words << "\n" << run.out;
  }
  // One hub serves all the cases, so an empty request list at the end covers each of them.
  EXPECT_TRUE(hub.requests().empty());  // refused before the log-on
}

TEST_F(CliRun, VersionIsShown) {
  for (const char* words : {"--version", "editsystemlist --version"}) {
    CliResult run = runCli(words);
    EXPECT_EQ(run.status, 0) << words;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The size
    // check below then needs at least one character of version text after it.
    EXPECT_EQ(run.out.rfind("websql-cli ", 0), 0u) << words << ": " << run.out;
    EXPECT_GT(run.out.size(), std::string("websql-cli \n").size()) << words;
  }
}

TEST_F(CliRun, NamesComeFromAFileOrStandardInput) {
  // Of these lines two names remain: the comment, the empty line and the commented-out N4 are
  // passed over, the blanks around N2 are trimmed, and N3 loses its carriage return.
  write(dir_ + "/names.txt", "# new web servers\n\n  N2  \nN3\r\n#N4\n");
  struct Case {
    std::string words;
    std::string input;
    std::vector<std::string> inserted;
    std::vector<std::string> deleted;
  } cases[] = {
      {"-a --from-file " + dir_ + "/names.txt", "", {"N2", "N3"}, {}},
      {"-a --from-file -", "N4\n\nN5\n", {"N4", "N5"}, {}},
      {"-a N6 --from-file " + dir_ + "/names.txt N7", "", {"N6", "N2", "N3", "N7"}, {}},
      {"-a N8 -d --from-file -", "N1\n", {"N8"}, {"N1"}},
  };
  for (const Case& c : cases) {
    // A new hub for each case starts the counts at zero. The command gets -f because standard
    // input may hold names, which could not serve as the answer to a question as well.
    CannedHttpServer hub(listHub);
    CliResult run = runCli("--hub " + hub.url() + " --user admin editsystemlist -l L " + c.words + " -f",
                           "WEBSQL_PASSWORD=right", c.input);
    EXPECT_EQ(run.status, 0) << c.words << "\n" << run.output;
    std::vector<CannedRequest> seen = hub.requests();
    EXPECT_EQ(countOf(seen, "INSERT INTO"), c.inserted.size()) << c.words;
    EXPECT_EQ(countOf(seen, "DELETE FROM"), c.deleted.size()) << c.words;
    for (const std::string& name : c.inserted) {
      // The text spans the name and the values after it, so it matches the name in its place in
      // the inserted row and not a mention elsewhere. Together with the total above, a count of 1
      // means one insert request for each name.
      EXPECT_EQ(countOf(seen, "&apos;,&apos;" + name + "&apos;,&apos;L&apos;,&apos;M&apos;,&apos;5529&apos;)"), 1u) << c.words << " " << name;
    }
    for (const std::string& name : c.deleted) {
      EXPECT_EQ(countOf(seen, "NODE = &apos;" + name + "&apos;)"), 1u) << c.words << " " << name;
    }
    std::string summary = "list L: added " + std::to_string(c.inserted.size()) + ", deleted " +
                          std::to_string(c.deleted.size()) + "\n";
    EXPECT_NE(run.err.find(summary), std::string::npos) << c.words << "\n" << run.err;
  }
}

TEST_F(CliRun, UnreachableHubIsNotARefusedLogOn) {
  int closedPort = 0;
  {
    // The server is destroyed at the end of the block, before the cases run; its port number is
    // kept as an address where nobody answers.
    CannedHttpServer gone(listHub);
    closedPort = gone.port();
  }
  CannedHttpServer hub(listHub);
  struct Case {
    std::string address;
    const char* why;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort), "cannot reach the hub at http://127.0.0.1:"},
      {hub.url("/wrong"), "HTTP status 404"},                          // no service at the path
      {"https://127.0.0.1:" + std::to_string(hub.port()), "cannot reach the hub at https://"},  // TLS
  };
  for (const Case& c : cases) {
    CliResult run = runCli("--hub " + c.address + " --user admin editsystemlist -l L -a N2 -f",
                           "WEBSQL_PASSWORD=right");
    // Result 3 keeps these failures apart from a refused log-on, which ends with 2 and [002E]. The
    // https case talks TLS to a server that speaks plain HTTP, so the connection cannot be set up
    // although the port is open.
    EXPECT_EQ(run.status, 3) << c.address << "\n" << run.output;
    EXPECT_NE(run.err.find("cannot reach the hub"), std::string::npos) << c.address << "\n" << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << c.address << "\n" << run.err;
    EXPECT_EQ(run.output.find("[002E]"), std::string::npos) << c.address << "\n" << run.output;
  }
  EXPECT_EQ(countOf(hub.requests(), "INSERT"), 0u);
}

TEST_F(CliRun, QuestionSaysWhatChangesOnStandardError) {
  CannedHttpServer hub(listHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin editsystemlist ";
  CliResult declined = runCli(hubOption + "-l L -a N2 N3 -d N1", "WEBSQL_PASSWORD=right", "n\n");
  EXPECT_EQ(declined.status, 5) << declined.output;
  // One string over three lines checks the order as well: the additions, then the deletions, then
  // the question itself.
  EXPECT_NE(declined.err.find("  add 2: N2 N3\n  delete 1: N1\n[004I] "), std::string::npos) << declined.err;
  EXPECT_EQ(declined.out.find("004I"), std::string::npos) << declined.out;
  EXPECT_NE(declined.err.find("list L: nothing was changed (the question was answered no)"), std::string::npos)
      << declined.err;
  EXPECT_EQ(countOf(hub.requests(), "INSERT"), 0u);

  CliResult accepted = runCli(hubOption + "-l L -a N2 N3 -d N1", "WEBSQL_PASSWORD=right", "y\n");
  EXPECT_EQ(accepted.status, 0) << accepted.output;
  EXPECT_NE(accepted.out.find("[005I]"), std::string::npos) << accepted.out;
  EXPECT_NE(accepted.err.find("list L: added 2, deleted 1\n"), std::string::npos) << accepted.err;
  // The summary is the run's last line.
  EXPECT_EQ(accepted.err.substr(accepted.err.rfind('\n', accepted.err.size() - 2) + 1),
            "websql-cli: list L: added 2, deleted 1\n");
}

TEST_F(CliRun, ProgressIsShownOnATerminalOnly) {
  CannedHttpServer hub(listHub);
  std::string arguments = "--hub " + hub.url() + " --user admin editsystemlist -l L -a N2 N3 -d N1 -f";
  // script(1) runs the program with a terminal as its standard error.
  std::string command = "env -u WEBSQL_HUB -u WEBSQL_USER HOME=/nonexistent XDG_CONFIG_HOME= WEBSQL_PASSWORD=right "
                        "WEBSQL_LIB=" WEBSQL_LIB_PATH " script -qec \"'" WEBSQL_CLI_PATH "' " + arguments +
                        "\" /dev/null </dev/null 2>&1";
  // runCli is no use here, since it sends standard error to a file. script joins both streams on
  // its terminal, and its -e option hands on the program's exit status, which is checked below.
  std::string screen;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) screen.append(chunk, n);
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << screen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  // Each progress text starts with a carriage return, so it overwrites the one before it on the
  // same line. The two additions form the first batch, giving 2 of 3, and the deletion the second,
  // giving 3 of 3.
  EXPECT_NE(screen.find("\rwebsql-cli: 1 batch sent, 2 of 3 names done\rwebsql-cli: 2 batches sent, 3 of 3 names done"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("list L: added 2, deleted 1"), std::string::npos) << screen;
  // Without a terminal there is no progress line.
  CliResult plain = runCli(arguments, "WEBSQL_PASSWORD=right");
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(plain.output.find("batch"), std::string::npos) << plain.output;
}

TEST_F(CliRun, DryRunChecksAndShowsTheChangeButSendsNothing) {
  CannedHttpServer hub(listHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin editsystemlist ";
  CliResult run = runCli(hubOption + "-l L -a N2 N3 -d N1 --dry-run", "WEBSQL_PASSWORD=right");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.out.find("add N2\nadd N3\ndelete N1\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.output.find("[005I]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[004I]"), std::string::npos) << run.output;
  EXPECT_NE(run.err.find("dry run of the list L: nothing was changed"), std::string::npos) << run.err;
  std::vector<CannedRequest> seen = hub.requests();
  // These are the same three requests that come before a real change, so a dry run still needs the
  // hub and a valid log-on.
  EXPECT_EQ(seen.size(), 3u);  // log-on check, list, managed systems
  EXPECT_EQ(countOf(seen, "INSERT"), 0u);
  EXPECT_EQ(countOf(seen, "DELETE"), 0u);
  // A refusal of the checks is reported as without --dry-run.
  CliResult refused = runCli(hubOption + "-l L -a N1 --dry-run", "WEBSQL_PASSWORD=right");
  // N1 is already a member of the list, so adding it is refused with result 6 even though nothing
  // would have been sent.
  EXPECT_EQ(refused.status, 6) << refused.output;
  EXPECT_NE(refused.err.find("[018E]"), std::string::npos) << refused.output;
}

}  // namespace
