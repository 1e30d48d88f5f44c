// The file server's media types and name rules, and WSQL_File.
#include <gtest/gtest.h>

#include <string>

#include "support/gateway.h"
#include "platform/http.h"
#include "hub/hub.h"
#include "server/file.h"
#include "tests/response/support/capture_server.h"

namespace {

// Checks the file server's decisions without a running gateway: the media type from a name, which
// names are accepted and which file a path leads to, and then WSQL_File on real files. Tests that
// need files create a TestHome, write below it and read results back from it. The numeric results
// are compared exactly because they tell causes apart: 6 for a bad mode or an overlong path, 5 for
// a missing file or the end of the records.
TEST(FileMedia, TextAfterTheFirstDotDecides) {
  // For report.tar.gz the deciding text is tar.gz, and for archive.old.xml it is old.xml; neither
  // is a known type, so both are OTHER. A name without a dot counts as text, and case is ignored.
  struct Case {
    const char* name;
    uint32_t media;
  } cases[] = {
      {"index.html", HTTP_MEDIA_HTML}, {"a.htm", HTTP_MEDIA_HTML},    {"notes.txt", HTTP_MEDIA_TEXT},
      {"x.kpl", HTTP_MEDIA_TEXT},      {"hubs.xml", HTTP_MEDIA_XML},  {"t.xsl", HTTP_MEDIA_XML},
      {"t.xul", HTTP_MEDIA_XML},       {"s.wsdl", HTTP_MEDIA_XML},    {"site.css", HTTP_MEDIA_CSS},
      {"doc.pdf", HTTP_MEDIA_PDF},     {"README", HTTP_MEDIA_TEXT},   {"report.tar.gz", HTTP_MEDIA_OTHER},
      {"archive.old.xml", HTTP_MEDIA_OTHER}, {"image.png", HTTP_MEDIA_OTHER}, {"a.HTML", HTTP_MEDIA_HTML},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_FileServer::determineMediaType(c.name), c.media) << c.name;
}

TEST(FileRules, NamesThatCouldLeaveTheDirectoryAreRefused) {
  // Percent-encoded dots and backslashes are refused like plain ones, since a later decoding would
  // bring them back. The last literal is in two pieces because a hex escape takes all hex digits
  // that follow: joined, it would end in the single character 0x1B.
  const char* refused[] = {"../x", ".hidden", "a/../b", "..", "a/..", "/etc/passwd", "a//b", "a\\..\\b",
                           "%2e%2e/x", "a/%2e%2e/b", "%5c", "a\x01" "b"};
  for (const char* name : refused) EXPECT_NE(WSQL_FileServer::checkFilePart(name), 0) << name;
  std::string longName(256, 'n');
  EXPECT_NE(WSQL_FileServer::checkFilePart(longName.c_str()), 0);
  std::string longest(255, 'n');
  const char* allowed[] = {"index.html", "sub/page.htm", "", "a.b.c", "x-y_z.css", longest.c_str()};
  for (const char* name : allowed) EXPECT_EQ(WSQL_FileServer::checkFilePart(name), 0) << name;
}

TEST(FileServe, ServiceNameIsFoundAnywhereInThePath) {
  TestHome home;
  home.write("HTML/a.css", "p{}");
  home.write("HTML/wgxhsoap.htm", "console");
  // The service name need not be a whole path segment: soap is found inside /soapbox/a.css, and
  // a.css is served. A path without it gets the console page wgxhsoap.htm, and an empty service
  // name leaves the whole path as the file name.
  struct Case {
    const char* service;
    const char* path;
    const char* body;
    uint32_t media;
  } cases[] = {{"soap", "/soapbox/a.css", "p{}", HTTP_MEDIA_CSS},
               {"soap", "/other/a.css", "console", HTTP_MEDIA_HTML},
               {"", "/a.css", "p{}", HTTP_MEDIA_CSS}};
  for (const Case& c : cases) {
    WSQL_Hub hub("q", c.service, "A", nullptr);
    CaptureServer server;
    server.path = c.path;
    EXPECT_EQ(WSQL_FileServer::serveFile(&server, &hub), 0);
    EXPECT_EQ(server.written, c.body) << c.path;
    EXPECT_EQ(server.media, c.media) << c.path;
  }
}

TEST(FileObject, SizeIsLengthPlusOneAndWritesCount) {
  TestHome home;
  home.write("HTML/ten.txt", "0123456789");
  WSQL_File ten("ten.txt", WSQL_File::MODE_READ);
  EXPECT_EQ(ten.buildPath(), 0);
  EXPECT_EQ(std::string(ten.getPath()), home.html() + "/ten.txt");
  // The file holds ten characters; a caller that wants the true length has to subtract one.
  EXPECT_EQ(ten.getFileSize(), 11u);

  std::string out = home.root() + "/out.txt";
  WSQL_File file(out.c_str(), WSQL_File::MODE_WRITE);
  ASSERT_EQ(file.open(nullptr), 0);
  EXPECT_EQ(file.write("abc", 3, nullptr), 0);
  EXPECT_EQ(file.write("de", 2, nullptr), 0);
  EXPECT_EQ(file.getBytesWritten(), 5u);
  file.close();
  EXPECT_EQ(home.read("out.txt"), "abcde");
}

TEST(FileObject, RefusesBadModesMissingFilesAndOverlongPaths) {
  TestHome home;
  WSQL_File mode("x", 3);
  EXPECT_EQ(mode.open(nullptr), 6);
  std::string missing = home.root() + "/no/such/file";
  WSQL_File none(missing.c_str(), WSQL_File::MODE_READ);
  EXPECT_EQ(none.open(nullptr), 5);
  std::string longName = home.root() + "/" + std::string(300, 'l');
  WSQL_File overlong(longName.c_str(), WSQL_File::MODE_WRITE);
  // An overlong name gives the code of a bad mode, not the 5 of a file that cannot be opened.
  EXPECT_EQ(overlong.open(nullptr), 6);
  EXPECT_EQ(overlong.getFileSize(), 0u);
}

TEST(FileObject, ReadsWholeFileAndRecords) {
  TestHome home;
  home.write("lines.txt", "one\ntwo\n");
  std::string path = home.root() + "/lines.txt";
  WSQL_File file(path.c_str(), WSQL_File::MODE_READ);
  ASSERT_EQ(file.open(nullptr), 0);
  char line[16];
  EXPECT_EQ(file.readRecord(line, sizeof line, nullptr), 0);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(file.readRecord(line, sizeof line, nullptr), 0);
  // Both records have been read, so the third call meets the end of the file. Reading from the
  // start again takes a close and a new open.
  EXPECT_EQ(file.readRecord(line, sizeof line, nullptr), 5);
  file.close();
  ASSERT_EQ(file.open(nullptr), 0);
  WSQL_ResponseBuffer* all = nullptr;
  ASSERT_EQ(file.read(&all, 0, nullptr), 0);
  EXPECT_STREQ(all->getBuffer(), "one\ntwo\n");
  delete all;
}

}  // namespace
