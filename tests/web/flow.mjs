// The walk a person takes through the web view, the same on the data files
// and on a register kept on PostgreSQL: search, an agency and its log's
// pages, the current-contacts report as a PDF and a file as CSV, each
// compared with what the command-line verbs and the printer give, and
// axe-core on every page shown.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  tarven, checkAccessible, screenshot, pdfText, printedReportText,
} from './support.mjs';

// What the verbs give before the server holds the files (on the files the
// server is a reader that keeps writers out, as every reading verb is).
export function reference(where, work) {
  // Typed without accents where the search ignores them, else as spelt.
  const plain = tarven(where, ['search', 'jose dupre']);
  const text = plain.status === 0 ? 'jose dupre' : 'José Dupré';
  const search = tarven(where, ['search', text]);
  assert.equal(search.status, 0, `tarven search ${text}: ${search.stderr}`);
  const found = search.stdout.toString('utf8').split('\n').filter((l) => /^\d{4}-/.test(l)).length;
  const abc = tarven(where, ['search', text, '--agency', 'abc', '--current']);
  const foundCurrentAbc = abc.stdout.toString('utf8').split('\n').filter((l) => /^\d{4}-/.test(l)).length;
  return {
    text,
    found,
    foundCurrentAbc,
    csv: tarven(where, ['export', 'contact']).stdout,
    jsonl: tarven(where, ['export', 'agency', '--format', 'jsonl']).stdout,
    current: printedReportText(where, 'current', work),
    agencies: printedReportText(where, 'agencies', work),
  };
}

// Clicks and waits for the page it leads to.
export async function follow(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function download(page, href, work, name) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(`a[href="${href}"]`)]);
  const path = join(work, name);
  await dl.saveAs(path);
  return path;
}

export async function walk(page, base, ref, work, shots) {
  const shot = async (name) => { if (shots) await screenshot(page, name); };

  await page.goto(`${base}/agencies`);
  await checkAccessible(page, 'agencies');
  await shot('agencies');
  await page.fill('#q', 'bérénice');
  await follow(page, 'button:has-text("Find")');
  assert.deepEqual(await page.locator('main tbody td:first-child').allInnerTexts(), ['ABC']);

  await follow(page, 'a[href="/search"]');
  await page.fill('#q', ref.text);
  await follow(page, 'main button[type=submit]');
  await checkAccessible(page, 'search');
  await shot('search');
  const status = await page.locator('[role=status]').innerText();
  assert.match(status, new RegExp(`^${ref.found} contacts found`), 'the same contacts as tarven search');
  assert.equal(await page.locator('main tbody tr').count(), 50);
  const nextResults = await page.locator('a[rel=next]').getAttribute('href');
  await page.goto(`${base}/search?q=${encodeURIComponent(ref.text)}&agency=abc&current=1`);
  assert.match(await page.locator('[role=status]').innerText(), new RegExp(`^${ref.foundCurrentAbc} contacts found`));
  await page.goto(base + nextResults);
  assert.equal(await page.locator('main tbody tr').count(), ref.found - 50);

  await follow(page, 'main tbody tr:first-child a[href^="/agency"]');
  assert.equal(await page.locator('h1').innerText(), 'Agence Bérénice (ABC)');
  await checkAccessible(page, 'agency');
  await shot('agency');
  const branches = await page.locator('#branches + table tbody tr').allInnerTexts();
  assert.equal(branches.length, 2);
  assert.match(branches[0], /Leeds[\s\S]*0113 4960000/);
  const dates = async () => page.locator('.log tbody time').evaluateAll((ts) => ts.map((t) => t.dateTime));
  const first = await dates();
  assert.equal(first.length, 50);
  assert.equal(first[0], '2026-04-30', 'the newest contact first');
  assert.equal(await page.locator('.log tbody time').first().innerText(), '30/04/26', 'as the screens show it');
  await follow(page, 'a[rel=next]');
  await checkAccessible(page, 'agency, older contacts');
  const second = await dates();
  assert.equal(second.length, 50);
  const all = [...first, ...second];
  assert.deepEqual(all, [...all].sort().reverse(), 'newest first across the pages');
  assert.equal(new Set(all).size, 100, 'no contact on two pages');
  await follow(page, 'a[rel=next]');
  assert.equal((await dates()).length, 20);
  assert.equal(await page.locator('a[rel=next]').count(), 0);

  await follow(page, '.log tbody a[href^="/contact"]');
  await checkAccessible(page, 'contact');
  await shot('contact');
  assert.match(await page.locator('pre').innerText(), /^First line of call \d+\nSecond line$/);

  await follow(page, 'a[href="/stale"]');
  await page.fill('#days', '0');
  await follow(page, 'main button[type=submit]');
  await checkAccessible(page, 'neglected branches');
  await shot('stale');

  await follow(page, 'a[href="/reports"]');
  await checkAccessible(page, 'reports');
  await shot('reports');
  const current = await download(page, '/reports/current.pdf', work, 'current.pdf');
  assert.equal(readFileSync(current).subarray(0, 5).toString(), '%PDF-');
  assert.equal(pdfText(current), ref.current, 'the PDF holds the printed report');
  const agencies = await download(page, '/reports/agencies.pdf', work, 'agencies.pdf');
  assert.equal(pdfText(agencies), ref.agencies);
  await page.fill('#from', '1/04/26');
  const [since] = await Promise.all([page.waitForEvent('download'), page.click('main button[type=submit]')]);
  await since.saveAs(join(work, 'since.pdf'));
  assert.match(pdfText(join(work, 'since.pdf')), /Call 119/);

  await follow(page, 'a[href="/downloads"]');
  await checkAccessible(page, 'downloads');
  await shot('downloads');
  const csv = await download(page, '/downloads/contact.csv', work, 'contact.csv');
  assert.ok(readFileSync(csv).equals(ref.csv), 'the CSV is what tarven export writes');
  const jsonl = await download(page, '/downloads/agency.jsonl', work, 'agency.jsonl');
  assert.ok(readFileSync(jsonl).equals(ref.jsonl), 'the JSON Lines are what tarven export writes');
}
