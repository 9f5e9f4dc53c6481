// Halvernook's web build in headless Chromium: the page, the frame at rest, the
// pointer and the wheel, every frame checked pixel by pixel against the frame the
// window tests' reference draws (halvernook_oracle)
//
// usage: node browser.test.mjs WEB-BUILD-DIR [ORACLE]   (exits 77, skipped, without a web build)

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.resolve(process.argv[2] ?? path.join(rootDir, 'build', 'web'));
const oracleProgram = path.resolve(process.argv[3] ?? path.join(rootDir, 'build', 'tests', 'e2e', 'halvernook_oracle'));

if (!fs.existsSync(path.join(webDir, 'halvernook.html')))
{
    console.log(`no web build in ${webDir}: skipped (make web builds it, and make test does)`);
    process.exit(77);
}

if (!fs.existsSync(oracleProgram))
{
    console.error(`no ${oracleProgram}: the desktop build makes it (make build)`);
    process.exit(1);
}

let harness;
let expecting;
try
{
    harness = await import('./harness.mjs');
    expecting = await import('./oracle.mjs');
}
catch (error)
{
    console.error(`cannot load playwright-core or pngjs (${error.message}): run npm ci in tests/web, as make test does`);
    process.exit(1);
}

const atRest = { baseAngle: 0.0, rotationSpeed: 0.0 };

// Each group ends by itself, closing its page, well before ctest would stop the run
const groupTimeout = { timeout: 90000 };

// The expected frames' source, with its own Xvfb
let oracle;
let server;
let browser;

before(async () =>
{
    oracle = await expecting.StartOracle(oracleProgram);
    server = await harness.StartServer(webDir);
    browser = await harness.LaunchBrowser();
});

after(async () =>
{
    if (browser) await browser.close();
    if (server) await server.Close();
    if (oracle) await oracle.Close();
});

// Helpers
//------------------------------------------------------------------------------------------

function Describe(wrong)
{
    const names = ['black', 'ink', 'either'];
    const first = wrong.slice(0, 6).map((p) => `(${p.x}, ${p.y}) is rgb(${p.rgb}) where ${names[p.expected]} was due`);
    return `${wrong.length} pixels differ: ${first.join('; ')}`;
}

// A page with its first frame on screen. Until the first pointer event the
// program samples the pointer at (0, 0), so the ring starts in the top-left corner
async function OpenRunningPage()
{
    const view = await harness.OpenPage(browser, server.origin);
    view.firstShot = await WaitForFrame(view, 0, 0, atRest);
    return view;
}

// Closes the page, which must have stayed free of errors and outside requests
async function ClosePage(view)
{
    if (!view) return;
    const problems = [...view.problems];
    await view.Close();
    assert.deepEqual(problems, [], 'the page logged errors or reached beyond 127.0.0.1');
}

// Waits for a frame with the pointer at (x, y) and the given rotation that
// matches the reference in every pixel; returns its screenshot
async function WaitForFrame(view, x, y, rotation)
{
    const { classes } = await oracle.ExpectFrame({ centerX: x, centerY: y, ...rotation });
    let last = 'no screenshot yet';
    return harness.WaitFor(() => `the frame with the hub at (${x}, ${y}): ${last}`, async () =>
    {
        const shot = await harness.Shot(view);
        const wrong = expecting.CompareFrame(shot, classes, oracle.ink);
        last = Describe(wrong);
        return (wrong.length === 0) ? shot : null;
    });
}

// Waits for a frame, as the program drew it (read back from WebGL, whatever the
// page's scale), with the hub at (x, y) and exact in every pixel; returns it
async function WaitForDrawnFrame(view, x, y, rotation = atRest)
{
    const { classes } = await oracle.ExpectFrame({ centerX: x, centerY: y, ...rotation });
    let last = 'no frame yet';
    return harness.WaitFor(() => `the drawn frame with the hub at (${x}, ${y}): ${last}`, async () =>
    {
        const frame = await harness.ReadFrame(view);
        const wrong = expecting.CompareFrame(frame, classes, oracle.ink);
        last = Describe(wrong);
        return (wrong.length === 0) ? frame : null;
    });
}

