// The documentation's examples, run as a newcomer runs them: a fresh demo hub made as the
// README says (init --demo, the user demo with its password), every `sh` and `python`
// block of the pages that talk to a hub run in order in a copy of the clone's layout
// (docs/examples/, build/normal/, run/hub), each required to succeed without a fault, a
// refused log-on or an error page; a block that cannot run here says what it needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/background_hub.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = WEBSQL_SOURCE_DIR;
const std::string kHubBinary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
const std::string kEnv = "env -u WGX_HUB_DB -u WGX_DATASERVERS -u WGX_HTTP_PORT -u WGX_HTTP_ADDRESS -u WGX_TRACE "
                         "-u WEBSQL_PASSWORD WEBSQL_SHARE=" WEBSQL_SOURCE_DIR " WEBSQL_LIB=" WEBSQL_BINARY_DIR
                         "/libwebsql.so ";

struct Block {
  std::string page;  // README.md, docs/soap.md ...
  int line;          // of its opening fence
  std::string info;  // the fence's info string: sh, python, text, xml or ""
  std::string text;
};

// The pages that talk to a hub: the README and the docs, except the command's page (its
// examples are its own) and the developers' pages on building and fuzzing.
std::vector<std::string> Pages() {
  std::vector<std::string> pages{"README.md"};
  for (const auto& entry : fs::directory_iterator(kSource + "/docs")) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".md" || name == "command.md" || name == "building.md" || name == "fuzzing.md")
      continue;
    pages.push_back("docs/" + name);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::vector<Block> Blocks(const std::string& page) {
  std::vector<Block> blocks;
  std::istringstream in(ReadFile(kSource + "/" + page));
  std::string line;
  int number = 0;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (open == nullptr) {
        blocks.push_back({page, number, line.substr(3), std::string()});
        open = &blocks.back();
      } else {
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The Debian Python, whose modules scripts/setup installs (another python3 first on PATH
// would not have them).
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// True when the modules a Python example imports can be imported here.
bool PythonModulesPresent(const std::string& text) {
  static const std::regex import(R"((^|\n)(?:import|from) ([A-Za-z_][A-Za-z0-9_]*))");
  std::string modules;
  for (std::sregex_iterator it(text.begin(), text.end(), import), end; it != end; ++it)
    modules += (modules.empty() ? "" : ", ") + (*it)[2].str();
  std::string out;
  return modules.empty() || RunShell(Python() + " -c 'import " + modules + "' 2>&1", &out) == 0;
}

// What an answer holds when a request did not do what the example says.
const char* const kFailures[] = {"<faultstring>", "Request Failed", "logon validation failed", "<H1>Error",
                                 "Traceback (most recent call last)", "not allowed", "error:"};

// The demo hub of the README, in a folder laid out as the clone: run/hub its home,
// build/normal the build tree, docs/examples the posted files (with the hub's address).
class DocExamples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDirectory("websql-docs");
    const std::string root = root_->path();
    std::string out;
    ASSERT_EQ(RunShell(kEnv + kHubBinary + " init --demo --home " + root + "/run/hub 2>&1", &out), 0) << out;
    password_ = "Dx" + std::to_string(::getpid()) + "q7";
    ASSERT_EQ(RunShell("printf '%s\\n' " + password_ + " | " + kEnv + kHubBinary +
                           " user add demo --password-stdin --home " + root + "/run/hub 2>&1",
                       &out),
              0)
        << out;
    hub_ = new BackgroundHub({"start", "--home", root + "/run/hub", "--port", "0"});
    std::string url = hub_->listening();
    ASSERT_FALSE(url.empty()) << hub_->log();
    address_ = url.substr(std::string("http://").size());
    fs::create_directories(root + "/build");
    fs::create_symlink(WEBSQL_BINARY_DIR, root + "/build/normal");
    fs::create_directories(root + "/docs/examples");
    fs::create_directories(root + "/tmp");
    for (const auto& entry : fs::directory_iterator(kSource + "/docs/examples"))
      std::ofstream(root + "/docs/examples/" + entry.path().filename().string())
          << Replace(ReadFile(entry.path().string()), "127.0.0.1:1920", address_);
  }
  static void TearDownTestSuite() {
    if (hub_ != nullptr) {
      EXPECT_EQ(hub_->stop(), 0) << hub_->log();
    }
    delete hub_;
    hub_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  // Runs the block's text in the clone's layout: its exit status, *output what it wrote.
  static int Run(const Block& block, std::string* output) {
    const std::string root = root_->path();
    const bool python = block.info == "python";
    const std::string script = root + (python ? "/example.py" : "/example.sh");
    std::ofstream(script, std::ios::trunc) << (python ? "" : "set -euo pipefail\n")
                                           << Replace(block.text, "127.0.0.1:1920", address_);
    output->clear();
    return RunShell("cd " + root + " && " + kEnv + "PASSWORD=" + password_ + " TMPDIR=" + root + "/tmp " +
                        (python ? Python() + " " : std::string("bash ")) + script + " 2>&1",
                    output);
  }

  static TempDirectory* root_;
  static BackgroundHub* hub_;
  static std::string address_;   // 127.0.0.1:PORT of the demo hub
  static std::string password_;  // of the user demo
};

TempDirectory* DocExamples::root_ = nullptr;
BackgroundHub* DocExamples::hub_ = nullptr;
std::string DocExamples::address_;
std::string DocExamples::password_;

TEST_F(DocExamples, EveryRunnableExampleRunsAgainstAFreshDemoHub) {
  int ran = 0;
  for (const std::string& page : Pages()) {
    for (const Block& block : Blocks(page)) {
      if (block.info != "sh" && block.info != "python") continue;
      if (block.info == "python" && !PythonModulesPresent(block.text)) {
        // The client library is a package of scripts/setup; without it the example is told
        // as not run, except where every example must run.
        EXPECT_EQ(std::getenv("CI"), nullptr) << block.page << ":" << block.line << ": its modules are not installed";
        std::printf("%s:%d not run: its Python modules are not installed (scripts/setup installs them)\n",
                    block.page.c_str(), block.line);
        continue;
      }
      ++ran;
      std::string out;
      EXPECT_EQ(Run(block, &out), 0) << block.page << ":" << block.line << "\n" << block.text << "--\n" << out;
      for (const char* failure : kFailures)
        EXPECT_EQ(out.find(failure), std::string::npos)
            << block.page << ":" << block.line << " answered " << failure << "\n" << block.text << "--\n" << out;
    }
  }
  EXPECT_GT(ran, 0) << "the pages hold no runnable example";
  EXPECT_EQ(HttpGet("http://" + address_ + "/health").status, 200) << "the hub did not outlive the examples:\n"
                                                                    << hub_->log();
}

// A block with a command for a hub either runs (sh, python) or is marked text and says, in
// its first line, what it needs that a test cannot give it (a mail server, systemd, root).
TEST_F(DocExamples, AnExampleThatCannotRunSaysWhatItNeeds) {
  const std::regex command(R"((^|\n)\s*(curl |websql-hub |websql-cli |build/normal/hosts/|sudo |scripts/run))");
  for (const std::string& page : Pages()) {
    for (const Block& block : Blocks(page)) {
      if (block.info == "sh" || block.info == "python" || !std::regex_search(block.text, command)) continue;
      EXPECT_EQ(block.info, "text") << block.page << ":" << block.line << " holds commands: mark it sh or text\n"
                                    << block.text;
      EXPECT_EQ(block.text.rfind("# ", 0), 0u) << block.page << ":" << block.line
                                               << " cannot run: its first line says what it needs\n"
                                               << block.text;
    }
  }
}

// Every file the docs post or copy is shipped under docs/examples/, and every shipped file
// is used by a page.
TEST_F(DocExamples, TheFilesTheExamplesPostAreShipped) {
  const std::regex named(R"(docs/examples/([A-Za-z0-9_.-]+))");
  std::set<std::string> used;
  for (const std::string& page : Pages()) {
    const std::string text = ReadFile(kSource + "/" + page);
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
      std::string name = (*it)[1].str();
      while (!name.empty() && name.back() == '.') name.pop_back();  // the end of a sentence
      if (name.empty()) continue;
      used.insert(name);
      EXPECT_TRUE(fs::exists(kSource + "/docs/examples/" + name)) << page << " names docs/examples/" << name;
    }
  }
  for (const auto& entry : fs::directory_iterator(kSource + "/docs/examples"))
    EXPECT_EQ(used.count(entry.path().filename().string()), 1u) << entry.path() << " is used by no page";
  // A posted file names no user the demo hub lacks.
  for (const auto& entry : fs::directory_iterator(kSource + "/docs/examples")) {
    const std::string text = ReadFile(entry.path().string());
    EXPECT_EQ(text.find("sysadmin"), std::string::npos) << entry.path();
  }
}

}  // namespace
