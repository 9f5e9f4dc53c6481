// The two browser engines the page is tested in beside Chromium (harness.mjs), each behind
// one small interface that the cases shared by them use: open a page at a ratio, run a
// function in it, move the pointer, turn the wheel, take the canvas as it is on screen,
// reload, close.
//   Firefox:  Debian's Firefox ESR, headless on an X server (its WebGL needs one), over
//             WebDriver BiDi through puppeteer-core
//   WebKit:   WebKitGTK's MiniBrowser on the X server, through WebKitWebDriver's classic
//             WebDriver over HTTP, spoken here with fetch: no npm client knows its options

import { spawn } from 'node:child_process';
import fs from 'node:fs';

import puppeteer from 'puppeteer-core';

import * as harness from './harness.mjs';

// The page-side helpers every engine's page gets: the frame reader, and a record of the
// page's errors and policy violations where the driver hands over no console
function PageProblems()
{
    if (window.halvernookProblems) return;
    const problems = [];
    window.halvernookProblems = problems;
    const error = console.error.bind(console);
    console.error = (...args) =>
    {
        problems.push(`console error: ${args.map(String).join(' ')}`);
        error(...args);
    };
    addEventListener('error', (event) => problems.push(`page error: ${event.message ?? event.target?.src ?? 'a resource'}`), true);
    addEventListener('unhandledrejection', (event) => problems.push(`page error: ${event.reason}`));
    document.addEventListener('securitypolicyviolation', (event) =>
    {
        problems.push(`policy violation: ${event.effectiveDirective} refused ${event.blockedURI || 'an inline block'}`);
    });
}

// Every process under pid, itself included, from /proc
export function ProcessTree(pid)
{
    const parents = new Map();
    for (const name of fs.readdirSync('/proc'))
    {
        if (!/^\d+$/.test(name)) continue;
        try
        {
            const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
            parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
        }
        catch
        {
            // Gone meanwhile
        }
    }
    const tree = [pid];
    for (let i = 0; i < tree.length; i++)
    {
        for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
    }
    return tree;
}

// CPU seconds of processes, those that ended meanwhile left out
export function CpuOf(pids)
{
    let seconds = 0;
    for (const pid of pids)
    {
        try
        {
            seconds += harness.CpuSeconds(pid);
        }
        catch
        {
            // Ended
        }
    }
    return seconds;
}

// A private X server for the engines that need one; Close() ends it
export async function StartXServer()
{
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '5120x2880x24', '-nolisten', 'tcp', '-noreset'],
                        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let said = '';
    child.stderr.on('data', (chunk) => { said = (said + chunk).slice(-2000); });
    let number = '';
    child.stdio[3].on('data', (chunk) => { number += chunk; });
    let exited = null;
    child.on('exit', (code) => { exited = code; });
    child.on('error', (error) => { exited = error.message; });
    const display = await harness.WaitFor(() => `Xvfb's display number (it said: ${said})`, () =>
    {
        if (exited !== null) throw new Error(`Xvfb ended (${exited}): ${said}`);
        return /\n/.test(number) ? `:${number.trim()}` : null;
    });
    return {
        display,
        Close: async () =>
        {
            if (exited !== null) return;
            const ended = new Promise((resolve) => child.once('exit', resolve));
            child.kill('SIGTERM');
            await ended;
        },
    };
}

// The canvas's place on the page, in CSS pixels
function CanvasRect()
{
    const rect = document.getElementById('canvas').getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height, ratio: devicePixelRatio };
}

// Cuts the canvas's rectangle, in device pixels, out of a PNG of the whole viewport
function Crop(png, rect)
{
    const whole = harness.DecodePngRgba(png);
    const left = Math.round(rect.left * rect.ratio);
    const top = Math.round(rect.top * rect.ratio);
    const width = Math.round(rect.width * rect.ratio);
    const height = Math.round(rect.height * rect.ratio);
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; y++)
    {
        for (let x = 0; x < width; x++)
        {
            const from = ((top + y) * whole.width + left + x) * 4;
            const to = (y * width + x) * 3;
            rgb[to] = whole.rgba[from];
            rgb[to + 1] = whole.rgba[from + 1];
            rgb[to + 2] = whole.rgba[from + 2];
        }
    }
    return { width, height, rgb };
}

// Firefox
//------------------------------------------------------------------------------------------

