// Building the hub list from the hub list file, the local and fallback hubs, and removing
// hub blocks from the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/gateway.h"
#include "hub/hub.h"
#include "server/ssrv.h"

namespace {

// Checks how WSQL_build_hub_list turns HTML/wgxxhubs.xml, the anchor's flags and the local server
// into a list of hubs, and how WSQL_Remove_Hubs and WSQL_Backup_and_Save rewrite files in that
// directory. A test writes its input into a fresh TestHome, fills only the anchor fields its case
// needs, and reads the outcome from the list or the files. The tests own the returned list: hubsOf
// copies the pointers out in list order, and destroy deletes the hubs, then the list. A null list
// counts as empty.
std::vector<WSQL_Hub*> hubsOf(LinkedList* list) {
  std::vector<WSQL_Hub*> hubs;
  if (list == nullptr) return hubs;
  LinkedListIter it(list);
  while (void* hub = it.Next()) hubs.push_back(static_cast<WSQL_Hub*>(hub));
  return hubs;
}

void destroy(LinkedList* list) {
  // The loop runs over a copy of the pointers, so deleting hubs does not disturb an iterator. A
  // null list passes through without effect.
  for (WSQL_Hub* hub : hubsOf(list)) delete hub;
  delete list;
}

// The first block has a mixed-case service name and an empty User element; the second leaves out
// Service_Name and Access, which shows the defaults.
const char kTwoHubs[] =
    "<ENTERPRISE>\n"
    "<HUB>\n<QRV_Name>ip:alpha</QRV_Name>\n<Service_Name>Alpha</Service_Name>\n<Alias>ALPHA</Alias>\n"
    "<Access><Query><User>ann</User><User></User><User>bob</User></Query><Update><User>root</User></Update></Access>\n"
    "</HUB>\n"
    "<HUB>\n<QRV_Name>ip:beta</QRV_Name>\n<Alias>BETA</Alias>\n</HUB>\n"
    "</ENTERPRISE>\n";

TEST(HubList, FileHubsWithServiceNamesAndAccessLists) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", kTwoHubs);
  TestFramework framework("LOCAL", "QRV_LOCAL");
  WSQL_Anchor block{};
  block.framework = &framework.framework;
  LinkedList* list = WSQL_build_hub_list(&block);
  std::vector<WSQL_Hub*> hubs = hubsOf(list);
  // The flags are zero, so the local hub is not added and only the two file entries appear.
  ASSERT_EQ(hubs.size(), 2u);
  EXPECT_STREQ(hubs[0]->getQRVName(), "ip:alpha");
  // The file says "Alpha": the service name is lower-cased, while the alias below keeps its case.
  EXPECT_STREQ(hubs[0]->getServiceName(), "alpha");
  EXPECT_STREQ(hubs[0]->getAliasName(), "ALPHA");
  EXPECT_EQ(hubs[0]->verifyUser("ann"), HUB_ACCESS_QUERY);
  EXPECT_EQ(hubs[0]->verifyUser("bob"), HUB_ACCESS_QUERY);
  EXPECT_EQ(hubs[0]->verifyUser("root"), HUB_ACCESS_UPDATE);
  // User names are matched by case: "ann" is listed, "Ann" is not.
  EXPECT_EQ(hubs[0]->verifyUser("Ann"), HUB_ACCESS_NONE);
  EXPECT_EQ(hubs[0]->getQueryUserList()->NumEntries(), 2u);  // the empty user is skipped
  EXPECT_STREQ(hubs[1]->getServiceName(), "");                // no Service_Name
  EXPECT_EQ(hubs[1]->verifyUser(nullptr), HUB_ACCESS_UPDATE);  // no lists: open
  destroy(list);
}

TEST(HubList, SoapAliasIsTheLocalServiceAndSuppressesTheLocalHub) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml",
             "<ENTERPRISE>\n<HUB>\n<QRV_Name>ip:me</QRV_Name>\n<Service_Name>other</Service_Name>\n"
             "<Alias>SoAp</Alias>\n</HUB>\n</ENTERPRISE>\n");
  TestFramework framework("LOCAL", "QRV_LOCAL");
  WSQL_Anchor block{};
  block.flags = ANCHOR_START_MODE;
  block.localServer = &framework.local;
  LinkedList* list = WSQL_build_hub_list(&block);
  std::vector<WSQL_Hub*> hubs = hubsOf(list);
  // Start mode would otherwise append the local hub. The alias "SoAp" matches "soap" ignoring
  // case, so this entry takes that place and the flag checked below records it.
  ASSERT_EQ(hubs.size(), 1u);
  // The alias overrides the "other" given as Service_Name.
  EXPECT_STREQ(hubs[0]->getServiceName(), "soap");
  EXPECT_NE(block.flags & ANCHOR_LOCAL_DEFINED, 0u);
  destroy(list);
}

