/*
 * Builds the node names and SQL rows for the end-to-end hubs, with E2ENode() spelling each
 * numbered name, so the inserts and the tests that call it agree.
 */
#include "tests/e2e/support/e2e_data.h"

#include <cstdio>

std::string E2ENode(int i) {
  char name[16];
  // Two digits at least: 7 gives E2E_N07, which keeps the names in numeric order when sorted as
  // text.
  std::snprintf(name, sizeof name, "E2E_N%02d", i);
  return name;
}

std::string E2ENodes(int from, int to) {
  std::string out;
  // The blank goes before each name but the first; `from` above `to` gives an empty string.
  for (int i = from; i <= to; ++i) out += (out.empty() ? "" : " ") + E2ENode(i);
  return out;
}

std::string E2EExtraSql() {
  std::string sql = "BEGIN;\n";
  for (int i = 1; i <= 60; ++i) {
    sql += "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES ('" +
           E2ENode(i) + "', 'HUB_LOCAL', 'Y', '" + E2ENode(i) + "', 'LZ', '" + kLinuxAffinity + "');\n";
  }
  sql += "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES "
         "('E2E_WIN', 'HUB_LOCAL', 'Y', 'E2E_WIN', 'NT', 'AFF.WINDOWS.00000000000000000000002');\n";
  sql += std::string("INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, NODETYPE, "
                     "QIBCLASSID) VALUES ('E2E_N60', '") +
         kE2EList + "', '" + kLinuxAffinity + "', '', '', 'demo', 'M', '5529');\n";
  sql += "COMMIT;\n";
  return sql;
}