// Where the canvas is on the page, in CSS pixels
function CanvasRect(view)
{
    return view.canvas.evaluate((canvas) =>
    {
        const rect = canvas.getBoundingClientRect();
        return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
    });
}

// Moves the pointer, or a finger, over the middle of frame pixel (x, y), the canvas
// scaled as it is, and returns where in the frame the browser's report of that event
// falls, in float32 as the program gets it; the hub is drawn at its whole part. The
// browser reports a mouse in whole CSS pixels, emscripten a touch too, and raylib
// scales a touch by the canvas's CSS size
async function PointAtFramePixel(view, x, y, how = 'mouse')
{
    const rect = await CanvasRect(view);
    const type = (how === 'mouse') ? 'mousemove' : 'touchstart';
    await view.page.evaluate((type) =>
    {
        window.halvernookPointer = null;
        addEventListener(type, (event) =>
        {
            const point = event.touches ? event.touches[0] : event;
            window.halvernookPointer = [point.clientX, point.clientY];
        }, { once: true, capture: true });
    }, type);
    const pageX = rect.left + (x + 0.5) * rect.width / oracle.canvasWidth;
    const pageY = rect.top + (y + 0.5) * rect.height / oracle.canvasHeight;
    if (how === 'mouse') await view.page.mouse.move(pageX, pageY);
    else await view.page.touchscreen.tap(pageX, pageY);
    const [clientX, clientY] = await harness.WaitFor(() => `the ${type} event`,
                                                     () => view.page.evaluate(() => window.halvernookPointer));
    const f32 = Math.fround;
    if (how === 'mouse')
    {
        return [f32((clientX - rect.left) * (oracle.canvasWidth / rect.width)),
                f32((clientY - rect.top) * (oracle.canvasHeight / rect.height))];
    }
    return [f32(Math.trunc(clientX - rect.left) * f32(oracle.canvasWidth / f32(rect.width))),
            f32(Math.trunc(clientY - rect.top) * f32(oracle.canvasHeight / f32(rect.height)))];
}

// Checks that a screenshot shows every frame pixel as a uniform block of
// scale x scale device pixels, and returns the frame those blocks make up
function Unscale(shot, scale)
{
    assert.deepEqual([shot.width, shot.height], [oracle.canvasWidth * scale, oracle.canvasHeight * scale]);
    if (scale === 1) return shot;
    const width = oracle.canvasWidth;
    const rgb = Buffer.alloc(width * oracle.canvasHeight * 3);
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
    assert.equal(blended, 0, `${blended} device pixels differ from the rest of their frame pixel's block`);
    return { width, height: oracle.canvasHeight, rgb };
}

function IsInk(shot, x, y)
{
    return expecting.IsInkAt(shot, x, y, oracle.ink);
}

// Tests
//------------------------------------------------------------------------------------------

describe('the page', groupTimeout, () =>
{
    let view;
    before(async () =>
    {
        view = await OpenRunningPage();
    });
    after(() => ClosePage(view));

    test('is titled Halvernook and holds one canvas of 1600x900 pixels', async () =>
    {
        assert.equal(await view.page.title(), 'Halvernook');
        assert.equal(await view.page.locator('canvas').count(), 1);
        const size = await view.canvas.evaluate((c) => [c.width, c.height, c.clientWidth, c.clientHeight]);
        assert.deepEqual(size, [1600, 900, 1600, 900]);
        assert.deepEqual([view.firstShot.width, view.firstShot.height], [1600, 900]);
    });

    test('has raylib\'s screenshot key built out: no screenshot file name pattern in its program', () =>
    {
        const wasm = fs.readFileSync(path.join(webDir, 'halvernook.wasm'));
        assert.equal(wasm.indexOf('screenshot%03i'), -1);
    });

    test('loads its three files from the test server and nothing else', () =>
    {
        const files = view.requests.map((url) => new URL(url).pathname).sort();
        assert.deepEqual(files, ['/halvernook.html', '/halvernook.js', '/halvernook.wasm']);
        assert.ok(view.requests.every((url) => url.startsWith(`${server.origin}/`)), view.requests.join(', '));
    });
});