TEST(HubList, StartModeAddsTheLocalHubAfterTheFileHubs) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", kTwoHubs);
  TestFramework framework("LOCAL", "QRV_LOCAL");
  WSQL_Anchor block{};
  block.flags = ANCHOR_START_MODE | ANCHOR_VALIDATE;
  block.localServer = &framework.local;
  // The global points at a local variable, so it is set back to null before the block goes out of
  // scope.
  gAnchor = &block;
  LinkedList* list = WSQL_build_hub_list(&block);
  std::vector<WSQL_Hub*> hubs = hubsOf(list);
  ASSERT_EQ(hubs.size(), 3u);
  EXPECT_STREQ(hubs[2]->getAliasName(), "LOCAL");
  EXPECT_STREQ(hubs[2]->getQRVName(), "QRV_LOCAL");
  EXPECT_STREQ(hubs[2]->getServiceName(), "soap");
  EXPECT_STREQ(hubs[2]->getServerPath(), "QW/DS:{SERVER=SRVR01 USER=WGX}");
  EXPECT_EQ(hubs[2]->getValidate(), 3);
  gAnchor = nullptr;
  destroy(list);
}

TEST(HubList, EntryWithoutAliasOrQrvNameEndsTheReading) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml",
             "<ENTERPRISE>\n<HUB><QRV_Name>a</QRV_Name><Alias>A</Alias></HUB>\n"
             "<HUB><QRV_Name>b</QRV_Name></HUB>\n<HUB><QRV_Name>c</QRV_Name><Alias>C</Alias></HUB>\n</ENTERPRISE>\n");
  WSQL_Anchor block{};
  LinkedList* list = WSQL_build_hub_list(&block);
  // The second block has no alias, so reading stops there: A stays, and C is not taken although it
  // is complete.
  ASSERT_EQ(hubsOf(list).size(), 1u);
  destroy(list);
}

TEST(HubList, FallbackHubFromTheSitesFile) {
  struct Case {
    const char* sites;  // null: no sites file
    const char* qrv;
  } cases[] = {{nullptr, "ip:vellum"}, {"\n\n", "ip:vellum"}, {"\n\nip:site7\nip:other\n", "ip:site7"}};
  // Without a usable name in glb_site.txt the QRV name is "ip:vellum". In the last case the name
  // after the two empty lines, "ip:site7", wins over the "ip:other" that follows.
  for (const Case& c : cases) {
    TestHome home;
    // An ENTERPRISE without HUB blocks supplies no hubs, so the single entry expected below must
    // be the fallback.
    home.write("HTML/wgxxhubs.xml", "<ENTERPRISE>\n</ENTERPRISE>\n");
    if (c.sites) home.write("glb_site.txt", c.sites);
    WSQL_Anchor block{};
    LinkedList* list = WSQL_build_hub_list(&block);
    std::vector<WSQL_Hub*> hubs = hubsOf(list);
    ASSERT_EQ(hubs.size(), 1u);
    EXPECT_STREQ(hubs[0]->getQRVName(), c.qrv);
    EXPECT_STREQ(hubs[0]->getAliasName(), "websql");
    EXPECT_STREQ(hubs[0]->getServiceName(), "websql");
    destroy(list);
  }
}

TEST(HubList, NoBlockOrStartModeGivesNoFallback) {
  TestHome home;
  EXPECT_EQ(WSQL_build_hub_list(nullptr), nullptr);
  WSQL_Anchor block{};
  // With the local hub marked as defined, start mode adds neither that hub nor the fallback, and
  // the result is null rather than an empty list.
  block.flags = ANCHOR_START_MODE | ANCHOR_LOCAL_DEFINED;
  EXPECT_EQ(WSQL_build_hub_list(&block), nullptr);
}

