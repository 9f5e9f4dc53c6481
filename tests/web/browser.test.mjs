// Halvernook's web build in headless Chromium: the page, the frame at rest, the
// pointer and the wheel, every frame checked pixel by pixel against the frame the
// window tests' reference draws (halvernook_oracle)
//
// usage: node browser.test.mjs WEB-BUILD-DIR [ORACLE [WEB-CMAKE-DIR]]   (exits 77, skipped, without a web build)
// WEB-CMAKE-DIR is emscripten's build folder (make web: build/web-build), from which a
// test puts together a second build of the page

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.resolve(process.argv[2] ?? path.join(rootDir, 'build', 'web'));
const oracleProgram = path.resolve(process.argv[3] ?? path.join(rootDir, 'build', 'tests', 'e2e', 'halvernook_oracle'));
const webCmakeDir = path.resolve(process.argv[4] ?? path.join(webDir, '..', 'web-build'));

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

// Closes the page, which must have stayed free of errors, outside requests and
// violations of its Content-Security-Policy, but for those a test caused on purpose
// (view.caused, a function that tells them)
async function ClosePage(view)
{
    if (!view) return;
    const problems = [...view.problems, ...(await harness.PolicyViolations(view))]
        .filter((problem) => !view.caused?.(problem));
    await view.Close();
    assert.deepEqual(problems, [], 'the page logged errors, reached beyond 127.0.0.1 or broke its policy');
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
// page's scale: a page opened with `preserve`), with the hub at (x, y) and exact in every
// pixel; returns it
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
// scales a touch by the canvas's CSS size. how: 'mouse', 'touch' (a tap), or a finger
// of Fingers(view) that goes down there and stays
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
    else if (how === 'touch') await view.page.touchscreen.tap(pageX, pageY);
    else await how.Down(pageX, pageY);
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
    const { blended, frame } = harness.Unscale(shot, scale);
    assert.equal(blended, 0, `${blended} device pixels differ from the rest of their frame pixel's block`);
    return frame;
}

function IsInk(shot, x, y)
{
    return expecting.IsInkAt(shot, x, y, oracle.ink);
}

// Waits until the page has drawn no frame for a few frame times: at rest; returns how many
// it had drawn
async function WaitForRest(view)
{
    let last = 'no frame drawn yet';
    return harness.WaitFor(() => `the page at rest (${last})`, async () =>
    {
        const frames = await harness.FramesDrawn(view);
        const idleMs = await view.page.evaluate((at) => performance.now() - at, frames.at);
        last = `${frames.drawn} frames, the last ${idleMs.toFixed(0)} ms ago`;
        return ((frames.drawn > 0) && (idleMs > 4 * harness.frameMs)) ? frames.drawn : null;
    });
}

// Checks one frame, as drawn, against the model's in every pixel
async function ExpectDrawnFrame(frame, x, y, rotation, what)
{
    const { classes } = await oracle.ExpectFrame({ centerX: x, centerY: y, ...rotation });
    const wrong = expecting.CompareFrame(frame, classes, oracle.ink);
    assert.equal(wrong.length, 0, `${what}: ${Describe(wrong)}`);
}

// The states the frames go through after one notch, and the ring stopped again at the
// angle of each of them
async function StatesAndStops(wheelSign)
{
    const states = await oracle.StatesAfterNotch(wheelSign, 600);
    return { states, stops: states.map((s) => ({ baseAngle: s.baseAngle, rotationSpeed: 0 })) };
}

