// What the web view's tests share: a register made through `tarven import`
// (accents, a long log, markup planted in every field of every file), the
// real server started on a free port, Debian's chromium driven by
// playwright-core, axe-core, and the PDF's text read back with poppler.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

export const TARVEN = process.env.TARVEN_PATH;
export const PRINT_REPORT = process.env.TARVEN_PRINT_REPORT;
export const OUT = process.env.TARVEN_WEB_OUT;
const here = dirname(fileURLToPath(import.meta.url));
assert.ok(TARVEN && existsSync(TARVEN), 'TARVEN_PATH names the program');

export function scratch(name) {
  return mkdtempSync(join(tmpdir(), `tarven-web-${name}-`));
}

// The markup planted: each field gets the longest of these that fits.
export const PLANTS = [
  '<img src=x onerror=alert(1)>',
  '<script>alert(1)</script>',
  '<svg/onload=alert()>',
  '<b>bold</b>',
  '<i>i</i>',
];
export const plant = (width) => PLANTS.find((p) => p.length <= width);
// A code that needs escaping in a text, an attribute and a URL alike.
export const ODD_AGENCY = `<'"`;
export const ODD_BRANCH = `&<`;

function csv(rows) {
  const field = (v) => (/[",\n\r]/.test(v) ? `"${v.replaceAll('"', '""')}"` : v);
  return rows.map((r) => r.map((v) => field(String(v))).join(',')).join('\r\n') + '\r\n';
}

function iso(day) {
  return new Date(Date.UTC(2026, 0, 1 + day)).toISOString().slice(0, 10);
}

// The files of the test register as CSV in dir: agency ABC with 120
// contacts over two branches (every third current), and the odd agency
// whose every field holds markup.
export function writeRegister(dir) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'location.csv'), csv([
    ['LOCATIONCODE', 'LOCATION'], ['LE', 'Leeds'], ['LO', 'London'], [ODD_BRANCH, plant(20)],
  ]));
  writeFileSync(join(dir, 'agency.csv'), csv([
    ['AGENCYCODE', 'AGENCYNAME', 'RATING'],
    ['ABC', 'Agence Bérénice', 'Good'],
    [ODD_AGENCY, PLANTS[1], plant(55)],
  ]));
  writeFileSync(join(dir, 'branch.csv'), csv([
    ['LOCATIONCDE', 'AGENCYCODE', 'RATING', 'ADDRESS1', 'ADDRESS2', 'ADDRESS3', 'ADDRESS4', 'TELEPHONE', 'FAXNO'],
    ['LE', 'ABC', 'Reliable', '1 Park Row', '', 'Leeds', 'LS1 5AB', '0113 4960000', ''],
    ['LO', 'ABC', 'Slow', '2 Strand', '', 'London', 'WC2N 5HR', '020 79460000', ''],
    [ODD_BRANCH, ODD_AGENCY, plant(30), plant(20), plant(20), plant(20), plant(20), plant(12), plant(12)],
  ]));
  writeFileSync(join(dir, 'staff.csv'), csv([
    ['INITIALS', 'AGENCYCODE', 'BRANCHCODE', 'STAFFNAME', 'RATING'],
    ['JD', 'ABC', 'LE', 'José Dupré', 'Helpful'],
    ['<>', ODD_AGENCY, ODD_BRANCH, plant(30), plant(30)],
  ]));
  const contacts = [['AGENCYCODE', 'LOCATIONCODE', 'STAFFCODE', 'CNTCTDATE', 'INFO', 'NOTIFY', 'PRINT', 'MEMO']];
  for (let i = 0; i < 120; ++i) {
    const leeds = i % 2 === 0;
    contacts.push(['ABC', leeds ? 'LE' : 'LO', leeds ? 'JD' : '', iso(i),
      `Call ${i} with ${leeds ? 'José Dupré' : 'the office'}`, i % 3 === 0 ? 'Y' : 'N', 'Y',
      `First line of call ${i}\nSecond line`]);
  }
  contacts.push([ODD_AGENCY, ODD_BRANCH, '<>', iso(10), plant(59), 'Y', 'Y', `${plant(78)}\n</pre>${plant(70)}`]);
  writeFileSync(join(dir, 'contact.csv'), csv(contacts));
}

