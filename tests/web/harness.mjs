// The browser side of the tests: a static server on 127.0.0.1, Debian's Chromium
// driven headless by playwright-core, and screenshots of the canvas as pixels

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import pngjs from 'pngjs';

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

// Runs in the page before its own scripts: keeps the program's WebGL context and,
// when asked, reads the frame back right after a callback that drew one, before the
// browser composites it; so the frame is seen as drawn however the page scales it
function InstallFrameReader()
{
    const getContext = HTMLCanvasElement.prototype.getContext;
    let gl = null;
    let drew = false;
    HTMLCanvasElement.prototype.getContext = function (type, attributes)
    {
        const context = getContext.call(this, type, attributes);
        if ((this.id === 'canvas') && context && String(type).startsWith('webgl') && !gl)
        {
            gl = context;
            const clear = gl.clear.bind(gl);
            gl.clear = (mask) =>
            {
                drew = true;
                clear(mask);
            };
        }
        return context;
    };
    const reader = { wanted: false, png: null };
    window.halvernookFrameReader = reader;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) =>
    {
        drew = false;
        callback(time);
        if (!reader.wanted || !drew) return;
        const width = gl.drawingBufferWidth;
        const height = gl.drawingBufferHeight;
        const pixels = new Uint8Array(width * height * 4);
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        const copy = document.createElement('canvas');
        copy.width = width;
        copy.height = height;
        const image = new ImageData(width, height);
        const rowBytes = width * 4;
        for (let y = 0; y < height; y++)
        {
            image.data.set(pixels.subarray((height - 1 - y) * rowBytes, (height - y) * rowBytes), y * rowBytes);
        }
        copy.getContext('2d').putImageData(image, 0, 0);
        reader.png = copy.toDataURL('image/png');
        reader.wanted = false;
    });
}

// A fresh page with the program running: every console error, page error and
// request that is not for the test's own server is kept in `problems`.
// options: viewport and deviceScaleFactor (1600x900 at 1), isMobile and hasTouch,
// initScripts (functions, or [function, argument]) run before the page's own, url (the page on the server), missing
// (paths answered with 404) and hold (a path and a promise its answer waits for)
export async function OpenPage(browser, origin, options = {})
{
    const context = await browser.newContext({
        viewport: options.viewport ?? { width: 1600, height: 900 },
        deviceScaleFactor: options.deviceScaleFactor ?? 1,
        isMobile: options.isMobile ?? false,
        hasTouch: options.hasTouch ?? false,
    });
    for (const script of options.initScripts ?? [])
    {
        if (Array.isArray(script)) await context.addInitScript(...script);
        else await context.addInitScript(script);
    }
    await context.addInitScript(InstallFrameReader);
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
    await context.route('**/*', async (route) =>
    {
        const url = route.request().url();
        requests.push(url);
        if (options.url && url.startsWith('file:')) return route.continue();
        if (!url.startsWith(origin + '/'))
        {
            problems.push(`request leaving 127.0.0.1: ${url}`);
            return route.abort();
        }
        const file = new URL(url).pathname;
        if ((options.missing ?? []).includes(file))
        {
            return route.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' });
        }
        if (options.hold && (options.hold.path === file)) await options.hold.until;
        return route.continue();
    });
    await page.goto(options.url ?? `${origin}/halvernook.html`);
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

// The frame as the program drew it, read back from WebGL, whatever the page's scale:
// three bytes a pixel, and the PNG it came from
export async function ReadFrame(view)
{
    await view.page.evaluate(() =>
    {
        window.halvernookFrameReader.png = null;
        window.halvernookFrameReader.wanted = true;
    });
    const dataUrl = await WaitFor(() => 'a frame read back from WebGL', () =>
        view.page.evaluate(() => window.halvernookFrameReader.png));
    const png = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
    return { ...DecodePng(png), png };
}

// The canvas as it is on screen: three bytes a pixel, and the PNG it came from
export async function Shot(view)
{
    const png = await view.canvas.screenshot({ animations: 'allow', caret: 'initial' });
    return { ...DecodePng(png), png };
}

// A PNG as { width, height, rgb }: three bytes a pixel, top row first
export function DecodePng(buffer)
{
    const { width, height, data } = pngjs.PNG.sync.read(buffer);
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0; i < width * height; i++)
    {
        rgb[i * 3] = data[i * 4];
        rgb[i * 3 + 1] = data[i * 4 + 1];
        rgb[i * 3 + 2] = data[i * 4 + 2];
    }
    return { width, height, rgb };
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
