// The web view on the data files, in Debian's chromium: logging in, the
// walk through every page (flow.mjs), and markup planted in every field of
// every file shown as text wherever it appears.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  scratch, importRegister, addUser, startServer, launchBrowser, checkAccessible, screenshot,
  PLANTS, ODD_AGENCY, plant,
} from './support.mjs';
import { reference, walk, follow } from './flow.mjs';

let work, where, server, browser, ref;
before(async () => {
  work = scratch('browser');
  where = { dir: join(work, 'data') };
  importRegister(where);
  ref = reference(where, work);
  addUser(join(work, 'users'), 'alice', 'correct horse');
  server = await startServer(where, ['--users', join(work, 'users')]);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function loggedIn() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  page.on('dialog', (d) => { throw new Error(`a script ran: ${d.message()}`); });
  await page.goto(`${server.url}/agencies`);
  assert.equal(await page.locator('h1').innerText(), 'Log in', 'every page needs a session');
  await checkAccessible(page, 'login');
  await screenshot(page, 'login');
  await page.fill('#user', 'alice');
  await page.fill('#password', 'correct horse');
  await follow(page, 'button[type=submit]');
  assert.equal(await page.locator('h1').innerText(), 'Agencies');
  return { context, page };
}

test('log in, search, an agency and its log, the report as PDF, a file as CSV', async () => {
  const { context, page } = await loggedIn();
  await walk(page, server.url, ref, work, true);
  await follow(page, 'button:has-text("Log out")');
  assert.equal(await page.locator('h1').innerText(), 'Log in');
  await context.close();
});

test('markup in every field of every file shows as text on every page', async () => {
  const { context, page } = await loggedIn();
  const odd = `/agency?code=${encodeURIComponent(ODD_AGENCY).replaceAll("'", '%27')}`;
  const pages = ['/agencies', odd, '/search?q=alert', '/stale?days=0', '/downloads'];
  await page.goto(`${server.url}/agencies`);
  await follow(page, `a[href="${odd}"]`);
  assert.equal(await page.locator("h1").innerText(), `${PLANTS[1]} (${ODD_AGENCY})`);
  await follow(page, '.log a[href^="/contact"]');
  pages.push(new URL(page.url()).pathname + new URL(page.url()).search);
  for (const path of pages) {
    await page.goto(server.url + path);
    const planted = await page.evaluate(() => document.querySelectorAll('script, img, svg, b, i').length);
    assert.equal(planted, 0, `${path}: no element from the register's text`);
    await checkAccessible(page, path);
  }
  await page.goto(server.url + odd);
  const text = await page.locator('main').innerText();
  for (const p of PLANTS.slice(0, 4)) assert.ok(text.includes(p), `${p} is shown as text`);
  await page.goto(server.url + pages.at(-1));
  assert.ok((await page.locator('pre').innerText()).includes('</pre>'));
  await context.close();
});
