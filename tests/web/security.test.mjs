// Who gets in and what the server withstands: logins (a wrong password, a
// missing CSRF token, the slowing of failures, by the forwarded address only
// from the proxy), a cookie used after logout, HTTPS off the loopback
// address, an oversized request, and idle connections.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { connect } from 'node:net';
import { request as httpsRequest } from 'node:https';
import { execFileSync, spawnSync } from 'node:child_process';
import { scratch, importRegister, addUser, startServer, TARVEN } from './support.mjs';

let work, where, users, server;
before(async () => {
  work = scratch('security');
  where = { dir: join(work, 'data') };
  importRegister(where);
  users = join(work, 'users');
  for (const name of ['alice', 'bob', 'carol', 'dave']) addUser(users, name, `${name} secret`);
  server = await startServer(where, ['--users', users, '--behind-proxy', '127.0.0.1']);
});
after(async () => { await server?.stop(); });

async function loginForm(base = server.url) {
  const res = await fetch(`${base}/login`);
  const html = await res.text();
  return /name="csrf" value="([0-9a-f]+)"/.exec(html)[1];
}

// Each login from an address of its own unless told: the failures of one
// test do not slow the next.
let nextAddress = 100;
async function login(user, password, { csrf, forwarded = `198.51.100.${nextAddress++}` } = {}) {
  const token = csrf === undefined ? await loginForm() : csrf;
  const body = new URLSearchParams({ user, password, ...(token ? { csrf: token } : {}) });
  const headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
  if (forwarded) headers['X-Forwarded-For'] = forwarded;
  return fetch(`${server.url}/login`, { method: 'POST', body, headers, redirect: 'manual' });
}

const session = (res) => /tarven_session=([0-9a-f]+)/.exec(res.headers.get('set-cookie') || '')?.[1];

test('a right password opens a session; a wrong one, or no CSRF token, does not', async () => {
  const wrong = await login('alice', 'not it');
  assert.equal(wrong.status, 401);
  assert.equal(session(wrong), undefined);
  assert.match(await wrong.text(), /Wrong user name or password/);

  const noToken = await login('bob', 'bob secret', { csrf: '' });
  assert.equal(noToken.status, 403);
  assert.equal(session(noToken), undefined);
  const reused = await loginForm();
  assert.equal((await login('bob', 'bob secret', { csrf: reused })).status, 303);
  assert.equal((await login('bob', 'bob secret', { csrf: reused })).status, 403, 'a token serves once');

  const right = await login('carol', 'carol secret', { forwarded: '192.0.2.7' });
  assert.equal(right.status, 303);
  const cookie = right.headers.get('set-cookie');
  for (const attribute of ['HttpOnly', 'Secure', 'SameSite=Strict']) assert.match(cookie, new RegExp(attribute));
  const page = await fetch(`${server.url}/agencies`, { headers: { Cookie: `tarven_session=${session(right)}` } });
  assert.equal(page.status, 200);
  for (const [name, value] of [['content-security-policy', "default-src 'self'"],
    ['x-content-type-options', 'nosniff'], ['referrer-policy', 'same-origin']])
    assert.equal(page.headers.get(name), value);
  const none = await fetch(`${server.url}/agencies`, { redirect: 'manual' });
  assert.equal(none.status, 303);
  assert.equal(none.headers.get('location'), '/login');
});

test('failed logins are slowed per user and per address, the address forwarded only by the proxy', async () => {
  assert.equal((await login('dave', 'wrong', { forwarded: '192.0.2.1' })).status, 401);
  // The user waits, whatever the address...
  assert.equal((await login('dave', 'dave secret', { forwarded: '192.0.2.2' })).status, 429);
  // ...and the address, whatever the user.
  assert.equal((await login('carol', 'carol secret', { forwarded: '192.0.2.1' })).status, 429);
  assert.equal((await login('carol', 'carol secret', { forwarded: '192.0.2.3' })).status, 303);
});