async function LaunchFirefox(xServer)
{
    const executablePath = ['/usr/bin/firefox-esr', '/usr/bin/firefox'].find((file) => fs.existsSync(file));
    if (!executablePath) throw new Error('no firefox-esr (scripts/install-deps --target web installs it)');
    const browser = await puppeteer.launch({
        browser: 'firefox', protocol: 'webDriverBiDi', executablePath, headless: true, defaultViewport: null,
        env: { ...process.env, DISPLAY: xServer.display, MOZ_CRASHREPORTER_DISABLE: '1' },
        // No network of its own: no updates, telemetry or remote settings
        extraPrefsFirefox: { 'app.update.enabled': false, 'network.connectivity-service.enabled': false,
                             'browser.safebrowsing.update.enabled': false },
    });
    const pid = browser.process().pid;
    return {
        version: await browser.version(),
        Open: async (origin, options) =>
        {
            const context = await browser.createBrowserContext();
            const page = await context.newPage();
            await page.setViewport({ width: 1600, height: 900, deviceScaleFactor: options.ratio ?? 1 });
            const problems = [];
            page.on('console', (message) =>
            {
                if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
            });
            page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
            for (const script of [...(options.initScripts ?? []), RecordViolations])
            {
                if (Array.isArray(script)) await page.evaluateOnNewDocument(...script);
                else await page.evaluateOnNewDocument(script);
            }
            await page.goto(`${origin}/halvernook.html`);
            return {
                page,
                problems,
                Evaluate: (fn, arg) => page.evaluate(fn, arg),
                Move: (x, y) => page.mouse.move(x, y),
                Wheel: (deltaY) => page.mouse.wheel({ deltaY }),
                Shot: async () =>
                {
                    const rect = await page.evaluate(CanvasRect);
                    return Crop(await page.screenshot({ captureBeyondViewport: false }), rect);
                },
                Reload: () => page.reload(),
                Problems: async () => [...problems, ...(await page.evaluate(() => window.halvernookViolations ?? []).catch(() => []))],
                Processes: async () => ProcessTree(pid),
                Close: () => context.close(),
            };
        },
        Close: () => browser.close(),
    };
}

// Runs in the page before its own scripts: its policy violations
function RecordViolations()
{
    window.halvernookViolations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
    {
        window.halvernookViolations.push(`${event.effectiveDirective} refused ${event.blockedURI || 'an inline block'}`);
    });
}

// WebKit
//------------------------------------------------------------------------------------------

const miniBrowser = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                     '/usr/libexec/webkit2gtk-4.1/MiniBrowser'].find((file) => fs.existsSync(file));

// One WebKitWebDriver, and its MiniBrowser, per device pixel ratio: GTK takes the ratio
// from the environment (GDK_SCALE) when the browser starts
async function StartWebKitDriver(xServer, ratio)
{
    const port = await FreePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
        stdio: ['ignore', 'pipe', 'pipe'],
        env: { ...process.env, DISPLAY: xServer.display, GDK_SCALE: String(ratio), GDK_BACKEND: 'x11' },
    });
    let said = '';
    const Keep = (chunk) => { said = (said + chunk).slice(-4000); };
    child.stdout.on('data', Keep);
    child.stderr.on('data', Keep);
    let exited = null;
    child.on('exit', (code, signal) => { exited = signal ?? code; });
    child.on('error', (error) => { exited = error.message; });
    const base = `http://127.0.0.1:${port}`;
    const Call = async (method, where, body) =>
    {
        const response = await fetch(base + where, {
            method, headers: { 'Content-Type': 'application/json' }, body: body ? JSON.stringify(body) : undefined,
        });
        const { value } = await response.json();
        if (value?.error) throw new Error(`WebKitWebDriver ${method} ${where}: ${value.error}: ${value.message}`);
        return value;
    };
    await harness.WaitFor(() => `WebKitWebDriver on port ${port} (${said})`, async () =>
    {
        if (exited !== null) throw new Error(`WebKitWebDriver ended (${exited}): ${said}`);
        return fetch(`${base}/status`).then((response) => response.ok || null, () => null);
    });
    return {
        pid: child.pid,
        Call,
        // With its MiniBrowser and the processes under it, should a session be left open
        Close: async () =>
        {
            if (exited !== null) return;
            const under = ProcessTree(child.pid).slice(1);
            const ended = new Promise((resolve) => child.once('exit', resolve));
            child.kill('SIGTERM');
            await ended;
            for (const pid of under)
            {
                try
                {
                    process.kill(pid, 'SIGTERM');
                }
                catch
                {
                    // Ended with the driver
                }
            }
        },
    };
}

function FreePort()
{
    return new Promise((resolve, reject) =>
    {
        import('node:net').then(({ default: net }) =>
        {
            const probe = net.createServer();
            probe.once('error', reject);
            probe.listen(0, '127.0.0.1', () =>
            {
                const { port } = probe.address();
                probe.close(() => resolve(port));
            });
        });
    });
}