describe('the page around the frame', groupTimeout, () =>
{
    test('has the program\'s icon as its favicon, in the page itself', async () =>
    {
        const view = await OpenRunningPage();
        try
        {
            const href = await view.page.evaluate(() => document.querySelector('link[rel~="icon"]')?.href ?? '');
            assert.ok(href.startsWith('data:image/svg+xml,'), href.slice(0, 40));
            const icon = decodeURIComponent(href.slice(href.indexOf(',') + 1));
            const Words = (svg) => svg.replace(/"/g, '\'').split(/\s+/).filter((word) => word !== '');
            assert.deepEqual(Words(icon), Words(fs.readFileSync(path.join(rootDir, 'data', 'halvernook.svg'), 'utf8')));
        }
        finally
        {
            await ClosePage(view);
        }
    });

    test('says in one line what the pointer and the wheel do, below the frame where there is room', async () =>
    {
        const view = await harness.OpenPage(browser, server.origin, { viewport: { width: 1600, height: 1000 } });
        try
        {
            await WaitForDrawnFrame(view, 0, 0);
            const hint = view.page.locator('#hint');
            assert.ok(await hint.isVisible(), 'no hint line shown');
            const text = await hint.innerText();
            assert.match(text, /pointer/);
            assert.match(text, /wheel/);
            const box = await hint.boundingBox();
            assert.ok((box.y >= 950) && (box.y + box.height <= 1000) && (box.height <= 24), JSON.stringify(box));
        }
        finally
        {
            await ClosePage(view);
        }
    });

    test('shows a loading status until the first frame, and nothing over the frame after it', async () =>
    {
        let Release;
        const until = new Promise((resolve) => { Release = resolve; });
        const view = await harness.OpenPage(browser, server.origin, { hold: { path: '/halvernook.wasm', until } });
        try
        {
            const status = view.page.locator('#status');
            await harness.WaitFor(() => 'a loading status while the program is on its way', async () =>
                (await status.isVisible() && /loading/i.test(await status.innerText())) || null);
            Release();
            await WaitForFrame(view, 0, 0, atRest);
            assert.equal(await status.isVisible(), false, 'the status is still shown over the frame');
        }
        finally
        {
            Release();
            await ClosePage(view);
        }
    });
});

describe('when the program cannot start', groupTimeout, () =>
{
    // Runs in the page before its own scripts, as a browser without WebGL would
    function NoWebGL()
    {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, ...rest)
        {
            return String(type).startsWith('webgl') ? null : getContext.call(this, type, ...rest);
        };
    }

    // What went wrong, and what the message must say about it
    const failureCases = [
        { name: 'opened from the file system', options: () => ({ url: `file://${webDir}/halvernook.html` }),
          says: /file.*serve/is },
        { name: 'with its wasm missing on the server', options: () => ({ missing: ['/halvernook.wasm'] }),
          says: /could not load/i },
        { name: 'with its JavaScript missing on the server', options: () => ({ missing: ['/halvernook.js'] }),
          says: /could not load.*halvernook\.js/i },
        { name: 'in a browser without WebGL', options: () => ({ initScripts: [NoWebGL] }), says: /WebGL/ },
    ];

    for (const failureCase of failureCases)
    {
        test(`${failureCase.name}, the page says so instead of staying black`, async () =>
        {
            const view = await harness.OpenPage(browser, server.origin, failureCase.options());
            try
            {
                const status = view.page.locator('#status');
                const text = await harness.WaitFor(() => 'a message on the page', async () =>
                    ((await status.count()) && (await status.isVisible()) && !/loading/i.test(await status.innerText()))
                        ? status.innerText() : null);
                assert.match(text, failureCase.says);
                assert.equal(await view.canvas.isVisible(), false, 'the black canvas still covers the page');
            }
            finally
            {
                await view.Close();
            }
        });
    }
});

