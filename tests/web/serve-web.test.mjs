// make serve-web: the page's files served on 127.0.0.1 with their types, gzipped to a
// browser that takes gzip but for what gzip cannot shrink, and the page at /
//
// usage: node serve-web.test.mjs WEB-BUILD-DIR   (exits 77, skipped, without a web build)

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { WaitFor } from './harness.mjs';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.resolve(process.argv[2] ?? path.join(rootDir, 'build', 'web'));

if (!fs.existsSync(path.join(webDir, 'halvernook.html')))
{
    console.log(`no web build in ${webDir}: skipped (make web builds it, and make test does)`);
    process.exit(77);
}

const groupTimeout = { timeout: 60000 };

describe('make serve-web', groupTimeout, () =>
{
    let server;
    let origin;
    before(async () =>
    {
        server = spawn(path.join(rootDir, 'scripts', 'serve-web'), [webDir, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
        let printed = '';
        server.stdout.on('data', (chunk) => { printed += chunk; });
        origin = await WaitFor(() => `serve-web's address (it printed: ${printed})`,
                                       () => printed.match(/http:\/\/127\.0\.0\.1:\d+/)?.[0]);
    });
    after(() => server?.kill());

    // A browser that accepts gzip gets each file gzipped but the PNGs, which gzip cannot
    // shrink, and the page at /; the program's files whatever build the address names
    const fileCases = [
        { path: '/', file: 'halvernook.html', type: 'text/html', gzipped: true },
        { path: '/halvernook.js?build=0123456789abcdef', file: 'halvernook.js', type: 'text/javascript', gzipped: true },
        { path: '/halvernook.wasm', file: 'halvernook.wasm', type: 'application/wasm', gzipped: true },
        { path: '/halvernook.webmanifest', file: 'halvernook.webmanifest', type: 'application/manifest+json', gzipped: true },
        { path: '/halvernook-sw.js', file: 'halvernook-sw.js', type: 'text/javascript', gzipped: true },
        { path: '/halvernook-192.png', file: 'halvernook-192.png', type: 'image/png', gzipped: false },
        { path: '/halvernook-maskable-512.png', file: 'halvernook-maskable-512.png', type: 'image/png', gzipped: false },
    ];
    for (const fileCase of fileCases)
    {
        test(`serves ${fileCase.path} ${fileCase.gzipped ? 'gzipped' : 'as it is'} as ${fileCase.type}`, async () =>
        {
            const response = await fetch(origin + fileCase.path, { headers: { 'Accept-Encoding': 'gzip' } });
            assert.equal(response.status, 200);
            assert.equal(response.headers.get('content-type').split(';')[0], fileCase.type);
            assert.equal(response.headers.get('content-encoding'), fileCase.gzipped ? 'gzip' : null);
            // fetch unpacks it; the bytes sent are the Content-Length
            const expected = fs.readFileSync(path.join(webDir, fileCase.file));
            assert.ok(Buffer.from(await response.arrayBuffer()).equals(expected), 'the file as served differs');
            const sent = Number(response.headers.get('content-length'));
            if (fileCase.gzipped) assert.ok(sent < expected.length * 0.6, `${sent} bytes sent for ${expected.length}`);
            else assert.equal(sent, expected.length);
        });
    }
});

