// Reads typed values through the node "soap" package from the typed service descriptions
// (...?wsdl&table=NAME). Arguments: the service address (.../soap/), user, password, a tag
// that keeps this client's rows apart. Prints one line per answer (see README.md here).
//
// The package gives an element with attributes (numbers carry dt="number") as
// {attributes, $value}; $value is typed by the description (a number here).
'use strict';

const path = require('path');
const soap = require(path.join(__dirname, 'node_modules', 'soap'));

const TEXT = 'Gr\u00fc\u00dfe \u6771\u4eac';

function list(value) {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

function value(element) {
  return element !== null && typeof element === 'object' && '$value' in element ? element.$value : element;
}

// The rows of an answer's tables, those inside a meta method's frames (XML elements) too.
function rows(answer) {
  const out = [];
  for (const table of list(answer && answer.TABLE)) {
    for (const row of list(table.DATA && table.DATA.ROW)) out.push(row);
  }
  for (const frame of list(answer && answer.XML)) out.push(...rows(frame));
  return out;
}

async function main() {
  const [address, userid, password, tag] = process.argv.slice(2, 6);
  const processes = await soap.createClientAsync(address + '?wsdl&table=DEMO.PROCESS');
  const lists = await soap.createClientAsync(address + '?wsdl&table=Q7SRV.TNODELST');
  const login = {userid, password};

  const [got] = await processes.QW_GetAsync({...login, table: 'DEMO.PROCESS', target: 'Primary:web1:LZ'});
  for (const row of rows(got)) {
    const id = value(row.Process_ID);
    const cpu = value(row.CPU_Percent);
    const typed = typeof id === 'number' && typeof cpu === 'number';
    console.log(`PROC ${row.Process_Name} ${typed ? id + 1 : id} ${typed ? cpu.toFixed(2) : cpu}${typed ? '' : ' UNTYPED'}`);
  }
  const sql = `INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("${tag}_N", "${TEXT} ${tag}", "")`;
  const [inserted] = await lists.QW_SQLAsync({...login, table: 'Q7SRV.TNODELST', sql});
  for (const table of list(inserted && inserted.TABLE)) console.log(`SQL ${table.attributes.name}`);
  const [back] = await lists.QW_GetAsync({...login, table: 'Q7SRV.TNODELST', column: ['NODELIST'],
                                          filter: [`NODE;EQ;${tag}_N`]});
  for (const row of rows(back)) console.log(`READ ${row.Node_List}`);
  const [exported] = await processes.QW_ExportAsync({...login, filename: `${tag}.xml`, request: [
    {attributes: {id: 'p'}, QW_Get: {table: 'DEMO.PROCESS', target: 'Primary:web1:LZ', column: ['PID', 'CPUPCT']}}]});
  const ids = list(exported && exported.XML).map((frame) => frame.attributes.ID + ' ').join('');
  console.log(`EXPORT ${ids}${rows(exported).reduce((sum, row) => sum + value(row.Process_ID), 0)}`);
}

main().catch((error) => {
  console.log(`ERROR ${error.message}`);
  process.exit(1);
});