// Puts two empty lines before each block and three before the end tag, so the shrinking of blank
// runs shows in the result.
std::string sixHubs() {
  std::string text = "<ENTERPRISE>\n";
  for (int i = 1; i <= 6; ++i) {
    text += "\n\n<HUB>\n<QRV_Name>q" + std::to_string(i) + "</QRV_Name>\n<Alias>H" + std::to_string(i) +
            "</Alias>\n</HUB>\n";
  }
  return text + "\n\n\n</ENTERPRISE>\n";
}

TEST(HubFileRemove, DropsTheNamedBlocksAndShrinksBlankRuns) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", sixHubs());
  // Numbers count from 1 by position in the file as it was, so "#2#5" drops H2 and H5 and leaves
  // 1, 3, 4 and 6; 5 does not shift once block 2 is gone.
  ASSERT_EQ(WSQL_Remove_Hubs("#2#5"), 0);
  std::string after = home.read("HTML/wgxxhubs.xml");
  std::string expected = "<ENTERPRISE>\n";
  // Each run of empty lines comes out as one, including the four that meet where a block was
  // dropped.
  for (int i : {1, 3, 4, 6})
    expected += "\n<HUB>\n<QRV_Name>q" + std::to_string(i) + "</QRV_Name>\n<Alias>H" + std::to_string(i) + "</Alias>\n</HUB>\n";
  expected += "\n</ENTERPRISE>\n";
  EXPECT_EQ(after, expected);
  EXPECT_EQ(home.read("HTML/_wgxxhubs.xml~"), sixHubs());
  EXPECT_FALSE(home.exists("HTML/_wgxxhubs.xml"));
}

TEST(HubFileRemove, ALinkAtTheWorkFileNameIsNotFollowed) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", sixHubs());
  home.write("victim.txt", "untouched");
  // Were the work file opened through this link, the new hub list would land in victim.txt.
  ASSERT_EQ(symlink((home.root() + "/victim.txt").c_str(), (home.html() + "/_wgxxhubs.xml").c_str()), 0);
  ASSERT_EQ(WSQL_Remove_Hubs("#2"), 0);
  EXPECT_EQ(home.read("victim.txt"), "untouched");
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml").find("<Alias>H2</Alias>"), std::string::npos);
  EXPECT_NE(home.read("HTML/wgxxhubs.xml").find("<Alias>H3</Alias>"), std::string::npos);
}

TEST(HubFileRemove, RefusesNumbersThatAreNotStrictlyAscending) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", sixHubs());
  // In order: a repeat, a descending pair, zero, a missing "#", empty text, a trailing letter, a
  // bare "#", and a "#" with no number after it.
  for (const char* text : {"#2#2", "#5#2", "#0", "2", "", "#2x", "#", "#2#"}) {
    EXPECT_EQ(WSQL_Remove_Hubs(text), 6) << text;
  }
  // A refused list leaves the file exactly as it was.
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml"), sixHubs());
}

TEST(HubFileRemove, LastBlockWithoutEndTagKeepsTheEnterpriseEnd) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml", "<ENTERPRISE>\n<HUB>\n<Alias>A</Alias>\n</ENTERPRISE>\n");
  // The block has no closing HUB tag, so the removal has to stop at the ENTERPRISE end tag and
  // leave it in place.
  ASSERT_EQ(WSQL_Remove_Hubs("#1"), 0);
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml"), "<ENTERPRISE>\n</ENTERPRISE>\n");
}

TEST(HubFileRemove, MissingFileIsMinusOne) {
  TestHome home;
  EXPECT_EQ(WSQL_Remove_Hubs("#1"), -1);
}

TEST(HubFileSave, BackupHoldsTheOldContents) {
  TestHome home;
  home.write("HTML/f.xml", "old");
  home.write("HTML/_f.xml~", "older");
  home.write("HTML/_f.xml", "new");
  // The arguments are the live file, the backup and the new file. "old" moves to the backup,
  // replacing "older", and "new" becomes the live file, so the work name is gone afterwards.
  EXPECT_EQ(WSQL_Backup_and_Save("f.xml", "_f.xml~", "_f.xml"), 0);
  EXPECT_EQ(home.read("HTML/f.xml"), "new");
  EXPECT_EQ(home.read("HTML/_f.xml~"), "old");
  EXPECT_FALSE(home.exists("HTML/_f.xml"));
  EXPECT_NE(WSQL_Backup_and_Save("missing.xml", "_m~", "_m"), 0);
}

}  // namespace