// Two fingers on a touch screen, through Chromium's own input: Down puts one more finger
// down at a point, Move moves all of them by (dx, dy) CSS pixels, Up lifts them all
async function Fingers(view)
{
    const session = await view.page.context().newCDPSession(view.page);
    let points = [];
    const Send = (type) => session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    return {
        Down: async (x, y) =>
        {
            points = [...points, { x, y, id: points.length + 1 }];
            await Send('touchStart');
        },
        Move: async (dx, dy) =>
        {
            points = points.map((p) => ({ ...p, x: p.x + dx, y: p.y + dy }));
            await Send('touchMove');
        },
        Up: async () =>
        {
            points = [];
            await Send('touchEnd');
            await session.detach();
        },
    };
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
        const { canvasWidth, canvasHeight } = oracle;
        assert.deepEqual(size, [canvasWidth, canvasHeight, canvasWidth, canvasHeight]);
        assert.deepEqual([view.firstShot.width, view.firstShot.height], [canvasWidth, canvasHeight]);
    });

    test('loads its program as of its own build from the test server, its own files and nothing else', async () =>
    {
        assert.ok(view.requests.every((url) => url.startsWith(`${server.origin}/`)), view.requests.join(', '));
        const build = await view.page.evaluate(() => document.documentElement.dataset.build);
        assert.match(build, /^[0-9a-f]{16}$/);
        const urls = view.requests.map((url) => new URL(url));
        const program = urls.filter((url) => url.search !== '').map((url) => url.pathname + url.search).sort();
        assert.deepEqual(program, [`/halvernook.js?build=${build}`, `/halvernook.wasm?build=${build}`]);
        const files = fs.readdirSync(webDir);
        const strangers = urls.map((url) => url.pathname.slice(1)).filter((name) => !files.includes(name));
        assert.deepEqual(strangers, [], 'asked for files the build does not have');
    });

    test('has a Content-Security-Policy: scripts from its own origin and its own inline block, the wasm, nothing ' +
         'from elsewhere, and a script from elsewhere or an unknown inline one refused', async () =>
    {
        const policy = await view.page.evaluate(
            () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '');
        const directives = Object.fromEntries(policy.split(';').map((part) => part.trim().split(/\s+/))
            .filter((words) => words[0]).map(([name, ...values]) => [name, values]));
        // Each inline block of the page by its digest, as served
        const html = fs.readFileSync(path.join(webDir, 'halvernook.html'), 'utf8');
        const Digests = (tag) => [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))]
            .map((block) => `'sha256-${crypto.createHash('sha256').update(block[1]).digest('base64')}'`);
        assert.equal(Digests('script').length, 1);
        assert.deepEqual(directives['default-src'], ["'self'"]);
        assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'", ...Digests('script')]);
        assert.deepEqual(directives['style-src'], ["'self'", ...Digests('style')]);
        for (const [name, values] of Object.entries(directives))
        {
            const allowed = (value) => ["'self'", "'none'", "'wasm-unsafe-eval'"].includes(value) ||
                                       value.startsWith("'sha256-") || ((name === 'img-src') && (value === 'data:'));
            assert.ok(values.every(allowed), `${name} ${values.join(' ')}`);
        }

        // The browser holds the page to it, and says so
        const probe = await harness.OpenPage(browser, server.origin);
        try
        {
            await WaitForFrame(probe, 0, 0, atRest);
            await probe.page.evaluate(() =>
            {
                const outside = document.createElement('script');
                outside.src = 'http://127.0.0.1:9/elsewhere.js';
                document.head.append(outside);
                const inline = document.createElement('script');
                inline.textContent = 'window.halvernookInlineRan = true;';
                document.head.append(inline);
            });
            const refused = await harness.WaitFor(() => 'two violations reported', async () =>
            {
                const violations = await harness.PolicyViolations(probe);
                return (violations.length >= 2) ? violations : null;
            });
            assert.deepEqual(refused.map((v) => v.split(' ')[0]).sort(), ['script-src-elem', 'script-src-elem']);
            assert.equal(await probe.page.evaluate(() => window.halvernookInlineRan), undefined);
            assert.deepEqual(probe.problems.filter((p) => !/violates the following Content Security Policy/.test(p)), []);
        }
        finally
        {
            await probe.Close();
        }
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

    // Below the frame where there is room: one line on a desktop, a few on a phone
    const hintCases = [
        { name: 'with a mouse, what the pointer and the wheel do', options: { viewport: { width: 1600, height: 1000 } },
          says: [/pointer/, /wheel/], saysNot: /fingers/, top: 950, lines: 1 },
        { name: 'on a touch screen, what one finger and two fingers do',
          options: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
          says: [/finger/, /two fingers/], saysNot: /wheel/, top: 0, lines: 3 },
    ];
    for (const hintCase of hintCases)
    {
        test(`says ${hintCase.name}, below the frame`, async () =>
        {
            const view = await harness.OpenPage(browser, server.origin, { ...hintCase.options, preserve: true });
            try
            {
                await WaitForDrawnFrame(view, 0, 0);
                const hint = view.page.locator('#hint');
                assert.ok(await hint.isVisible(), 'no hint line shown');
                const text = await hint.innerText();
                for (const says of hintCase.says) assert.match(text, says);
                assert.doesNotMatch(text, hintCase.saysNot);
                const box = await hint.boundingBox();
                const rect = await CanvasRect(view);
                assert.ok((box.y >= hintCase.top) && (box.y >= rect.top + rect.height - 1) &&
                          (box.y + box.height <= hintCase.options.viewport.height) && (box.height <= 20 * hintCase.lines + 4),
                          JSON.stringify(box));
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }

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
        for (let x = 800 + oracle.hubRadius + 1; x < 1100; x++)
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

    // Nothing moves, so nothing is drawn: the page's thread and the GPU process that draws
    // for it stay as good as idle, and the canvas keeps the frame. Drawing 60 frames a
    // second here kept the thread busy 5 % and the GPU process at 1.5 to 4.5 CPU s a second
    const restSeconds = 5;
    const restBusyLimit = 0.02;
    const restGpuLimit = 0.05;
    test(`draws no frame for ${restSeconds} s: the page's thread at most ${100 * restBusyLimit} % busy, Chromium's ` +
         `GPU process next to no CPU, and the canvas keeps its frame`, async (t) =>
    {
        await harness.MoveTo(view, 800, 450);
        await WaitForFrame(view, 800, 450, atRest);
        const drawn = await WaitForRest(view);
        const session = await view.page.context().newCDPSession(view.page);
        try
        {
            await session.send('Performance.enable');
            const gpu = (await harness.ChromiumProcesses(browser)).GPU ?? [];
            assert.equal(gpu.length, 1, 'one GPU process');
            const Sample = async () =>
            {
                const { metrics } = await session.send('Performance.getMetrics');
                return { task: metrics.find((m) => m.name === 'TaskDuration').value, gpu: harness.CpuSeconds(gpu[0]),
                         wall: performance.now() / 1000 };
            };
            const start = await Sample();
            await view.page.waitForTimeout(restSeconds * 1000);
            const end = await Sample();
            const wall = end.wall - start.wall;
            const busy = (end.task - start.task) / wall;
            const gpuCpu = (end.gpu - start.gpu) / wall;
            t.diagnostic(`over ${wall.toFixed(2)} s: main thread busy ${(100 * busy).toFixed(2)} %, ` +
                         `GPU process ${gpuCpu.toFixed(3)} CPU s per s`);
            assert.equal((await harness.FramesDrawn(view)).drawn, drawn, 'frames drawn at rest');
            assert.ok(busy <= restBusyLimit, `the page's thread was busy ${(100 * busy).toFixed(2)} % of the time`);
            assert.ok(gpuCpu <= restGpuLimit, `the GPU process used ${gpuCpu.toFixed(3)} CPU s per s`);
        }
        finally
        {
            await session.detach();
        }
        const { classes } = await oracle.ExpectFrame({ centerX: 800, centerY: 450, ...atRest });
        const wrong = expecting.CompareFrame(await harness.Shot(view), classes, oracle.ink);
        assert.equal(wrong.length, 0, `the canvas at rest: ${Describe(wrong)}`);
    });

    // Three notches forward, six back and three forward leave a speed of about 1.5e-8, which
    // reads 0.00: from near 0 the angle creeps on, but its picture stays for hours, and no
    // frame of it is drawn. A notch a frame late leaves the angle where it does not creep
    // (past 0.25 or below 0), so the wiggle is made again on a new page until it does
    test('a wiggle that leaves the speed at 0.00 and the angle creeping draws no frame', async (t) =>
    {
        const Lines = (view) => view.page.evaluate(() =>
            [...document.getElementById('readout').children].map((line) => line.textContent));
        for (let tries = 1; ; tries++)
        {
            const page = await OpenRunningPage();
            try
            {
                await harness.MoveTo(page, 800, 450);
                await WaitForFrame(page, 800, 450, atRest);
                for (const deltaY of [-100, -100, -100, 100, 100, 100, 100, 100, 100, -100, -100, -100])
                {
                    await page.page.mouse.wheel(0, deltaY);
                    await page.page.waitForTimeout(100);
                }
                const drawn = await WaitForRest(page);
                let lines = [];
                await harness.WaitFor(() => `the lines of a speed of 0.00 (last ${lines})`, async () =>
                {
                    lines = await Lines(page);
                    return (lines[1] === 'Rotation speed: 0.00') || null;
                });
                const angle = lines[0].replace('Base angle: ', '');
                if (!/^0\.([01][0-9]|2[0-3])$/.test(angle))
                {
                    assert.ok(tries < 10, `ten wiggles left the angle where it does not creep, the last at ${angle}`);
                    continue;
                }
                t.diagnostic(`creeping from ${angle} after ${tries} wiggles`);
                await page.page.waitForTimeout(3000);
                // Near 0 the items on the axes stand on a pixel's edge: one of them crosses
                // it about four seconds on, the only new picture in the hour after
                const crept = (await harness.FramesDrawn(page)).drawn - drawn;
                assert.ok(crept <= 1, `${crept} frames drawn in 3 s while the angle crept`);
                return;
            }
            finally
            {
                await ClosePage(page);
            }
        }
    });

    test('a pointer move from rest is drawn on the next display refresh, as the model draws it', async (t) =>
    {
        await harness.MoveTo(view, 800, 450);
        await WaitForFrame(view, 800, 450, atRest);
        await WaitForRest(view);
        await view.page.evaluate(() =>
        {
            window.halvernookMovedAt = null;
            addEventListener('mousemove', () => { window.halvernookMovedAt = performance.now(); },
                             { capture: true, once: true });
        });
        const [frame] = await harness.CaptureFrames(view, 1, () => harness.MoveTo(view, 640, 300));
        const movedAt = await view.page.evaluate(() => window.halvernookMovedAt);
        const delayMs = frame.at - movedAt;
        t.diagnostic(`drawn ${delayMs.toFixed(1)} ms after the move`);
        await ExpectDrawnFrame(frame, 640, 300, atRest, 'the frame after the move');
        assert.ok(delayMs <= harness.frameMs * harness.waitScale, `drawn ${delayMs.toFixed(1)} ms after the move`);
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

describe('a notch from rest', groupTimeout, () =>
{
    // The frames right after it, each as drawn: the first has the new speed and the old
    // angle, each later one adds the speed, none is left out or drawn twice
    const notchCases = [
        { name: 'forward', deltaY: -100, wheelSign: 1, texts: [['0.00', '0.10'], ['0.10', '0.10'], ['0.20', '0.10']] },
        { name: 'back', deltaY: 100, wheelSign: -1, texts: [['0.00', '-0.10'], ['360.00', '-0.10'], ['359.90', '-0.10']] },
    ];
    for (const notchCase of notchCases)
    {
        test(`one notch ${notchCase.name}: the next frames are the model's first ones, from angle 0.00 on`, async () =>
        {
            const states = await oracle.StatesAfterNotch(notchCase.wheelSign, notchCase.texts.length);
            assert.deepEqual(states.map((s) => [s.angleText, s.speedText]), notchCase.texts);
            const view = await OpenRunningPage();
            try
            {
                await harness.MoveTo(view, 800, 450);
                await WaitForFrame(view, 800, 450, atRest);
                await WaitForRest(view);
                const frames = await harness.CaptureFrames(view, states.length,
                                                           () => view.page.mouse.wheel(0, notchCase.deltaY));
                for (let i = 0; i < states.length; i++)
                {
                    await ExpectDrawnFrame(frames[i], 800, 450, states[i], `frame ${i} after the notch`);
                }
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }
});

describe('two fingers', groupTimeout, () =>
{
    const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
                    preserve: true };

    // A phone's page with two fingers on the canvas, at rest. The first goes down at frame
    // pixel (x, y) and, alone, moves the hub there; the second lands beside it. Returns the
    // fingers and the hub
    async function OpenWithTwoFingers(x, y)
    {
        const view = await harness.OpenPage(browser, server.origin, phone);
        try
        {
            await WaitForDrawnFrame(view, 0, 0);
            const fingers = await Fingers(view);
            const hub = await PointAtFramePixel(view, x, y, fingers);
            await WaitForDrawnFrame(view, ...hub);
            await WaitForRest(view);
            const rect = await CanvasRect(view);
            await fingers.Down(rect.left + (x + 300.5) * rect.width / oracle.canvasWidth,
                               rect.top + (y + 0.5) * rect.height / oracle.canvasHeight);
            return { view, fingers, hub };
        }
        catch (error)
        {
            await view.Close();
            throw error;
        }
    }

    // However far the fingers go in one move, the speed steps once, as for one notch;
    // mostly sideways is no steer
    const swipeCases = [
        { name: 'up, far', dx: 0, dy: -150, wheelSign: 1 },
        { name: 'down, a little', dx: 3, dy: 12, wheelSign: -1 },
        { name: 'sideways', dx: 150, dy: -20, wheelSign: 0 },
    ];
    for (const swipeCase of swipeCases)
    {
        const what = swipeCase.wheelSign ? `steps the speed ${(swipeCase.wheelSign > 0) ? 'forward' : 'back'} as one ` +
                                           'wheel notch does, the hub staying' : 'steers nothing';
        test(`a two-finger swipe ${swipeCase.name} ${what}`, async () =>
        {
            const { view, fingers, hub } = await OpenWithTwoFingers(500, 700);
            try
            {
                if (swipeCase.wheelSign)
                {
                    const states = await oracle.StatesAfterNotch(swipeCase.wheelSign, 3);
                    const frames = await harness.CaptureFrames(view, states.length,
                                                               () => fingers.Move(swipeCase.dx, swipeCase.dy));
                    await fingers.Up();
                    for (let i = 0; i < states.length; i++)
                    {
                        await ExpectDrawnFrame(frames[i], ...hub, states[i], `frame ${i} after the swipe`);
                    }
                }
                else
                {
                    // Lifted, the last finger alone moves the hub; the readout still says 0.00 and 0.00
                    await fingers.Move(swipeCase.dx, swipeCase.dy);
                    await fingers.Up();
                    await WaitForRest(view);
                    assert.ok(await oracle.ShowsState(await harness.ReadFrame(view), atRest), 'the ring turns');
                }
            }
            finally
            {
                await ClosePage(view);
            }
        });
    }

    test('up, then down some frames later: the ring turns from the first move and stops at the second, at the ' +
         'model\'s angle, the hub where it was', async () =>
    {
        const { stops } = await StatesAndStops(1);
        const { view, fingers, hub } = await OpenWithTwoFingers(700, 500);
        try
        {
            const before = (await harness.FramesDrawn(view)).drawn;
            await fingers.Move(0, -40);
            await harness.WaitFor(() => 'five frames after the swipe up',
                                  async () => ((await harness.FramesDrawn(view)).drawn >= before + 5) || null);
            await fingers.Move(0, 40);
            await WaitForRest(view);
            const frame = await harness.ReadFrame(view);
            await fingers.Up();
            const stop = await oracle.FindState(frame, stops);
            assert.ok(stop >= 4, `stopped after frame ${stop} of the turn`);
            await ExpectDrawnFrame(frame, ...hub, stops[stop], `stopped after frame ${stop}`);
        }
        finally
        {
            await ClosePage(view);
        }
    });

    test('one step for each frame in which the fingers moved: three moves up steer to 0.30, three down back to 0.00',
         async () =>
    {
        const { view, fingers } = await OpenWithTwoFingers(800, 450);
        try
        {
            for (const [dy, speed] of [[-15, 0.1], [-15, 0.2], [-15, 0.3], [15, 0.2], [15, 0.1], [15, 0.0]])
            {
                await fingers.Move(0, dy);
                await harness.WaitFor(() => `the speed ${speed.toFixed(2)} after a move of ${dy}`, async () =>
                    (await oracle.ShowsSpeed(await harness.ReadFrame(view), speed)) || null);
            }
            await fingers.Up();
        }
        finally
        {
            await ClosePage(view);
        }
    });
});

describe('the readout as text', groupTimeout, () =>
{
    // The page's accessibility tree as Chromium hands it to assistive technology: the
    // nodes it does not ignore, as { role, name, live }
    async function AccessibleNodes(view)
    {
        const session = await view.page.context().newCDPSession(view.page);
        try
        {
            const { nodes } = await session.send('Accessibility.getFullAXTree');
            return nodes.filter((node) => !node.ignored).map((node) => ({
                role: node.role?.value, name: node.name?.value ?? '',
                live: node.properties?.find((property) => property.name === 'live')?.value?.value,
            }));
        }
        finally
        {
            await session.detach();
        }
    }

    // Waits until the tree holds the readout lines of the frame { centerX, centerY, baseAngle,
    // rotationSpeed }, each once, in order, and the page's live region exactly those
    async function WaitForLines(view, frame)
    {
        const lines = await oracle.ReadoutText(frame);
        const wanted = JSON.stringify(lines);
        let last = '';
        return harness.WaitFor(() => `the lines ${wanted} (last ${last})`, async () =>
        {
            const live = await view.page.evaluate(() =>
                [...document.getElementById('readout').children].map((line) => line.textContent));
            const texts = (await AccessibleNodes(view)).filter((node) => node.role === 'StaticText').map((node) => node.name);
            const inTree = JSON.stringify(texts.filter((text) => lines.includes(text)));
            last = `${JSON.stringify(live)} in the region, ${inTree} in the tree`;
            return ((JSON.stringify(live) === wanted) && (inTree === wanted)) || null;
        });
    }

    test('the canvas is an image with a short label, and a polite live region holds the frame\'s lines',
         async (t) =>
    {
        const view = await OpenRunningPage();
        try
        {
            await WaitForLines(view, { centerX: 0, centerY: 0, ...atRest });
            const nodes = await AccessibleNodes(view);
            t.diagnostic(JSON.stringify(nodes.filter((node) => node.name || node.live)));
            const image = nodes.filter((node) => node.role === 'image');
            assert.equal(image.length, 1);
            assert.match(image[0].name, /^A ring of .*labels/);
            assert.ok(image[0].name.length <= 60, image[0].name);
            assert.ok(nodes.some((node) => node.live === 'polite'), 'no polite live region');
        }
        finally
        {
            await ClosePage(view);
        }
    });

    test('after a notch the lines show the new speed at once, follow the turning ring about once a second, ' +
         'always with a readout the frame showed, and show where it stopped at once', async (t) =>
    {
        const { states, stops } = await StatesAndStops(1);
        const view = await OpenRunningPage();
        try
        {
            await harness.MoveTo(view, 800, 450);
            await WaitForFrame(view, 800, 450, atRest);
            await view.page.evaluate(() =>
            {
                const changes = [];
                window.halvernookReadoutChanges = changes;
                const region = document.getElementById('readout');
                // With the frame drawn when the text changed: the text is that frame's readout
                new MutationObserver(() => changes.push({
                    at: performance.now(), drawn: window.halvernookFrameReader.drawn,
                    text: [...region.children].map((line) => line.textContent),
                })).observe(region, { subtree: true, childList: true, characterData: true });
            });
            await view.page.mouse.wheel(0, -100);
            await WaitForLines(view, { centerX: 800, centerY: 450, ...states[0] });
            await view.page.waitForTimeout(3500);
            await view.page.mouse.wheel(0, 100);
            await WaitForRest(view);
            const stop = await oracle.FindState(await harness.Shot(view), stops);
            assert.ok(stop > 0, 'the frame shows no stop after the turn');
            await WaitForLines(view, { centerX: 800, centerY: 450, ...stops[stop] });

            const changes = await view.page.evaluate(() => window.halvernookReadoutChanges);
            t.diagnostic(changes.map((change) => `${(change.at / 1000).toFixed(3)} s, frame ${change.drawn}: ` +
                                                 change.text.join(' / ')).join('; '));
            // Each change while it turned is the readout of the frame drawn then, frame i after the notch
            const turning = changes.slice(0, -1);
            for (const change of turning)
            {
                const state = states[change.drawn - turning[0].drawn];
                assert.deepEqual(change.text, await oracle.ReadoutText({ centerX: 800, centerY: 450, ...state }));
            }
            const gaps = turning.slice(1).map((change, i) => change.at - turning[i].at);
            const Gaps = () => `changes ${gaps.map((gap) => gap.toFixed(0)).join(', ')} ms apart`;
            assert.ok(turning.length >= 3, `${turning.length} changes while it turned for 3.5 s`);
            assert.ok(gaps.every((gap) => gap >= 950), Gaps());
            assert.ok(gaps.every((gap) => gap <= 1000 + 300 * harness.waitScale), Gaps());
        }
        finally
        {
            await ClosePage(view);
        }
    });
});

describe('installed and offline', groupTimeout, () =>
{
    const temporary = [];
    after(() =>
    {
        for (const folder of temporary) fs.rmSync(folder, { recursive: true, force: true });
    });

    // The files a service worker keeps: the page's, but for the worker and the tests' pictures
    const keptFiles = fs.readdirSync(webDir).filter((name) => !/^halvernook-(sw\.js|at-rest\.png)$/.test(name)).sort();

    async function PageBuild(view)
    {
        return view.page.evaluate(() => document.documentElement.dataset.build);
    }

    // Waits until the page's service worker keeps this build's files, and no other build's
    async function WaitForKept(view, build)
    {
        let last = '';
        return harness.WaitFor(() => `build ${build} kept (${last})`, async () =>
        {
            const kept = await view.page.evaluate(async () =>
            {
                const names = await caches.keys();
                const files = (names.length === 1) ? (await (await caches.open(names[0])).keys()) : [];
                return { names, files: files.map((request) => new URL(request.url).pathname.slice(1)).sort() };
            });
            last = JSON.stringify(kept);
            return ((kept.names.join() === `halvernook-${build}`) && (kept.files.join() === keptFiles.join())) || null;
        });
    }

    function AnotherBuild()
    {
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'halvernook-another-build-'));
        temporary.push(folder);
        return harness.AnotherBuild(webCmakeDir, folder);
    }

    // Reloads the page with no network at all: its server stopped and the browser offline
    async function ReloadOffline(view, ownServer)
    {
        await ownServer.Close();
        await view.page.context().setOffline(true);
        await view.page.reload();
        await WaitForFrame(view, 0, 0, atRest);
    }

    test('Chromium finds nothing against installing it but its own test profile; the manifest names it, its ' +
         'black colours and its icons, one of them for masks', async () =>
    {
        const view = await OpenRunningPage();
        const session = await view.page.context().newCDPSession(view.page);
        try
        {
            const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
            assert.deepEqual(installabilityErrors.map((error) => error.errorId).filter((id) => id !== 'in-incognito'), []);
            const { url, errors, data } = await session.send('Page.getAppManifest');
            assert.deepEqual(errors, []);
            assert.equal(url, `${server.origin}/halvernook.webmanifest`);
            const manifest = JSON.parse(data);
            assert.deepEqual([manifest.name, manifest.short_name], ['Halvernook', 'Halvernook']);
            assert.ok(['standalone', 'fullscreen'].includes(manifest.display), manifest.display);
            assert.deepEqual([manifest.background_color, manifest.theme_color], ['#000000', '#000000']);
            assert.equal(new URL(manifest.start_url, url).href, `${server.origin}/halvernook.html`);
            const icons = manifest.icons.map((icon) =>
            {
                const picture = harness.DecodePngRgba(fs.readFileSync(path.join(webDir, icon.src)));
                assert.equal(icon.sizes, `${picture.width}x${picture.height}`, icon.src);
                return { ...icon, picture };
            });
            assert.deepEqual(icons.filter((icon) => icon.purpose === 'any').map((icon) => icon.sizes).sort(),
                             ['192x192', '512x512']);
            const masks = icons.filter((icon) => icon.purpose === 'maskable');
            assert.equal(masks.length, 1);
            // Whole and opaque, and nothing but black outside the circle every mask keeps
            const { width, height, rgba } = masks[0].picture;
            let outside = 0;
            for (let y = 0; y < height; y++)
            {
                for (let x = 0; x < width; x++)
                {
                    const i = (y * width + x) * 4;
                    assert.equal(rgba[i + 3], 255, `a transparent pixel at (${x}, ${y})`);
                    const inCircle = Math.hypot(x + 0.5 - width / 2, y + 0.5 - height / 2) <= 0.4 * width;
                    if (!inCircle && (rgba[i] || rgba[i + 1] || rgba[i + 2])) outside++;
                }
            }
            assert.equal(outside, 0, 'pixels of the picture outside the mask\'s safe circle');
        }
        finally
        {
            await session.detach();
            await ClosePage(view);
        }
    });

    // A page on a server of its own, its first frame drawn and its build kept by its
    // service worker: runs body(view, ownServer, build), and closes both however it ends
    async function WithKeptBuild(body)
    {
        const ownServer = await harness.StartServer(webDir);
        const view = await harness.OpenPage(browser, ownServer.origin);
        try
        {
            await WaitForFrame(view, 0, 0, atRest);
            const build = await PageBuild(view);
            await WaitForKept(view, build);
            await body(view, ownServer, build);
        }
        finally
        {
            await ClosePage(view);
            await ownServer.Close();
        }
    }

    test('after one visit it starts with no network: a reload draws the first frame', () =>
        WithKeptBuild(async (view, ownServer, build) =>
    {
        await ReloadOffline(view, ownServer);
        assert.equal(await PageBuild(view), build);
    }));

    test('a new build served replaces the kept one after one reload, and is the one kept; no other build\'s ' +
         'program is handed out', () => WithKeptBuild(async (view, ownServer, oldBuild) =>
    {
        const another = AnotherBuild();
        ownServer.Serve(another);
        view.requests.length = 0;
        await view.page.reload();
        await WaitForFrame(view, 0, 0, atRest);
        const newBuild = await PageBuild(view);
        assert.notEqual(newBuild, oldBuild);
        assert.match(await view.page.locator('#hint').innerText(), /^Another build/);
        const program = view.requests.map((url) => new URL(url)).filter((url) => url.search !== '');
        assert.deepEqual([...new Set(program.map((url) => url.searchParams.get('build')))], [newBuild]);
        await WaitForKept(view, newBuild);

        await ReloadOffline(view, ownServer);
        assert.equal(await PageBuild(view), newBuild);
        const handedOut = await view.page.evaluate((oldBuild) => fetch(`halvernook.wasm?build=${oldBuild}`)
            .then((response) => `${response.status}`, (error) => error.name), oldBuild);
        assert.equal(handedOut, 'TypeError', 'the old build\'s program was handed out');
        // As the browser logs that refusal
        const refused = `console error: Failed to load resource: net::ERR_FAILED (${ownServer.origin}/halvernook.wasm?build=${oldBuild})`;
        view.caused = (problem) => problem === refused;
    }));

    test('a server halfway through an update: the page takes no program of another build, and the kept build ' +
         'still starts with no network', () => WithKeptBuild(async (view, ownServer, oldBuild) =>
    {
        // The new build's page and service worker beside the old build's program
        const halfway = AnotherBuild();
        for (const name of ['halvernook.js', 'halvernook.wasm'])
        {
            fs.copyFileSync(path.join(webDir, name), path.join(halfway, name));
        }
        ownServer.Serve(halfway);
        await view.page.reload();
        const status = view.page.locator('#status');
        await harness.WaitFor(() => 'the page saying it could not load its program', async () =>
            (await status.isVisible() && /could not load/.test(await status.innerText())) || null);
        assert.equal(await view.canvas.isVisible(), false);
        // The browser refused the program the new page asked for, and said so; nothing
        // else may go wrong
        const program = `${ownServer.origin}/halvernook.js?build=${await PageBuild(view)}`;
        await harness.WaitFor(() => `a refusal of ${program} (${view.problems.join('; ')})`,
                              () => view.problems.some((problem) => problem.includes(program)) || null);
        view.caused = (problem) => problem.includes(program);
        // The new build's worker found the old program on the server, and kept nothing
        await harness.WaitFor(() => 'the new service worker given up', () => view.page.evaluate(async () =>
        {
            const registration = await navigator.serviceWorker.getRegistration();
            return (!registration.installing && !registration.waiting) || null;
        }));
        await WaitForKept(view, oldBuild);

        await ReloadOffline(view, ownServer);
        assert.equal(await PageBuild(view), oldBuild);
    }));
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
                                      { viewport: { width: 1366, height: 768 }, initScripts: [CountFileReads], preserve: true });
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
                isMobile: Boolean(windowCase.phone), hasTouch: Boolean(windowCase.phone), preserve: true,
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
                    const { canvasWidth, canvasHeight } = oracle;
                    assert.deepEqual(rect, { left: (width - canvasWidth) / 2, top: (height - canvasHeight) / 2,
                                             width: canvasWidth, height: canvasHeight });
                    assert.equal(page.hintShown, Boolean(windowCase.hint), 'the hint line shows where there is room');
                }

                // Readout lines shown under about 9 CSS pixels high are shown as text too, below
                // the frame, at the hint's size, and given to assistive technology once
                const small = oracle.lineHeight * rect.width / oracle.canvasWidth < 9;
                const Lines = () => view.page.evaluate(() =>
                {
                    const shown = document.getElementById('readout-shown');
                    return { visible: shown.checkVisibility(), ariaHidden: shown.getAttribute('aria-hidden'),
                             texts: [...shown.children].map((line) => line.textContent),
                             live: [...document.getElementById('readout').children].map((line) => line.textContent),
                             size: getComputedStyle(shown).font, hintSize: getComputedStyle(document.getElementById('hint')).font,
                             top: shown.getBoundingClientRect().top, bottom: shown.getBoundingClientRect().bottom };
                });
                const lines = await harness.WaitFor(() => 'the readout text', async () =>
                {
                    const now = await Lines();
                    return ((now.live.length > 0) && now.live.every((text) => text !== '')) ? now : null;
                });
                t.diagnostic(`readout lines ${(oracle.lineHeight * rect.width / oracle.canvasWidth).toFixed(1)} CSS px high ` +
                             `in the frame, ${lines.visible ? 'shown as text too' : 'not shown as text'}`);
                assert.equal(lines.visible, small, 'the readout shown as text where the frame\'s lines are too small');
                if (small)
                {
                    assert.deepEqual(lines.texts, lines.live);
                    assert.equal(lines.ariaHidden, 'true');
                    assert.equal(lines.size, lines.hintSize);
                    assert.ok((lines.top >= rect.top + rect.height - 1e-6) && (lines.bottom <= page.hint.top + 1e-6),
                              `the lines at ${lines.top} to ${lines.bottom}, the frame ends at ${rect.top + rect.height}, ` +
                              `the hint starts at ${page.hint.top}`);
                    const session = await view.page.context().newCDPSession(view.page);
                    const { nodes } = await session.send('Accessibility.getFullAXTree');
                    await session.detach();
                    const read = nodes.filter((node) => !node.ignored && (node.role?.value === 'StaticText'))
                        .map((node) => node.name?.value ?? '').filter((name) => lines.live.includes(name));
                    assert.deepEqual(read, lines.live, 'the lines as assistive technology gets them');
                }

                // Wherever the pointer is over the canvas, the hub is under it
                for (const [x, y] of pointerCases)
                {
                    const hub = await PointAtFramePixel(view, x, y, windowCase.phone ? 'touch' : 'mouse');
                    // Within the CSS pixel the browser reports, which covers less than one frame pixel at 1:1
                    const cssPixel = Math.max(1, oracle.canvasWidth / rect.width);
                    assert.ok((Math.abs(Math.trunc(hub[0]) - x) <= cssPixel) && (Math.abs(Math.trunc(hub[1]) - y) <= cssPixel),
                              `pointed at (${x}, ${y}), the browser reported (${hub}) in the frame`);
                    const frame = await WaitForDrawnFrame(view, ...hub);
                    // Where each frame pixel is a whole block of device pixels, the screen shows exactly that
                    const scale = rect.width * ratio / oracle.canvasWidth;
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
