// Drives the gateway's own pages in a headless Chromium against a real websql-hub: the bare
// address leads to the start page, the log-on page accepts the right password and refuses a
// wrong one, and the SOAP console shows result rows as a table and faults as faults.
// Screenshots of every step are kept in the artefact folder.
//
// Usage: node pages_test.js --hub PATH --lib PATH --share DIR --artifacts DIR
// The browser is WEBSQL_CHROMIUM when set, else chromium (or chromium-browser,
// google-chrome) found on PATH. Without a browser or without playwright-core (npm ci in
// this folder; scripts/setup does both) the test ends with 77, "skipped", unless CI or
// WEBSQL_BROWSER_REQUIRED is set, when it fails.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SKIPPED = 77;
// Generous: the hub may be a sanitizer build, the machine busy with other builds.
const TIMEOUT_MS = 60000;
const BODY_LIMIT = 65536;

function option(name) {
  const at = process.argv.indexOf('--' + name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`pages_test: --${name} is required`);
    process.exit(2);
  }
  return path.resolve(process.argv[at + 1]);
}

const hubBinary = option('hub');
const library = option('lib');
const share = option('share');
const artifacts = option('artifacts');

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch (_) { /* not here */ }
    }
  }
  return null;
}

// A missing prerequisite skips the test on a developer's machine and fails it in CI.
function missing(what) {
  const required = !!(process.env.CI || process.env.WEBSQL_BROWSER_REQUIRED);
  console.error(`pages_test: ${what}; run scripts/setup` + (required ? '' : ' (test skipped)'));
  process.exit(required ? 1 : SKIPPED);
}

const browserPath = process.env.WEBSQL_CHROMIUM ||
                    findOnPath(['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']);
if (!browserPath) missing('no Chromium on PATH and WEBSQL_CHROMIUM not set');
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (_) {
  missing('playwright-core is not installed in ' + __dirname);
}

fs.mkdirSync(artifacts, { recursive: true });

// The hub: a fresh home with the demo database and the user "demo", on a free port.
const hub = {
  home: null, process: null, log: '', base: null, password: crypto.randomBytes(9).toString('base64url'),
};

function hubEnvironment() {
  // A small body limit, so that the console can be shown an answer that is no SOAP answer.
  const env = { ...process.env, WGX_HTTP_ADDRESS: '127.0.0.1', WGX_HTTP_PORT: '0', WEBSQL_LIB: library,
                WEBSQL_SHARE: share, WGX_HTTP_MAX_BODY: String(BODY_LIMIT) };
  delete env.WGX_TRACE;
  delete env.WEBSQL_HOME;
  return env;
}

function runHubCommand(args, input) {
  const result = spawnSync(hubBinary, args, { env: hubEnvironment(), input, encoding: 'utf8', timeout: TIMEOUT_MS });
  assert.equal(result.status, 0, `websql-hub ${args.join(' ')}: ${result.stderr}${result.error || ''}`);
}

