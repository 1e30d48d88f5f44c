// The warehouse client's refusals that need no mail server or database: header fields with
// line breaks and missing fields are refused before any connection is made, an unreachable
// mail server is a transport failure, and snapshot files that do not fit their header are
// refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/warehouse.h"

namespace {

TEST(WarehouseMail, LineBreaksAndMissingFieldsAreRefusedBeforeSending) {
  // Port 1 of the loopback answers nobody: a mail that were sent would fail with 8.
  const char* server = "127.0.0.1:1";
  struct Case {
    const char* receiver;
    const char* sender;
    const char* subject;
    const char* title;
    int status;
  };
  const Case cases[] = {
      {"b@example.com", "a@example.com", "hi\r\nBcc: c@example.com", nullptr, 6},
      {"b@example.com", "a@example.com", "hi\nBcc: c@example.com", nullptr, 6},
      {"b@example.com\r\nBcc: c@example.com", "a@example.com", "hi", nullptr, 6},
      {"b@example.com", "a@example.com\n", "hi", nullptr, 6},
      {"b@example.com", "a@example.com", "hi", "r.xml\r\nX: y", 6},
      {"b@example.com", "a@example.com", "hi", "r\".xml", 6},
      {nullptr, "a@example.com", "hi", nullptr, 6},
      {"b@example.com", nullptr, "hi", nullptr, 6},
      {" , ", "a@example.com", "hi", nullptr, 6},
      {"b@example.com", "a@example.com", "hi", nullptr, 8},
  };
  for (const Case& c : cases) {
    WarehouseLimits limits;
    limits.connectTimeoutMs = 2000;
    WarehouseClient client(limits);
    EXPECT_EQ(client.SendMail(0, server, c.receiver, c.sender, c.subject, "m", c.title, "<x/>", 4), c.status)
        << (c.subject ? c.subject : "") << " " << (c.receiver ? c.receiver : "");
    EXPECT_FALSE(client.error().empty());
  }
}

TEST(WarehouseExport, SnapshotFilesMustFitTheirHeader) {
  char folder[] = "/tmp/websql-warehouse-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string header = std::string(folder) + "/h";
  std::string record = std::string(folder) + "/r";
  struct Case {
    std::string header;
    size_t recordSize;
    int status;
  };
  const Case cases[] = {
      {"A(char,0,4)\tB(char,4,4)", 7, 6},        // the record is shorter than the header says
      {"A(char,0,4)\tB(char,x,4)", 8, 6},        // not an offset
      {"A(char,0,4)\tDROP TABLE(char,4,4)", 8, 6},  // not a column name
      {"", 8, 6},
  };
  for (const Case& c : cases) {
    std::ofstream(header) << c.header;
    std::ofstream(record) << std::string(c.recordSize, 'x');
    WarehouseClient client;
    EXPECT_EQ(client.ExportHistory(0, record.c_str(), header.c_str(), "WAREHOUSE.SNAPSHOT"), c.status) << c.header;
  }
  WarehouseClient client;
  EXPECT_EQ(client.ExportHistory(0, (std::string(folder) + "/none").c_str(), header.c_str(), "WAREHOUSE.SNAPSHOT"), 8);
  std::remove(header.c_str());
  std::remove(record.c_str());
  rmdir(folder);
}

}  // namespace
