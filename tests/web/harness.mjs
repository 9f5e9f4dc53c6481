// The browser side of the tests: the page served by scripts/serve-web, Debian's Chromium
// driven headless by playwright-core, and screenshots of the canvas as pixels

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import pngjs from 'pngjs';

// The factor of every wait, as ctest scales the test's own time-out (tests/CMakeLists.txt)
export const waitScale = Math.max(1, Number(process.env.HALVERNOOK_TIMEOUT_SCALE) || 1);
export const timeoutMs = 10000 * waitScale;
// One frame at the program's 60 a second
export const frameMs = 1000 / 60;

const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The page served as a user serves it, by scripts/serve-web on 127.0.0.1 at a free port,
// from a link to the folder: Serve(folder) points the link at another folder, as a server
// does when a new build is put on it. Close() may come twice
export async function StartServer(folder)
{
    const place = fs.mkdtempSync(path.join(os.tmpdir(), 'halvernook-served-'));
    const link = path.join(place, 'web');
    const Serve = (newFolder) =>
    {
        // A new link put in place in one step, so no request finds none
        fs.symlinkSync(path.resolve(newFolder), `${link}.new`);
        fs.renameSync(`${link}.new`, link);
    };
    Serve(folder);
    const server = spawn(path.join(repoDir, 'scripts/serve-web'), [link, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let errors = '';
    server.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
    const origin = await new Promise((resolve, reject) =>
    {
        let said = '';
        server.stdout.on('data', (chunk) =>
        {
            said += chunk;
            const address = /open (http:\/\/127\.0\.0\.1:[0-9]+)\//.exec(said);
            if (address) resolve(address[1]);
        });
        server.once('exit', (code) => reject(new Error(`scripts/serve-web ended with ${code}: ${errors}`)));
    });
    const ended = new Promise((resolve) => server.once('exit', resolve));
    return {
        origin,
        Serve,
        Close: async () =>
        {
            if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
            await ended;
            fs.rmSync(place, { recursive: true, force: true });
        },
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

// Runs in the page before its own scripts: keeps the program's WebGL context and counts
// the frames drawn (each clears), with the time of each callback that drew one. Right after
// such a callback, before the browser composites it, it can keep that frame's pixels: the
// next `capture` frames, so they are seen as drawn however the page scales them. With
// `preserve` the context keeps its last frame, which ReadFrame then reads at any time: a
// page at rest draws no more frames to read
function InstallFrameReader(preserve)
{
    const getContext = HTMLCanvasElement.prototype.getContext;
    let gl = null;
    let drew = false;
    const reader = { drawn: 0, lastDrawnAt: 0, capture: 0, captured: [] };
    window.halvernookFrameReader = reader;
    HTMLCanvasElement.prototype.getContext = function (type, attributes)
    {
        const wanted = (preserve && (this.id === 'canvas')) ? { ...attributes, preserveDrawingBuffer: true } : attributes;
        const context = getContext.call(this, type, wanted);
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
    const Pixels = () =>
    {
        const pixels = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
        gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        return { width: gl.drawingBufferWidth, height: gl.drawingBufferHeight, pixels };
    };
    // A PNG of pixels as WebGL reads them, bottom row first
    reader.Png = ({ width, height, pixels }) =>
    {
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
        return copy.toDataURL('image/png');
    };
    reader.Last = () =>
    {
        if (!preserve) throw new Error('ReadFrame needs a page opened with preserve');
        return (gl && (reader.drawn > 0)) ? reader.Png(Pixels()) : null;
    };
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) =>
    {
        drew = false;
        callback(time);
        if (!drew) return;
        reader.drawn++;
        reader.lastDrawnAt = performance.now();
        if (reader.capture <= 0) return;
        reader.capture--;
        reader.captured.push({ at: reader.lastDrawnAt, ...Pixels() });
    });
}

// Runs in the page before its own scripts: every Content-Security-Policy violation it reports
function RecordPolicyViolations()
{
    window.halvernookViolations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
    {
        window.halvernookViolations.push(`${event.effectiveDirective} refused ${event.blockedURI || 'an inline block'}`);
    });
}

// A fresh page with the program running: every console error, page error and
// request that is not for the test's own server is kept in `problems`, and ClosePage adds
// the page's policy violations to them.
// options: viewport and deviceScaleFactor (1600x900 at 1), isMobile and hasTouch,
// initScripts (functions, or [function, argument]) run before the page's own, url (the page on the server), missing
// (paths answered with 404), hold (a path and a promise its answer waits for), and
// preserve (the WebGL context keeps its frame, for ReadFrame)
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
    await context.addInitScript(InstallFrameReader, Boolean(options.preserve));
    await context.addInitScript(RecordPolicyViolations);
    const page = await context.newPage();
    const problems = [];
    const requests = [];
    const log = [];
    page.on('console', (message) =>
    {
        log.push(message.text());
        const where = message.location()?.url;
        if (message.type() === 'error') problems.push(`console error: ${message.text()}${where ? ` (${where})` : ''}`);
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

function FromDataUrl(dataUrl)
{
    const png = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
    return { ...DecodePng(png), png };
}

// The last frame the program drew, read back from WebGL, whatever the page's scale (a page
// opened with `preserve`): three bytes a pixel, and the PNG it came from
export async function ReadFrame(view)
{
    const dataUrl = await WaitFor(() => 'a frame read back from WebGL',
                                  () => view.page.evaluate(() => window.halvernookFrameReader.Last()));
    return FromDataUrl(dataUrl);
}

// How many frames the program has drawn, and when the last one was (the page's clock)
export function FramesDrawn(view)
{
    return view.page.evaluate(() => ({ drawn: window.halvernookFrameReader.drawn, at: window.halvernookFrameReader.lastDrawnAt }));
}

// Keeps the next `count` frames the program draws after `action` has run; returns them
// in order, each with the time its callback ended (the page's clock)
export async function CaptureFrames(view, count, action)
{
    await view.page.evaluate((count) =>
    {
        window.halvernookFrameReader.captured = [];
        window.halvernookFrameReader.capture = count;
    }, count);
    await action();
    await WaitFor(() => `${count} frames drawn after the input`,
                  () => view.page.evaluate((count) => (window.halvernookFrameReader.captured.length >= count) || null, count));
    const frames = [];
    for (let i = 0; i < count; i++)
    {
        const { at, dataUrl } = await view.page.evaluate((i) =>
        {
            const frame = window.halvernookFrameReader.captured[i];
            return { at: frame.at, dataUrl: window.halvernookFrameReader.Png(frame) };
        }, i);
        frames.push({ at, ...FromDataUrl(dataUrl) });
    }
    return frames;
}

// The page's Content-Security-Policy violations so far
export function PolicyViolations(view)
{
    return view.page.evaluate(() => window.halvernookViolations ?? []).catch(() => []);
}

// CPU seconds so far of a process, every thread, from the kernel's accounting
let clockTicks = 0;
export function CpuSeconds(pid)
{
    if (!clockTicks) clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // utime and stime, the 14th and 15th fields; the command name before them may hold spaces
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / clockTicks;
}

// Chromium's processes by type (renderer, GPU, ...): their process ids
export async function ChromiumProcesses(browser)
{
    const session = await browser.newBrowserCDPSession();
    try
    {
        const { processInfo } = await session.send('SystemInfo.getProcessInfo');
        const byType = {};
        for (const process of processInfo) (byType[process.type] ??= []).push(process.id);
        return byType;
    }
    finally
    {
        await session.detach();
    }
}

// The canvas as it is on screen: three bytes a pixel, and the PNG it came from
export async function Shot(view)
{
    const png = await view.canvas.screenshot({ animations: 'allow', caret: 'initial' });
    return { ...DecodePng(png), png };
}

// A PNG as { width, height, rgba }: four bytes a pixel, top row first
// The frame a screenshot of scale x scale device pixels a frame pixel shows, each block
// read at its top-left pixel, and how many device pixels differ from their block's
export function Unscale(shot, scale)
{
    const width = shot.width / scale, height = shot.height / scale;
    const rgb = Buffer.alloc(width * height * 3);
    let blended = 0;
    for (let y = 0; y < shot.height; y++)
    {
        for (let x = 0; x < shot.width; x++)
        {
            const from = (y * shot.width + x) * 3;
            const to = (Math.floor(y / scale) * width + Math.floor(x / scale)) * 3;
            if ((x % scale === 0) && (y % scale === 0)) shot.rgb.copy(rgb, to, from, from + 3);
            else if (shot.rgb.compare(rgb, to, to + 3, from, from + 3) !== 0) blended++;
        }
    }
    return { blended, frame: { width, height, rgb } };
}

export function DecodePngRgba(buffer)
{
    const { width, height, data } = pngjs.PNG.sync.read(buffer);
    return { width, height, rgba: data };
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

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Another build of the page in `folder`, put together as make web does from emscripten's
// build folder, from the same program with another line under the frame and another
// byte in its script; returns the page's folder
export function AnotherBuild(webCmakeDir, folder)
{
    const linked = path.join(webCmakeDir, 'halvernook-link');
    const link = path.join(folder, 'link');
    fs.mkdirSync(link);
    const html = fs.readFileSync(path.join(linked, 'halvernook.html'), 'utf8');
    assert.ok(html.includes('The ring follows the pointer'));
    fs.writeFileSync(path.join(link, 'halvernook.html'), html.replace('The ring follows the pointer', 'Another build: the ring follows the pointer'));
    fs.writeFileSync(path.join(link, 'halvernook.js'), fs.readFileSync(path.join(linked, 'halvernook.js'), 'utf8') + '\n// Another build\n');
    fs.copyFileSync(path.join(linked, 'halvernook.wasm'), path.join(link, 'halvernook.wasm'));
    const page = path.join(folder, 'page');
    execFileSync('cmake', [`-DLINKED=${path.join(link, 'halvernook.html')}`, `-DICONS=${path.join(webCmakeDir, 'web-icons')}`,
                           `-DDATA=${path.join(rootDir, 'data')}`, `-DPAGE=${page}`, '-P', path.join(rootDir, 'cmake', 'web-page.cmake')]);
    return page;
}