test('a cookie kept after logout opens nothing', async () => {
  const res = await login('bob', 'bob secret');
  assert.equal(res.status, 303);
  const cookie = `tarven_session=${session(res)}`;
  const page = await (await fetch(`${server.url}/agencies`, { headers: { Cookie: cookie } })).text();
  const csrf = /name="csrf" value="([0-9a-f]+)"/.exec(page)[1];
  const noToken = await fetch(`${server.url}/logout`, { method: 'POST', headers: { Cookie: cookie }, redirect: 'manual' });
  assert.equal(noToken.status, 403, 'logout needs the session\'s token');
  const out = await fetch(`${server.url}/logout`, {
    method: 'POST', headers: { Cookie: cookie, 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ csrf }), redirect: 'manual',
  });
  assert.equal(out.status, 303);
  const stolen = await fetch(`${server.url}/agencies`, { headers: { Cookie: cookie }, redirect: 'manual' });
  assert.equal(stolen.status, 303);
  assert.equal(stolen.headers.get('location'), '/login');
});

// The status line the server answers a raw request with ("" when it only
// closes the connection).
function raw(port, head, bodyBytes = 0) {
  return new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    let got = '';
    s.on('data', (d) => { got += d; });
    s.on('error', () => {});
    s.on('close', () => resolve(got.split('\r\n')[0]));
    s.write(head);
    const chunk = Buffer.alloc(64 * 1024, 'a');
    let sent = 0;
    const more = () => {
      while (sent < bodyBytes) {
        sent += chunk.length;
        if (!s.write(chunk)) return s.once('drain', more);
      }
    };
    more();
    setTimeout(() => s.destroy(), 5000);
  });
}

test('a 10 MB request is refused, as a body, one header or many', async () => {
  const port = new URL(server.url).port;
  const big = 10 * 1024 * 1024;
  const status = await raw(port, `POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ${big}\r\n\r\n`, big);
  assert.match(status, /^HTTP\/1\.1 413/);
  const header = await raw(port, `GET /login HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(big)}\r\n\r\n`);
  assert.doesNotMatch(header, /^HTTP\/1\.1 200/);
  const lines = `X-A: ${'a'.repeat(95)}\r\n`.repeat(big / 100);
  assert.match(await raw(port, `GET /login HTTP/1.1\r\nHost: x\r\n${lines}\r\n`), /^HTTP\/1\.1 431/);
});

test('200 idle connections do not keep a real request from being served', async () => {
  const port = new URL(server.url).port;
  const idle = [];
  await Promise.all(Array.from({ length: 200 }, () => new Promise((resolve) => {
    const s = connect(port, '127.0.0.1', resolve);
    s.on('error', () => {});
    idle.push(s);
  })));
  try {
    const start = Date.now();
    const res = await fetch(`${server.url}/login`, { signal: AbortSignal.timeout(3000) });
    assert.equal(res.status, 200);
    assert.ok(Date.now() - start < 3000);
  } finally {
    for (const s of idle) s.destroy();
  }
});

test('off the loopback address: users and HTTPS, or a proxy, else no start', async () => {
  const refused = (args) => {
    const r = spawnSync(TARVEN, ['--data-dir', where.dir, 'serve', '--listen', '0.0.0.0:0', ...args], { encoding: 'utf8', timeout: 10000 });
    return [r.status, r.stderr];
  };
  const [noUsers, why1] = refused([]);
  assert.equal(noUsers, 2);
  assert.match(why1, /--users/);
  const [plain, why2] = refused(['--users', users]);
  assert.equal(plain, 2);
  assert.match(why2, /HTTPS only/);

  await server.stop();
  server = undefined;
  const key = join(work, 'key.pem'), cert = join(work, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
    '-days', '1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const tls = await startServer(where, ['--listen', '0.0.0.0:0', '--users', users, '--tls-cert', cert, '--tls-key', key]);
  try {
    assert.match(tls.url, /^https:/);
    const port = new URL(tls.url).port;
    const status = await new Promise((resolve, reject) => {
      httpsRequest({ host: '127.0.0.1', port, path: '/login', rejectUnauthorized: false }, (res) => {
        res.resume();
        resolve(res.statusCode);
      }).on('error', reject).end();
    });
    assert.equal(status, 200);
    assert.doesNotMatch(await raw(port, 'GET /login HTTP/1.1\r\nHost: x\r\n\r\n'), /^HTTP\/1\.1 200/, 'no plain HTTP');
  } finally {
    await tls.stop();
  }
});