async function LaunchWebKit(xServer)
{
    if (!miniBrowser) throw new Error('no WebKitGTK MiniBrowser (scripts/install-deps --target web installs webkit2gtk-driver)');
    const drivers = new Map();
    const Driver = async (ratio) =>
    {
        if (!drivers.has(ratio)) drivers.set(ratio, StartWebKitDriver(xServer, ratio));
        return drivers.get(ratio);
    };
    // Started at once, so that a driver that cannot start fails the suite's set-up
    await Driver(1);
    let version = 'WebKitGTK';  // With its version once a session has said it
    return {
        get version() { return version; },
        Open: async (origin, options) =>
        {
            const driver = await Driver(options.ratio ?? 1);
            const { sessionId, capabilities } = await driver.Call('POST', '/session', { capabilities: { alwaysMatch: {
                'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
            } } });
            version = `WebKitGTK ${capabilities.browserVersion}`;
            const S = (where) => `/session/${sessionId}${where}`;
            // A function of the tests with one argument, run in the page; a promise it returns is awaited
            const Evaluate = async (fn, arg) =>
            {
                const script = `const done = arguments[arguments.length - 1];
                    Promise.resolve().then(() => (${fn})(arguments[0])).then((value) => done({ value }), (error) => done({ error: String(error) }));`;
                const result = await driver.Call('POST', S('/execute/async'), { script, args: [arg ?? null] });
                if (result?.error) throw new Error(`in the page: ${result.error}`);
                return result?.value;
            };
            // The window's size is the viewport's and the browser's own bars
            const Size = async (width, height) =>
            {
                for (let i = 0; i < 3; i++)
                {
                    const inner = await Evaluate(() => [innerWidth, innerHeight]);
                    if ((inner[0] === width) && (inner[1] === height))
                    {
                        // And the page's resize handler has laid it out again, which comes before
                        // the next frame callbacks: a pointer before then maps through the old layout
                        await Evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => requestAnimationFrame(resolve)); }));
                        return;
                    }
                    const outer = await driver.Call('GET', S('/window/rect'));
                    // At the screen's corner: at ratio 3 the window is nearly as wide as the screen,
                    // and a pointer off it moves nothing
                    await driver.Call('POST', S('/window/rect'), { x: 0, y: 0, width: outer.width + width - inner[0],
                                                                   height: outer.height + height - inner[1] });
                }
                throw new Error(`the viewport stays ${JSON.stringify(await Evaluate(() => [innerWidth, innerHeight]))}`);
            };
            // No preload scripts over this protocol: the page's helpers come in once it runs
            const Install = async () =>
            {
                await harness.WaitFor(() => 'the program\'s WebGL context', () => Evaluate(() => Boolean(window.Module?.ctx) || null));
                await Evaluate(PageProblems);
                for (const script of [...(options.initScripts ?? [])])
                {
                    if (Array.isArray(script)) await Evaluate(script[0], script[1]);
                    else await Evaluate(script);
                }
            };
            await driver.Call('POST', S('/url'), { url: `${origin}/halvernook.html` });
            await Size(1600, 900);
            await Install();
            let pointer = { x: 0, y: 0 };
            return {
                late: true,
                Evaluate,
                Move: async (x, y) =>
                {
                    pointer = { x: Math.round(x), y: Math.round(y) };
                    await driver.Call('POST', S('/actions'), { actions: [{
                        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
                        actions: [{ type: 'pointerMove', x: pointer.x, y: pointer.y, origin: 'viewport' }],
                    }] });
                },
                Wheel: (deltaY) => driver.Call('POST', S('/actions'), { actions: [{
                    type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', ...pointer, deltaX: 0, deltaY, origin: 'viewport' }],
                }] }),
                Shot: async () =>
                {
                    const rect = await Evaluate(CanvasRect);
                    return Crop(Buffer.from(await driver.Call('GET', S('/screenshot')), 'base64'), rect);
                },
                Reload: async () =>
                {
                    await driver.Call('POST', S('/refresh'), {});
                    await Install();
                },
                Problems: () => Evaluate(() => window.halvernookProblems ?? []).catch((error) => [`page gone: ${error.message}`]),
                Processes: async () => ProcessTree(driver.pid),
                Close: () => driver.Call('DELETE', S('')),
            };
        },
        Close: async () =>
        {
            for (const driver of drivers.values()) await (await driver).Close();
        },
    };
}

// The engines, by name; each Launch takes the X server
export const engines = [
    { name: 'Firefox', Launch: LaunchFirefox },
    { name: 'WebKit', Launch: LaunchWebKit },
];
