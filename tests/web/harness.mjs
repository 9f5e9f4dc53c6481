// The browser side of the tests: a static server on 127.0.0.1, Debian's Chromium
// driven headless by playwright-core, and screenshots of the canvas as pixels

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { DecodePng } from './png.mjs';

export const timeoutMs = 10000;

const contentTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Serves the files of one folder on 127.0.0.1 at a free port
export async function StartServer(folder)
{
    const root = path.resolve(folder);
    const server = http.createServer((request, response) =>
    {
        const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = path.join(root, path.normalize(name));
        if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile())
        {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found');
            return;
        }
        response.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] ?? 'application/octet-stream' });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve, reject) =>
    {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
    });
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        origin,
        Close: () => new Promise((resolve) =>
        {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}

function FindOnPath(names)
{
    for (const folder of (process.env.PATH ?? '').split(path.delimiter))
    {
        for (const name of names)
        {
            const candidate = path.join(folder, name);
            try
            {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            }
            catch
            {
                // Not here
            }
        }
    }
    return null;
}

// Debian's Chromium, headless, with WebGL through SwiftShader since there is no GPU
export async function LaunchBrowser()
{
    const executablePath = FindOnPath(['chromium', 'chromium-browser']);
    if (!executablePath) throw new Error('no chromium on PATH (scripts/install-deps --target web installs it)');
    const isRoot = (typeof process.getuid === 'function') && (process.getuid() === 0);
    return chromium.launch({
        executablePath,
        headless: true,
        // The sandbox cannot start as root
        chromiumSandbox: !isRoot,
        args: [
            '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
        ],
    });
}

// A fresh page with the program running: every console error, page error and
// request that is not for the test's own server is kept in `problems`
export async function OpenPage(browser, origin)
{
    const context = await browser.newContext({ viewport: { width: 1600, height: 900 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    const problems = [];
    const requests = [];
    const log = [];
    page.on('console', (message) =>
    {
        log.push(message.text());
        if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    // The program saves nothing, in a browser no more than on the desktop
    page.on('download', (download) => problems.push(`download: ${download.suggestedFilename()}`));
    await context.route('**/*', (route) =>
    {
        const url = route.request().url();
        requests.push(url);
        if (url.startsWith(origin + '/')) return route.continue();
        problems.push(`request leaving 127.0.0.1: ${url}`);
        return route.abort();
    });
    await page.goto(`${origin}/halvernook.html`);
    const canvas = page.locator('canvas#canvas');
    return {
        page,
        canvas,
        problems,
        requests,
        log,
        Close: () => context.close(),
    };
}

// The canvas as it is on screen: three bytes a pixel, and the PNG it came from
export async function Shot(view)
{
    const png = await view.canvas.screenshot({ animations: 'allow', caret: 'initial' });
    return { ...DecodePng(png), png };
}

// Calls probe until it returns something other than null or undefined; `what`
// describes, when time runs out, what was awaited and what was last seen
export async function WaitFor(what, probe, limitMs = timeoutMs)
{
    const deadline = Date.now() + limitMs;
    for (;;)
    {
        const result = await probe();
        if ((result !== null) && (result !== undefined)) return result;
        if (Date.now() > deadline) throw new Error(`timed out after ${limitMs} ms waiting for ${what()}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

// Moves the pointer to canvas coordinates
export async function MoveTo(view, x, y)
{
    const box = await view.canvas.boundingBox();
    await view.page.mouse.move(box.x + x, box.y + y);
}
