// Calls a live hub's SOAP service through the node "soap" package, from the service
// description alone.
//
// Arguments: the description's address (.../soap/?wsdl), user, password, a tag that keeps
// this client's rows apart. Prints one line per answer (see README.md in this folder).
'use strict';

const path = require('path');
const soap = require(path.join(__dirname, 'node_modules', 'soap'));

const TEXT = 'Gr\u00fc\u00dfe \u6771\u4eac';

// One or many: the package gives a lone repeated element as an object, several as an array.
function list(value) {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

// The ROWs of the answer's tables, each as an object of column element name to text.
function rows(answer) {
  const out = [];
  for (const table of list(answer && answer.TABLE)) {
    for (const row of list(table.DATA && table.DATA.ROW)) out.push(row);
  }
  return out;
}

async function main() {
  const [wsdl, userid, password, tag] = process.argv.slice(2, 6);
  const client = await soap.createClientAsync(wsdl);
  const login = {userid, password};

  let [answer] = await client.QW_GetAsync({table: 'Q7SRV.TNODELST', column: ['NODE'], filter: ['NODELIST;EQ;E2E_List'],
                                           ...login});
  for (const row of rows(answer)) console.log('GET ' + row.Node);
  const sql = `INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("${tag}_N", "${TEXT} ${tag}", "")`;
  [answer] = await client.QW_SQLAsync({table: 'Q7SRV.TNODELST', sql, ...login});
  for (const table of list(answer.TABLE)) console.log('SQL ' + table.attributes.name);
  [answer] = await client.QW_GetAsync({table: 'Q7SRV.TNODELST', column: ['NODELIST'], filter: [`NODE;EQ;${tag}_N`],
                                       ...login});
  for (const row of rows(answer)) console.log('READ ' + row.Node_List);
  [answer] = await client.QW_AlertAsync({name: `${tag}_Sit`, source: 'E2E_N01', data: TEXT, ...login});
  for (const row of rows(answer)) console.log('ALERT RC=' + row.RC);
  [answer] = await client.QW_GetAsync({table: 'Q7SRV.TSITSTSH', column: ['RESULTS'], filter: [`SITNAME;EQ;${tag}_Sit`],
                                       ...login});
  for (const row of rows(answer)) console.log('RESULTS ' + row.Results);
  [answer] = await client.QW_WTOAsync({data: TEXT, severity: '2', category: tag, ...login});
  for (const row of rows(answer)) console.log('WTO ' + row.Command);
  try {
    await client.QW_GetAsync({table: 'Q7SRV.TNODELST', column: ['NOPE'], ...login});
    console.log('NO FAULT');
  } catch (error) {
    const fault = error.root && error.root.Envelope && error.root.Envelope.Body && error.root.Envelope.Body.Fault;
    if (!fault) throw error;
    console.log(`FAULT ${fault.faultcode}|${fault.faultstring}`);
  }
}

main().catch((error) => {
  console.error('node client: ' + (error && error.stack ? error.stack : error));
  process.exit(1);
});