function startHub() {
  hub.home = fs.mkdtempSync(path.join(os.tmpdir(), 'websql-browser-'));
  runHubCommand(['init', '--home', hub.home, '--demo']);
  runHubCommand(['user', 'add', 'demo', '--password-stdin', '--home', hub.home], hub.password + '\n');
  hub.process = spawn(hubBinary, ['start', '--home', hub.home], { env: hubEnvironment(), stdio: ['ignore', 'pipe', 'pipe'] });
  const collect = (chunk) => { hub.log += chunk; };
  hub.process.stdout.setEncoding('utf8').on('data', collect);
  hub.process.stderr.setEncoding('utf8').on('data', collect);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the hub did not publish its service:\n' + hub.log)), TIMEOUT_MS);
    const look = () => {
      // Up once the local service is published (after the daemon's "listening" line).
      const port = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(hub.log);
      if (port && /service "soap"/.test(hub.log)) {
        clearTimeout(timer);
        hub.base = `http://127.0.0.1:${port[1]}`;
        resolve();
      }
    };
    hub.process.stderr.on('data', look);
    hub.process.stdout.on('data', look);
    hub.process.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the hub ended with ${code}:\n${hub.log}`));
    });
  });
}

// Stops the hub with SIGTERM; resolves with its exit code (null when it had to be killed).
function stopHub() {
  if (!hub.process || hub.process.exitCode !== null) return Promise.resolve(hub.process ? hub.process.exitCode : null);
  return new Promise((resolve) => {
    const timer = setTimeout(() => { hub.process.kill('SIGKILL'); }, TIMEOUT_MS);
    hub.process.removeAllListeners('exit');
    hub.process.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    hub.process.kill('SIGTERM');
  });
}

let browser;
let page;

async function shoot(name) {
  await page.screenshot({ path: path.join(artifacts, name + '.png'), fullPage: true });
}

before(async () => {
  await startHub();
  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    timeout: TIMEOUT_MS,
    // Chromium's sandbox cannot run as root: only then is it turned off (playwright passes
    // --no-sandbox). Playwright starts the browser with a fresh profile.
    chromiumSandbox: !(process.getuid && process.getuid() === 0),
    // The closed network of the test machines refuses every outside connection: nothing of
    // the browser's own may try one.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.setDefaultTimeout(TIMEOUT_MS);
});

after(async () => {
  if (browser) await browser.close();
  const code = await stopHub();
  fs.writeFileSync(path.join(artifacts, 'hub.log'), hub.log);
  const reported = /runtime error|Sanitizer/.test(hub.log);
  if (hub.home) fs.rmSync(hub.home, { recursive: true, force: true });
  assert.ok(code === 0 && !reported, `the hub did not stop cleanly (exit ${code}):\n${hub.log}`);
});

test('the bare address leads to the local service start page', async () => {
  const response = await page.goto(hub.base + '/');
  assert.equal(response.status(), 200);
  assert.equal(page.url(), hub.base + '/soap/');
  assert.equal(await page.title(), 'websql gateway');
  const links = await page.locator('main a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(links, ['login.htm', 'wgxhsoap.htm']);
  assert.equal(await page.locator('.note').count(), 0);
  await shoot('start');
});

test('the log-on page accepts the right password and refuses a wrong one', async () => {
  const cases = [
    { name: 'login-refused', user: 'demo', password: 'wrong', status: 'Not logged on',
      outcome: 'QRV logon validation failed. (demo)', kind: 'fault' },
    { name: 'login-unknown-user', user: 'nobody', password: hub.password, status: 'Not logged on',
      outcome: 'QRV logon validation failed. (nobody)', kind: 'fault' },
    { name: 'login', user: 'demo', password: hub.password, status: 'Logged on',
      outcome: 'The hub accepted user demo.', kind: 'success' },
  ];
  for (const c of cases) {
    await page.goto(hub.base + '/soap/login.htm');
    await page.fill('#userid', c.user);
    await page.fill('#password', c.password);
    await page.click('button[type=submit]');
    await page.locator('#outcome:not([hidden])').waitFor();
    assert.equal(await page.textContent('#status'), c.status, c.name);
    assert.equal(await page.getAttribute('#outcome', 'class'), c.kind, c.name);
    assert.equal(await page.locator('#outcome p').first().textContent(), c.outcome, c.name);
    await shoot(c.name);
  }
  assert.equal(await page.getAttribute('#outcome a', 'href'), 'wgxhsoap.htm');
});

// Sends the console's envelope (the sample when request is null) with the fields filled in.
async function send(request, password) {
  await page.goto(hub.base + '/soap/wgxhsoap.htm');
  if (request !== null) await page.fill('#request', request);
  await page.fill('#password', password);
  await page.click('#send');
  await page.waitForFunction(() => {
    const status = document.getElementById('status');
    return status.classList.contains('ok') || status.classList.contains('error');
  });
}

async function tableOf(selector) {
  return page.locator(selector).evaluate((table) => ({
    caption: table.caption.textContent,
    head: Array.from(table.tHead.rows[0].cells, (c) => c.textContent),
    rows: Array.from(table.tBodies[0].rows, (r) => Array.from(r.cells, (c) => c.textContent)),
  }));
}

test('the console sample answers the demo catalog rows as a table beside the raw XML', async () => {
  await send(null, hub.password);
  assert.equal(await page.textContent('#status'), 'HTTP 200 OK: 7 rows');
  assert.equal(await page.isHidden('#fault'), true);
  const table = await tableOf('#rows table.result');
  assert.equal(table.caption, 'Q7SRV.TNODELST (Managed_System_List): 7 rows');
  assert.deepEqual(table.head, ['Node', 'Node_List']);
  // The data server answers in no fixed order.
  assert.deepEqual(table.rows.map((r) => r.join(' ')).sort(),
                   ['HUB_LOCAL *HUB', 'Primary:web1:LZ Web_Servers', 'Primary:web2:LZ Web_Servers',
                    'Primary:win1:NT Windows', 'Primary:win2:NT Windows', 'REMOTE_A *ALL_QRV', 'REMOTE_B *ALL_QRV']);
  const raw = await page.textContent('#answer');
  assert.match(raw, /<SOAP-CHK:Success/);
  assert.match(raw, /<Node>Primary:win2:NT<\/Node>/);
  // The table and the raw XML stand side by side.
  const rows = await page.locator('#rows').boundingBox();
  const answer = await page.locator('#answer').boundingBox();
  assert.ok(answer.x >= rows.x + rows.width, `raw XML at x=${answer.x}, rows end at ${rows.x + rows.width}`);
  await shoot('console-rows');
});

test('the console shows a fault as a fault, never as rows', async () => {
  const envelope = (inner) => '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">' +
                              `<SOAP-ENV:Body><QW_Get><userid>demo</userid>${inner}</QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>`;
  const cases = [
    { name: 'console-fault-password', request: null, password: 'wrong',
      lines: ['SOAP-ENV:Client: QRV logon validation failed.', 'Detail: demo'] },
    { name: 'console-fault-column', request: envelope('<table>DEMO.DISK</table><column>NOPE</column>'),
      password: hub.password, lines: ['SOAP-ENV:Client: QW_Get column "NOPE" Not Found.'] },
    { name: 'console-fault-object', request: envelope('<object>ManagedSystem</object>'), password: hub.password,
      lines: ['SOAP-ENV:Client: Invalid object name', 'Detail: ManagedSystem'] },
  ];
  for (const c of cases) {
    await send(c.request, c.password);
    assert.equal(await page.textContent('#status'), 'SOAP fault', c.name);
    assert.equal(await page.getAttribute('#status', 'class'), 'status error', c.name);
    assert.deepEqual(await page.locator('#fault p').allTextContents(), c.lines, c.name);
    assert.equal(await page.locator('#rows table').count(), 0, c.name);
    assert.match(await page.textContent('#answer'), /<SOAP-ENV:Fault>/, c.name);
    await shoot(c.name);
  }
});

test('the console shows an HTTP error that carries no SOAP answer as an error', async () => {
  const padding = '<!--' + 'x'.repeat(BODY_LIMIT) + '-->';
  await send(padding + '<QW_Get><table>Q7SRV.TNODELST</table></QW_Get>', hub.password);
  const status = await page.textContent('#status');
  assert.match(status, /^HTTP 413 /);
  assert.equal(await page.getAttribute('#status', 'class'), 'status error');
  assert.deepEqual(await page.locator('#fault p').allTextContents(),
                   [`The gateway answered ${status} without a SOAP answer.`]);
  assert.equal(await page.locator('#rows table').count(), 0);
  await shoot('console-http-error');
});

test('text of the answer is shown as text, never as markup', async () => {
  // Fits the 32 characters of a node name.
  const markup = '<img src=x onerror=i=1>&amp;';
  const escaped = markup.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  const envelope = (inner) => '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">' +
                              `<SOAP-ENV:Body><QW_Get>${inner}</QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>`;
  await send(envelope('<action>insert</action><table>Q7SRV.TNODELST</table><row>' +
                      `<column name="NODE">${escaped}</column><column name="NODELIST">Markup</column>` +
                      '<column name="AFFINITIES">AFF.LINUX.0000000000000000000000001</column></row>'),
             hub.password);
  assert.equal(await page.textContent('#status'), 'HTTP 200 OK: 1 row');
  await send(envelope('<table>Q7SRV.TNODELST</table><column>NODE</column><column>NODELIST</column>' +
                      '<filter>NODELIST;EQ;Markup</filter>'), hub.password);
  const table = await tableOf('#rows table.result');
  assert.deepEqual(table.rows, [[markup, 'Markup']]);
  assert.equal(await page.locator('#rows img').count(), 0);
  assert.equal(await page.evaluate(() => window.i), undefined);
  await shoot('console-markup');
});