describe('make serve-web', groupTimeout, () =>
{
    let server;
    let origin;
    before(async () =>
    {
        server = spawn(path.join(rootDir, 'scripts', 'serve-web'), [webDir, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
        let printed = '';
        server.stdout.on('data', (chunk) => { printed += chunk; });
        origin = await harness.WaitFor(() => `serve-web's address (it printed: ${printed})`,
                                       () => printed.match(/http:\/\/127\.0\.0\.1:\d+/)?.[0]);
    });
    after(() => server?.kill());

    // A browser that accepts gzip gets each file gzipped, and the page at /
    const fileCases = [
        { path: '/', file: 'halvernook.html', type: 'text/html' },
        { path: '/halvernook.js', file: 'halvernook.js', type: 'text/javascript' },
        { path: '/halvernook.wasm', file: 'halvernook.wasm', type: 'application/wasm' },
    ];
    for (const fileCase of fileCases)
    {
        test(`serves ${fileCase.path} gzipped as ${fileCase.type}`, async () =>
        {
            const response = await fetch(origin + fileCase.path, { headers: { 'Accept-Encoding': 'gzip' } });
            assert.equal(response.status, 200);
            assert.equal(response.headers.get('content-type').split(';')[0], fileCase.type);
            assert.equal(response.headers.get('content-encoding'), 'gzip');
            // fetch unpacks it; the bytes sent are the Content-Length
            const expected = fs.readFileSync(path.join(webDir, fileCase.file));
            assert.ok(Buffer.from(await response.arrayBuffer()).equals(expected), 'the file as served differs');
            const sent = Number(response.headers.get('content-length'));
            assert.ok(sent < expected.length * 0.6, `${sent} bytes sent for ${expected.length}`);
        });
    }
});

describe('at rest', groupTimeout, () =>
{
    let view;
    before(async () =>
    {
        view = await OpenRunningPage();
    });
    after(() => ClosePage(view));

    test('with the pointer at (800, 450) every pixel follows the formulas, and the readout shows 0.00 and 0.00',
         async () =>
    {
        await harness.MoveTo(view, 800, 450);
        const shot = await WaitForFrame(view, 800, 450, atRest);
        const expected = await oracle.ExpectFrame({ centerX: 800, centerY: 450, ...atRest });
        assert.deepEqual([expected.angleText, expected.speedText], ['0.00', '0.00']);
        assert.ok(await oracle.ShowsState(shot, atRest), 'the readout lines are not those of 0.00 and 0.00');
        // The picture in the README
        fs.writeFileSync(path.join(webDir, 'halvernook-at-rest.png'), shot.png);
    });

    test('the spoke of item 0 runs from the hub at (800, 450) to (1100, 450)', async () =>
    {
        await harness.MoveTo(view, 800, 450);
        const shot = await WaitForFrame(view, 800, 450, atRest);
        const item = await oracle.PlaceItem({ centerX: 800, centerY: 450, ...atRest }, 0);
        assert.deepEqual([item.spokeEndX, item.spokeEndY, item.labelY], [1100, 450, 430]);

        // A line along y = 450 lies halfway between rows 449 and 450: a renderer
        // lights one of them, the same one along the whole spoke
        const row = IsInk(shot, 900, 450) ? 450 : 449;
        const other = (row === 450) ? 449 : 450;
        const { classes } = await oracle.ExpectFrame({ centerX: 800, centerY: 450, ...atRest });
        const glyphAt = (x, y) => classes[y * oracle.canvasWidth + x] === expecting.mustBeInk;
        for (let x = 808; x < 1100; x++)
        {
            assert.ok(IsInk(shot, x, row), `spoke pixel (${x}, ${row})`);
            if (!glyphAt(x, other)) assert.ok(!IsInk(shot, x, other), `(${x}, ${other}) beside the spoke`);
        }
        // Past its end only the label's own glyph shows
        for (let x = 1101; x < 1200; x++)
        {
            assert.equal(IsInk(shot, x, row), glyphAt(x, row), `(${x}, ${row}) past the end of the spoke`);
        }
    });

    // Across the window, near its edges, where labels fall outside it, and back
    const pointerCases = [
        [123, 456], [1500, 820], [640, 300], [5, 890], [1599, 0], [800, 450],
    ];
    test('the hub dot and the ring follow the pointer', async () =>
    {
        for (const [x, y] of pointerCases)
        {
            await harness.MoveTo(view, x, y);
            await WaitForFrame(view, x, y, atRest);
        }
    });

    // raylib's stock F12 would save screenshot000.png, in a browser as a download
    test('F12, alone and with modifiers, saves nothing and logs nothing of screenshots', async () =>
    {
        for (const keys of [['F12'], ['F12'], ['Shift', 'F12'], ['Control', 'F12'], ['Alt', 'F12']])
        {
            for (const key of keys) await view.page.keyboard.down(key);
            // Held for a few frames, as a hand holds it
            await view.page.waitForTimeout(100);
            for (const key of [...keys].reverse()) await view.page.keyboard.up(key);
        }
        // Frames go on after the presses, so a running program has seen them all
        await harness.MoveTo(view, 700, 500);
        await WaitForFrame(view, 700, 500, atRest);
        assert.deepEqual(view.log.filter((line) => /screenshot/i.test(line)), []);
        assert.deepEqual(view.problems, []);
    });

    test('Escape does not end the program in a browser: the ring still follows the pointer', async () =>
    {
        await view.page.keyboard.press('Escape');
        await harness.MoveTo(view, 400, 600);
        await WaitForFrame(view, 400, 600, atRest);
    });
});

describe('the wheel', groupTimeout, () =>
{
    // A forward notch (away from the user) scrolls up, deltaY < 0, and must raise the
    // speed as on the desktop; the first angles are the documented ones
    const wheelCases = [
        { name: 'one notch forward', deltaY: -100, wheelSign: 1, speed: '0.10', firstAngles: ['0.00', '0.10', '0.20'] },
        { name: 'one notch back', deltaY: 100, wheelSign: -1, speed: '-0.10', firstAngles: ['0.00', '360.00', '359.90'] },
    ];
    // Frames to follow closely after the notch, then a quiet spell to count frames in;
    // screenshots stall the page, so the frame rate is taken across the spell
    const framesToFollow = 30;
    const quietMs = 3000;

    for (const wheelCase of wheelCases)
    {
        test(`${wheelCase.name} sets the speed to ${wheelCase.speed}, and the ring turns frame by frame`, async (t) =>
        {
            // A minute of frames, far more than the test waits for
            const states = await oracle.StatesAfterNotch(wheelCase.wheelSign, 3600);
            assert.deepEqual(states.slice(0, 3).map((s) => s.angleText), wheelCase.firstAngles);
            assert.ok(states.every((s) => s.speedText === wheelCase.speed));

            const view = await OpenRunningPage();
            let index = -1;

            // The frame on screen must be the state `index` reached or a later one, drawn exactly
            const NextFrame = async () =>
            {
                const start = performance.now();
                const shot = await harness.Shot(view);
                const time = (start + performance.now()) / 2;
                if ((index < 0) && await oracle.ShowsState(shot, atRest))
                {
                    return null;  // The notch has not arrived yet
                }
                const found = await oracle.FindState(shot, states);
                assert.ok(found >= 0, `the readout shows no state after ${wheelCase.name}`);
                assert.ok(found >= index, `the readout went back from frame ${index} to ${found}`);
                const { classes } = await oracle.ExpectFrame({ centerX: 800, centerY: 450, ...states[found] });
                const wrong = expecting.CompareFrame(shot, classes, oracle.ink);
                assert.equal(wrong.length, 0, `frame ${found}: ${Describe(wrong)}`);
                index = found;
                return { index, time };
            };

            try
            {
                await harness.MoveTo(view, 800, 450);
                await WaitForFrame(view, 800, 450, atRest);
                await view.page.mouse.wheel(0, wheelCase.deltaY);

                await harness.WaitFor(() => `frame ${framesToFollow} after the notch (reached ${index})`, async () =>
                {
                    const seen = await NextFrame();
                    return (seen && (seen.index >= framesToFollow)) ? seen : null;
                });

                const before = await NextFrame();
                await view.page.waitForTimeout(quietMs);
                const after = await NextFrame();
                assert.ok(after.index > before.index, 'the ring stopped turning');
                const perSecond = (after.index - before.index) / ((after.time - before.time) / 1000);
                t.diagnostic(`${after.index - before.index} frames in ${quietMs / 1000} s: ${perSecond.toFixed(1)} per second`);
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }
});

describe('the frame rate', groupTimeout, () =>
{
    // Runs in the page before the program: requestAnimationFrame calls back as a display
    // of the given period would (the browser's own when there is none), with the
    // display's timestamps, and the time spent in each callback is added up
    function FakeDisplay(periodMs)
    {
        const timing = { busyMs: 0, calls: 0 };
        window.halvernookTiming = timing;
        const request = window.requestAnimationFrame.bind(window);
        window.requestAnimationFrame = (callback) =>
        {
            const run = (time) =>
            {
                const start = performance.now();
                callback(time);
                timing.busyMs += performance.now() - start;
                timing.calls++;
            };
            if (!periodMs) return request(run);
            const now = performance.now();
            const due = (Math.floor(now / periodMs) + 1) * periodMs;
            return setTimeout(() => run(due), due - now);
        };
    }

    // The ring turns by its speed once a frame: on any display at most 60 steps a
    // second, as on the desktop, and the page's thread mostly idle in between
    const displayCases = [
        { name: 'the browser\'s own display', periodMs: 0 },
        { name: 'a 120 Hz display', periodMs: 1000 / 120 },
        { name: 'a 144 Hz display', periodMs: 1000 / 144 },
    ];
    const quietMs = 3000;
    // Drawing a frame takes well under a millisecond; waiting out the frame time in the
    // callback took 12 ms of each 16.7
    const busyShareLimit = 0.2;

    for (const displayCase of displayCases)
    {
        test(`on ${displayCase.name} the ring turns at most 60 steps a second, without busy waiting`, async (t) =>
        {
            const states = await oracle.StatesAfterNotch(1, 3600);
            const view = await harness.OpenPage(browser, server.origin,
                                                { initScripts: [[FakeDisplay, displayCase.periodMs]] });
            // The state index of the frame on screen, and when its screenshot began and ended
            const NextFrame = async () =>
            {
                const start = performance.now();
                const shot = await harness.Shot(view);
                const end = performance.now();
                // At rest, before the notch, it shows no state after it
                const index = (await oracle.ShowsState(shot, atRest)) ? -1 : await oracle.FindState(shot, states);
                return { index, start, end };
            };
            try
            {
                await harness.MoveTo(view, 800, 450);
                await WaitForFrame(view, 800, 450, atRest);
                await view.page.mouse.wheel(0, -100);
                const first = await harness.WaitFor(() => 'the ring turning after one notch', async () =>
                {
                    const seen = await NextFrame();
                    return (seen.index >= 2) ? seen : null;
                });
                const timingBefore = await view.page.evaluate(() => ({ ...window.halvernookTiming, now: performance.now() }));
                await view.page.waitForTimeout(quietMs);
                const timingAfter = await view.page.evaluate(() => ({ ...window.halvernookTiming, now: performance.now() }));
                const last = await NextFrame();
                assert.ok(last.index > first.index, `the readout went from frame ${first.index} to ${last.index}`);

                // Every frame between the two on screen came while both screenshots were taken or between them
                const frames = last.index - first.index;
                const longest = (last.end - first.start) / 1000;
                const shortest = (last.start - first.end) / 1000;
                const busyShare = (timingAfter.busyMs - timingBefore.busyMs) / (timingAfter.now - timingBefore.now);
                const callsPerSecond = (timingAfter.calls - timingBefore.calls) / ((timingAfter.now - timingBefore.now) / 1000);
                t.diagnostic(`${frames} frames in ${shortest.toFixed(2)} to ${longest.toFixed(2)} s, ` +
                             `${callsPerSecond.toFixed(1)} callbacks a second, main thread busy ` +
                             `${(100 * busyShare).toFixed(1)} % in them`);
                assert.ok(frames <= 60 * longest + 1, `${frames} frames in at most ${longest.toFixed(2)} s`);
                // A display that calls back at least 50 times a second gets about 60 frames, well over 30
                assert.ok(frames >= 30 * shortest, `only ${frames} frames in ${shortest.toFixed(2)} s`);
                assert.ok(busyShare < busyShareLimit,
                          `the callbacks kept the page's thread busy ${(100 * busyShare).toFixed(1)} % of the time`);
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }
});

describe('dropped files', groupTimeout, () =>
{
    // Runs in the page before the program: counts every attempt to read a file's contents
    function CountFileReads()
    {
        window.halvernookFileReads = 0;
        const Count = (prototype, names) =>
        {
            for (const name of names)
            {
                const original = prototype[name];
                prototype[name] = function (...args)
                {
                    window.halvernookFileReads++;
                    return original.apply(this, args);
                };
            }
        };
        Count(FileReader.prototype, ['readAsArrayBuffer', 'readAsBinaryString', 'readAsDataURL', 'readAsText']);
        Count(Blob.prototype, ['arrayBuffer', 'stream', 'text', 'slice']);
    }

    // On the canvas, where raylib listened for drops, beside it and on the hint line
    const dropCases = [
        { where: 'on the canvas', selector: 'canvas#canvas' },
        { where: 'beside the canvas', selector: 'body' },
        { where: 'on the hint line', selector: '#hint' },
    ];
    const fileBytes = 200 * 1024 * 1024;

    let view;
    let session;
    before(async () =>
    {
        view = await harness.OpenPage(browser, server.origin,
                                      { viewport: { width: 1366, height: 768 }, initScripts: [CountFileReads] });
        session = await view.page.context().newCDPSession(view.page);
        await WaitForDrawnFrame(view, 0, 0);
    });
    after(async () =>
    {
        if (session) await session.detach();
        await ClosePage(view);
    });

    // What the page holds after a full collection: its JavaScript heap and array buffers
    async function PageBytes()
    {
        await session.send('HeapProfiler.collectGarbage');
        const usage = await session.send('Runtime.getHeapUsage');
        return usage.usedSize + (usage.backingStorageSize ?? 0);
    }

    for (const dropCase of dropCases)
    {
        test(`a file of 200 MB dropped ${dropCase.where} is neither read nor kept, and the page stays`, async () =>
        {
            const url = view.page.url();
            const bytesBefore = await PageBytes();
            const handled = await view.page.evaluate(({ selector, fileBytes }) =>
            {
                const target = document.querySelector(selector);
                const rect = target.getBoundingClientRect();
                const data = new DataTransfer();
                data.items.add(new File([new Uint8Array(fileBytes)], 'holiday.mp4', { type: 'video/mp4' }));
                const at = { clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2 };
                const cancelled = {};
                for (const type of ['dragenter', 'dragover', 'drop'])
                {
                    const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, ...at });
                    target.dispatchEvent(event);
                    cancelled[type] = event.defaultPrevented;
                }
                return cancelled;
            }, { selector: dropCase.selector, fileBytes });

            // A drop the page does not cancel is the browser's to open in place of the page,
            // and a drag-over it does not cancel lets that drop happen
            assert.ok(handled.dragover && handled.drop, `cancelled: ${JSON.stringify(handled)}`);
            // Frames go on after the drop, so whatever the page does with it has begun
            await WaitForDrawnFrame(view, ...(await PointAtFramePixel(view, 640, 300)));
            assert.equal(await view.page.evaluate(() => window.halvernookFileReads), 0, 'reads of the dropped file');
            const grownMb = (await PageBytes() - bytesBefore) / (1024 * 1024);
            assert.ok(grownMb < 20, `the page grew by ${grownMb.toFixed(1)} MB`);
            assert.equal(view.page.url(), url);
        });
    }
});

describe('the window', groupTimeout, () =>
{
    // A laptop's browser window, the frame's own size, a large screen, a phone, and two
    // HiDPI screens; scale is the frame's size on screen where it is not 1:1
    const windowCases = [
        { name: '1366x768', viewport: { width: 1366, height: 768 }, ratio: 1, scaled: true },
        { name: '1600x900', viewport: { width: 1600, height: 900 }, ratio: 1 },
        { name: '2560x1440', viewport: { width: 2560, height: 1440 }, ratio: 1, hint: true },
        { name: '1600x900 at device pixel ratio 2', viewport: { width: 1600, height: 900 }, ratio: 2 },
        { name: '1366x768 at device pixel ratio 2', viewport: { width: 1366, height: 768 }, ratio: 2, scaled: true },
        { name: 'a phone, 390x844 at ratio 3, touch', viewport: { width: 390, height: 844 }, ratio: 3, scaled: true,
          phone: true },
    ];
    // Frame pixels to point at, near the middle and towards the corners
    const pointerCases = [[800, 450], [123, 456], [1500, 820], [333, 77]];

    for (const windowCase of windowCases)
    {
        test(`${windowCase.name}: the frame ${windowCase.scaled ? 'fits, keeping its shape' : 'is 1:1 and centred'}, ` +
             `with no scroll bars, and the hub is under the ${windowCase.phone ? 'finger' : 'pointer'}`, async (t) =>
        {
            const { width, height } = windowCase.viewport;
            const ratio = windowCase.ratio;
            const view = await harness.OpenPage(browser, server.origin, {
                viewport: windowCase.viewport, deviceScaleFactor: ratio,
                isMobile: Boolean(windowCase.phone), hasTouch: Boolean(windowCase.phone),
            });
            try
            {
                await WaitForDrawnFrame(view, 0, 0);
                const page = await view.page.evaluate(() => ({
                    scrollWidth: document.documentElement.scrollWidth,
                    scrollHeight: document.documentElement.scrollHeight,
                    innerWidth, innerHeight,
                    hint: document.getElementById('hint')?.getBoundingClientRect().toJSON(),
                    hintShown: Boolean(document.getElementById('hint')?.checkVisibility()),
                    sharp: getComputedStyle(document.getElementById('canvas')).imageRendering,
                }));
                const rect = await CanvasRect(view);
                t.diagnostic(`canvas at (${rect.left}, ${rect.top}), ${rect.width}x${rect.height} CSS px; ` +
                             `hint ${page.hintShown ? 'shown' : 'hidden'}, image-rendering ${page.sharp}`);
                assert.deepEqual([page.innerWidth, page.innerHeight], [width, height], 'the page has its viewport tag');
                assert.ok((page.scrollWidth <= width) && (page.scrollHeight <= height),
                          `the page is ${page.scrollWidth}x${page.scrollHeight} in a ${width}x${height} window`);
                const device = 1 / ratio;
                if (windowCase.scaled)
                {
                    // Its shape, as large as fits with the hint line below it, centred
                    // Shape in device pixels: CSS sizes come in 1/64ths of a pixel
                    assert.equal(Math.round(rect.width * ratio) * 9, Math.round(rect.height * ratio) * 16,
                                 `${rect.width}x${rect.height}`);
                    const hintBottom = page.hint?.bottom ?? (rect.top + rect.height);
                    assert.ok((rect.left >= 0) && (rect.top >= 0) && (rect.left + rect.width <= width) &&
                              (hintBottom <= height + 1e-6) && (hintBottom >= rect.top + rect.height - 1e-6),
                              `the frame or the hint line leaves the window: ${JSON.stringify(page.hint)}`);
                    assert.ok((rect.width + 16 * device > width) || (hintBottom + 9 * device > height),
                              'the frame could be larger');
                    assert.ok(page.hintShown, 'the hint line is shown');
                    assert.ok(Math.abs(rect.left - (width - rect.width) / 2) <= device);
                }
                else
                {
                    assert.deepEqual(rect, { left: (width - 1600) / 2, top: (height - 900) / 2, width: 1600, height: 900 });
                    assert.equal(page.hintShown, Boolean(windowCase.hint), 'the hint line shows where there is room');
                }

                // Wherever the pointer is over the canvas, the hub is under it
                for (const [x, y] of pointerCases)
                {
                    const hub = await PointAtFramePixel(view, x, y, windowCase.phone ? 'touch' : 'mouse');
                    // Within the CSS pixel the browser reports, which covers less than one frame pixel at 1:1
                    const cssPixel = Math.max(1, 1600 / rect.width);
                    assert.ok((Math.abs(Math.trunc(hub[0]) - x) <= cssPixel) && (Math.abs(Math.trunc(hub[1]) - y) <= cssPixel),
                              `pointed at (${x}, ${y}), the browser reported (${hub}) in the frame`);
                    const frame = await WaitForDrawnFrame(view, ...hub);
                    // Where each frame pixel is a whole block of device pixels, the screen shows exactly that
                    const scale = rect.width * ratio / 1600;
                    if (Number.isInteger(scale))
                    {
                        const shown = Unscale(await harness.Shot(view), scale);
                        assert.ok(shown.rgb.equals(frame.rgb), 'the screen shows another frame than the one drawn');
                    }
                }
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }
});