// tarven [--data-dir DIR | --database URL] ARGS...
export function tarven(where, args, input) {
  const base = where.database ? ['--database', where.database] : ['--data-dir', where.dir];
  return spawnSync(TARVEN, [...base, ...args], { input, encoding: 'buffer', env: process.env });
}

export function importRegister(where) {
  if (where.dir) mkdirSync(where.dir, { recursive: true });
  const csvs = scratch('csv');
  writeRegister(csvs);
  const r = tarven(where, ['import', '--all', csvs]);
  assert.equal(r.status, 0, `import: ${r.stderr}`);
}

export function addUser(usersFile, name, password) {
  const r = spawnSync(TARVEN, ['serve', '--users', usersFile, '--add-user', name],
    { input: `${password}\n${password}\n`, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

// The server on a free port of the loopback address (or as args say);
// resolves once it listens.
export function startServer(where, args = []) {
  const base = where.database ? ['--database', where.database] : ['--data-dir', where.dir];
  const listen = args.includes('--listen') ? [] : ['--listen', '127.0.0.1:0'];
  const proc = spawn(TARVEN, [...base, 'serve', ...listen, ...args],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start: ${err}`)), 15000);
    proc.stderr.on('data', (d) => {
      err += d;
      if (!/listening on/.test(err)) return;
      const m = /listening on (https?):\/\/([^/]+)\//.exec(err);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: `${m[1]}://${m[2]}`, proc,
          // Stopped by SIGTERM it exits 0; anything else (a sanitizer's
          // report) fails the caller.
          stop: () => new Promise((done, fail) => {
            proc.once('exit', (code) => (code === 0 ? done() : fail(new Error(`server exited ${code}: ${err}`))));
            proc.kill('SIGTERM');
          }),
        });
      }
    });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited ${code}: ${err}`)); });
  });
}

function which(program) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = join(dir, program);
    if (existsSync(p)) return p;
  }
  throw new Error(`${program} is not on PATH (scripts/deps.sh test installs it)`);
}

export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: which('chromium'),
    headless: true,
    // The sandbox cannot start as root; playwright then passes --no-sandbox.
    chromiumSandbox: process.getuid() !== 0,
  });
}

const axeSource = readFileSync(join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');

// axe-core's default rules on the page as shown: no violation.
export async function checkAccessible(page, what) {
  // Evaluated through the debugging protocol: the page's CSP allows no
  // script of its own, and this one is the test's, not the page's.
  await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document));
  const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
  assert.deepEqual(found, [], `${what}: axe violations`);
}

export async function screenshot(page, name) {
  mkdirSync(OUT, { recursive: true });
  const path = join(OUT, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  console.log(`screenshot: ${path}`);
}

export function pdfText(path) {
  return execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
}

// The report printed as the report menu prints it, made a PDF by
// `tarven pdf`, as text.
export function printedReportText(where, which, work) {
  const stream = join(work, `${which}.prn`);
  const env = { ...process.env, TARVEN_DATABASE: where.database || '' };
  const r = spawnSync(PRINT_REPORT, [where.dir || work, which, stream], { env, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const pdf = join(work, `${which}-printed.pdf`);
  execFileSync(TARVEN, ['pdf', stream, '-o', pdf]);
  return pdfText(pdf);
}

// A scratch database on the throwaway server the test run started.
export function scratchDatabase(name) {
  const file = process.env.TARVEN_PG_CONNINFO_FILE;
  assert.ok(file && existsSync(file), 'the PostgreSQL fixture is running (ctest -L web starts it)');
  const server = readFileSync(file, 'utf8').trim();
  const db = `web_${name}_${process.pid}`;
  execFileSync('psql', [server, '-q', '-c', `DROP DATABASE IF EXISTS ${db} WITH (FORCE)`, '-c', `CREATE DATABASE ${db}`]);
  return {
    database: `${server} dbname=${db}`,
    drop: () => execFileSync('psql', [server, '-q', '-c', `DROP DATABASE IF EXISTS ${db} WITH (FORCE)`]),
  };
}
