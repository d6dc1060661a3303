// The same walk through the web view (flow.mjs) on a register kept on the
// throwaway PostgreSQL server, on the loopback address without users.
import { test, before, after } from 'node:test';
import { join } from 'node:path';
import { scratch, importRegister, startServer, launchBrowser, scratchDatabase } from './support.mjs';
import { reference, walk } from './flow.mjs';

let work, db, where, server, browser, ref;
before(async () => {
  work = scratch('database');
  db = scratchDatabase('walk');
  where = { database: db.database };
  importRegister(where);
  ref = reference(where, work);
  server = await startServer(where);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  db?.drop();
});

test('search, an agency and its log, the report as PDF, a file as CSV, on PostgreSQL', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  await walk(page, server.url, ref, work, false);
  await context.close();
});
