// The data and users the end-to-end tests put into a fresh hub: 60 managed systems of one
// affinity and one of another, a list E2E_List with one member, and two users.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_E2E_DATA_H
#define WEBSQL_TESTS_E2E_SUPPORT_E2E_DATA_H

#include <string>

// Managed system number i (1-based): "E2E_N01" ...
std::string E2ENode(int i);
// "E2E_N{from}" ... "E2E_N{to}" separated by blanks.
std::string E2ENodes(int from, int to);
// The statements that add the test's rows to the demo data.
std::string E2EExtraSql();

constexpr const char* kE2EUser = "sysadmin";
constexpr const char* kE2EPassword = "Pw0rd-e2e";
constexpr const char* kE2EOtherUser = "eve";
constexpr const char* kE2EOtherPassword = "Eve-pw-2";
constexpr const char* kE2EList = "E2E_List";
constexpr const char* kLinuxAffinity = "AFF.LINUX.0000000000000000000000001";

#endif
