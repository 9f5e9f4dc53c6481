// The browser suite's main cases in the two engines beside Chromium: Firefox ESR and
// WebKitGTK (engines.mjs), each against the frames of the window tests' reference drawing
// (halvernook_oracle). Chromium keeps its own, whole suite (browser.test.mjs).
//
// usage: node engines.test.mjs ENGINE WEB-BUILD-DIR ORACLE WEB-CMAKE-DIR
//   ENGINE: Firefox or WebKit. Exits 77, skipped, without a web build.
// Where an engine's driver cannot drive a case, the case says so and makes the event in
// the page, as the page itself makes wheel events from two fingers

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

const [engineName, webArgument, oracleArgument, webCmakeArgument] = process.argv.slice(2);
const webDir = path.resolve(webArgument ?? 'build/web');
if (!fs.existsSync(path.join(webDir, 'halvernook.html')))
{
    console.log(`no web build in ${webDir}: skipped (make web builds it, and make test does)`);
    process.exit(77);
}

let harness;
let expecting;
let engines;
try
{
    harness = await import('./harness.mjs');
    expecting = await import('./oracle.mjs');
    engines = await import('./engines.mjs');
}
catch (error)
{
    console.error(`cannot load the tests' npm packages (${error.message}): run npm ci in tests/web, as make test does`);
    process.exit(1);
}
const engine = engines.engines.find((e) => e.name === engineName);
if (!engine)
{
    console.error(`no engine ${engineName}: one of ${engines.engines.map((e) => e.name).join(', ')}`);
    process.exit(1);
}
const webCmakeDir = path.resolve(webCmakeArgument ?? path.join(webDir, '..', 'web-build'));

const atRest = { baseAngle: 0.0, rotationSpeed: 0.0 };
const groupTimeout = { timeout: 120000 };

let oracle;
let server;
let xServer;
let browser;

before(async () =>
{
    oracle = await expecting.StartOracle(path.resolve(oracleArgument));
    server = await harness.StartServer(webDir);
    xServer = await engines.StartXServer();
    browser = await engine.Launch(xServer);
});

after(async () =>
{
    if (browser) await browser.Close();
    if (xServer) await xServer.Close();
    if (server) await server.Close();
    if (oracle) await oracle.Close();
});

// Helpers
//------------------------------------------------------------------------------------------

// Runs in the page once its program has a WebGL context: counts the frames drawn (each
// clears once) and when, and keeps the pixels of the next `capture` ones as drawn, before
// the browser composites them. A frame counts at its clear, so one drawn by a callback the
// program asked for before the reader was put in counts too; its drawing is done when that
// callback returns, where the microtask after it reads it. emscripten asks for each
// callback by the global name, so every later one passes here and is counted as a call
function InstallFrameReader()
{
    if (window.halvernookFrames) return;
    const gl = Module.ctx;
    const reader = { calls: 0, drawn: 0, at: 0, refresh: 0, capture: 0, captured: [] };
    window.halvernookFrames = reader;
    const clear = gl.clear.bind(gl);
    gl.clear = (mask) =>
    {
        clear(mask);
        reader.drawn++;
        const refresh = reader.refresh;
        queueMicrotask(() =>
        {
            reader.at = performance.now();
            if (reader.capture <= 0) return;
            reader.capture--;
            const width = gl.drawingBufferWidth;
            const height = gl.drawingBufferHeight;
            const pixels = new Uint8Array(width * height * 4);
            gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
            reader.captured.push({ at: reader.at, refresh, width, height, pixels });
        });
    };
    const request = window.requestAnimationFrame.bind(window);
    reader.request = request;  // For the tests' own callbacks, which draw and count nothing
    window.requestAnimationFrame = (callback) => request((time) =>
    {
        reader.calls++;
        reader.refresh = time;
        callback(time);
    });
    // A PNG of a kept frame, top row first
    reader.Png = (i) =>
    {
        const { width, height, pixels } = reader.captured[i];
        const copy = document.createElement('canvas');
        copy.width = width;
        copy.height = height;
        const image = new ImageData(width, height);
        for (let y = 0; y < height; y++)
        {
            image.data.set(pixels.subarray((height - 1 - y) * width * 4, (height - y) * width * 4), y * width * 4);
        }
        copy.getContext('2d').putImageData(image, 0, 0);
        return copy.toDataURL('image/png');
    };
}

// A page with the program running and the frame reader in it
async function Open(options = {})
{
    const view = await browser.Open(options.origin ?? server.origin, options);
    try
    {
        await harness.WaitFor(() => 'the program\'s WebGL context', () => view.Evaluate(() => Boolean(window.Module?.ctx) || null));
        await view.Evaluate(InstallFrameReader);
    }
    catch (error)
    {
        await view.Close();
        throw error;
    }
    return view;
}

// Closes the page, which must have logged no error and broken none of its policy
async function Close(view)
{
    if (!view) return;
    const problems = await view.Problems();
    await view.Close();
    assert.deepEqual(problems, [], 'the page logged errors or broke its policy');
}

function Describe(wrong)
{
    const names = ['black', 'ink', 'either'];
    const first = wrong.slice(0, 6).map((p) => `(${p.x}, ${p.y}) is rgb(${p.rgb}) where ${names[p.expected]} was due`);
    return `${wrong.length} pixels differ: ${first.join('; ')}`;
}

// Waits until the canvas on screen is the frame with the hub at (x, y), in every pixel
async function WaitForFrame(view, x, y, rotation = atRest)
{
    const { classes } = await oracle.ExpectFrame({ centerX: x, centerY: y, ...rotation });
    let last = 'no screenshot yet';
    return harness.WaitFor(() => `the frame with the hub at (${x}, ${y}): ${last}`, async () =>
    {
        const shot = await view.Shot();
        const wrong = expecting.CompareFrame(shot, classes, oracle.ink);
        last = Describe(wrong);
        return (wrong.length === 0) ? shot : null;
    });
}

function FramesDrawn(view)
{
    // On the page's clock, so that the driver's round trips do not count
    return view.Evaluate(() => ({ calls: window.halvernookFrames.calls, drawn: window.halvernookFrames.drawn,
                                  now: performance.now(), ago: performance.now() - window.halvernookFrames.at }));
}

// Waits until no frame has been drawn for a few frame times; returns how many were
async function WaitForRest(view)
{
    let last = '';
    return harness.WaitFor(() => `the page at rest (${last})`, async () =>
    {
        const frames = await FramesDrawn(view);
        last = `${frames.drawn} frames, the last ${frames.ago.toFixed(0)} ms ago`;
        return ((frames.drawn > 0) && (frames.ago > 6 * harness.frameMs)) ? frames.drawn : null;
    });
}

// The next `count` frames drawn after `action`, as drawn, with the page's time of each
async function CaptureFrames(view, count, action)
{
    await view.Evaluate((count) =>
    {
        window.halvernookFrames.captured = [];
        window.halvernookFrames.capture = count;
    }, count);
    await action();
    await harness.WaitFor(() => `${count} frames drawn after the input`,
                          () => view.Evaluate((count) => (window.halvernookFrames.captured.length >= count) || null, count));
    const frames = [];
    for (let i = 0; i < count; i++)
    {
        const { at, refresh, png } = await view.Evaluate((i) => ({ at: window.halvernookFrames.captured[i].at,
                                                                   refresh: window.halvernookFrames.captured[i].refresh,
                                                                   png: window.halvernookFrames.Png(i) }), i);
        frames.push({ at, refresh, ...harness.DecodePng(Buffer.from(png.slice(png.indexOf(',') + 1), 'base64')) });
    }
    return frames;
}

async function ExpectDrawnFrame(frame, x, y, rotation, what)
{
    const { classes } = await oracle.ExpectFrame({ centerX: x, centerY: y, ...rotation });
    const wrong = expecting.CompareFrame(frame, classes, oracle.ink);
    assert.equal(wrong.length, 0, `${what}: ${Describe(wrong)}`);
}

// WebKit's WebDriver drops a wheel action of the same size as the one before it in a
// session, so there a notch is a wheel event made in the page, on the canvas, as the
// page makes one from two fingers; Firefox's driver turns the real wheel
const wheelInPage = engineName === 'WebKit';
async function Notch(view, deltaY)
{
    if (!wheelInPage) return view.Wheel(deltaY);
    return view.Evaluate((deltaY) =>
    {
        const canvas = document.getElementById('canvas');
        const rect = canvas.getBoundingClientRect();
        canvas.dispatchEvent(new WheelEvent('wheel', { deltaY, deltaMode: 0, clientX: rect.left + rect.width / 2,
                                                       clientY: rect.top + rect.height / 2, bubbles: true, cancelable: true }));
    }, deltaY);
}

function Readout(view)
{
    return view.Evaluate(() => [...document.getElementById('readout').children].map((line) => line.textContent));
}

// Checks that a screenshot shows every frame pixel as a uniform block of scale x scale
// device pixels, and returns the frame those blocks make up
function Unscale(shot, scale)
{
    assert.deepEqual([shot.width, shot.height], [oracle.canvasWidth * scale, oracle.canvasHeight * scale]);
    return harness.Unscale(shot, scale);
}

// Tests
//------------------------------------------------------------------------------------------

describe(`${engineName}: the frame`, groupTimeout, () =>
{
    test(`${engineName}: the first frame and pointer moves match the model in every pixel; the readout text is the ` +
         'frame\'s', async (t) =>
    {
        const view = await Open();
        t.diagnostic(`${browser.version}`);
        try
        {
            await WaitForFrame(view, 0, 0);
            for (const [x, y] of [[800, 450], [123, 456], [1500, 820]])
            {
                await view.Move(x, y);
                await WaitForFrame(view, x, y);
            }
            assert.deepEqual(await Readout(view), await oracle.ReadoutText({ centerX: 1500, centerY: 820, ...atRest }));
        }
        finally
        {
            await Close(view);
        }
    });

    // The frame's pixels as blocks of ratio x ratio device pixels, none blended
    for (const ratio of [2, 3])
    {
        test(`${engineName}: at device pixel ratio ${ratio} each frame pixel is a sharp ${ratio}x${ratio} block`, async () =>
        {
            const view = await Open({ ratio });
            try
            {
                assert.equal(await view.Evaluate(() => devicePixelRatio), ratio);
                await view.Move(640, 300);
                const { classes } = await oracle.ExpectFrame({ centerX: 640, centerY: 300, ...atRest });
                let last = '';
                await harness.WaitFor(() => `a sharp frame with the hub at (640, 300): ${last}`, async () =>
                {
                    const { blended, frame } = Unscale(await view.Shot(), ratio);
                    const wrong = expecting.CompareFrame(frame, classes, oracle.ink);
                    last = `${blended} device pixels differ from their block; ${Describe(wrong)}`;
                    return ((blended === 0) && (wrong.length === 0)) || null;
                });
            }
            finally
            {
                await Close(view);
            }
        });
    }
});

describe(`${engineName}: frames`, groupTimeout, () =>
{
    let view;
    before(async () =>
    {
        view = await Open();
        await view.Move(800, 450);
        await WaitForFrame(view, 800, 450);
    });
    after(() => Close(view));

    test(`${engineName}: at rest nothing is drawn, and the browser's processes stay as good as idle`, async (t) =>
    {
        const restSeconds = 3;
        const drawn = await WaitForRest(view);
        const processes = await view.Processes();
        const cpuBefore = engines.CpuOf(processes);
        const start = performance.now();
        await new Promise((resolve) => { setTimeout(resolve, restSeconds * 1000); });
        const cpu = (engines.CpuOf(processes) - cpuBefore) / ((performance.now() - start) / 1000);
        t.diagnostic(`${processes.length} processes, ${cpu.toFixed(3)} CPU s per s at rest`);
        assert.equal((await FramesDrawn(view)).drawn, drawn, 'frames drawn at rest');
        assert.ok(cpu <= 0.1, `${cpu.toFixed(3)} CPU s per s at rest`);
        await WaitForFrame(view, 800, 450);
    });

    test(`${engineName}: a pointer move from rest is drawn on the next display refresh, as the model draws it`, async (t) =>
    {
        await WaitForRest(view);
        // The display refreshes after the move, as the engine's own callbacks see them: a
        // loaded machine makes them late, but the frame must come with the first or second
        await view.Evaluate(() =>
        {
            const moved = { at: null, refreshes: [] };
            window.halvernookMoved = moved;
            addEventListener('mousemove', () =>
            {
                moved.at = performance.now();
                const Next = (time) =>
                {
                    moved.refreshes.push(time);
                    if (moved.refreshes.length < 2) window.halvernookFrames.request(Next);
                };
                window.halvernookFrames.request(Next);
            }, { capture: true, once: true });
        });
        const [frame] = await CaptureFrames(view, 1, () => view.Move(640, 300));
        const moved = await harness.WaitFor(() => 'two display refreshes after the move',
                                            () => view.Evaluate(() => ((window.halvernookMoved.refreshes.length === 2) &&
                                                                       window.halvernookMoved) || null));
        const delayMs = frame.at - moved.at;
        const [first, second] = moved.refreshes;
        t.diagnostic(`drawn ${delayMs.toFixed(1)} ms after the move, refreshes after it ${(first - moved.at).toFixed(1)} ` +
                     `and ${(second - moved.at).toFixed(1)} ms after it, the frame's ${(frame.refresh - moved.at).toFixed(1)}`);
        await ExpectDrawnFrame(frame, 640, 300, atRest, 'the frame after the move');
        assert.ok(frame.refresh <= second, `drawn ${delayMs.toFixed(1)} ms after the move, past the second refresh after it`);
        await view.Move(800, 450);
        await WaitForFrame(view, 800, 450);
    });

});

// One notch forward, or back, from rest on a new page: each next frame is the model's,
// frame by frame, the readout text has the new speed, and the ring turns at 60 frames a
// second; what the browser's processes take while it turns, against the rest above
describe(`${engineName}: a notch from rest`, groupTimeout, () =>
{
    const notchCases = [
        { name: 'forward', deltaY: -100, wheelSign: 1, speedText: '0.10' },
        { name: 'back', deltaY: 100, wheelSign: -1, speedText: '-0.10' },
    ];
    for (const notchCase of notchCases)
    {
        const how = wheelInPage ? 'a wheel event made in the page (the driver drops repeated wheel actions)' : 'the wheel';
        test(`${engineName}: one notch ${notchCase.name}, by ${how}, sets the speed to ${notchCase.speedText}: the next ` +
             'frames are the model\'s, 60 a second', async (t) =>
        {
            const view = await Open();
            try
            {
                await view.Move(800, 450);
                await WaitForFrame(view, 800, 450);
                await WaitForRest(view);
                const states = await oracle.StatesAfterNotch(notchCase.wheelSign, 3);
                assert.equal(states[0].speedText, notchCase.speedText);
                const frames = await CaptureFrames(view, states.length, () => Notch(view, notchCase.deltaY));
                for (let i = 0; i < states.length; i++)
                {
                    await ExpectDrawnFrame(frames[i], 800, 450, states[i], `frame ${i} after the notch`);
                }
                // The speed's line; the angle's moves on
                const speedLine = (await oracle.ReadoutText({ centerX: 800, centerY: 450, ...states[0] }))[1];
                assert.equal((await Readout(view))[1], speedLine);

                const quietMs = 3000;
                const processes = await view.Processes();
                const cpuBefore = engines.CpuOf(processes);
                const before = await FramesDrawn(view);
                await new Promise((resolve) => { setTimeout(resolve, quietMs); });
                const now = await FramesDrawn(view);
                const seconds = (now.now - before.now) / 1000;
                const drawn = now.drawn - before.drawn;
                const calls = now.calls - before.calls;
                const cpu = (engines.CpuOf(processes) - cpuBefore) / seconds;
                t.diagnostic(`${(drawn / seconds).toFixed(1)} frames a second while turning, in ${calls} display ` +
                             `callbacks; ${cpu.toFixed(3)} CPU s per s`);
                assert.ok(drawn <= 60 * seconds + 1, `${drawn} frames in ${seconds.toFixed(2)} s`);
                // A frame at each callback, up to 60 a second: where the engine calls back less
                // often (WebKit composites in software too: on two cores 13 times a second), as
                // often as it calls
                const due = Math.min(calls, 60 * seconds);
                assert.ok(drawn >= 0.9 * due - 1, `${drawn} frames in ${calls} callbacks in ${seconds.toFixed(2)} s`);
            }
            finally
            {
                await Close(view);
            }
        });
    }
});

describe(`${engineName}: installed and offline`, groupTimeout, () =>
{
    const temporary = [];
    after(() =>
    {
        for (const folder of temporary) fs.rmSync(folder, { recursive: true, force: true });
    });

    const keptFiles = fs.readdirSync(webDir).filter((name) => !/^halvernook-(sw\.js|at-rest\.png)$/.test(name)).sort();

    function PageBuild(view)
    {
        return view.Evaluate(() => document.documentElement.dataset.build);
    }

    async function WaitForKept(view, build)
    {
        let last = '';
        return harness.WaitFor(() => `build ${build} kept (${last})`, async () =>
        {
            const kept = await view.Evaluate(async () =>
            {
                const names = await caches.keys();
                const files = (names.length === 1) ? (await (await caches.open(names[0])).keys()) : [];
                return { names, files: files.map((request) => new URL(request.url).pathname.slice(1)).sort() };
            });
            last = JSON.stringify(kept);
            return ((kept.names.join() === `halvernook-${build}`) && (kept.files.join() === keptFiles.join())) || null;
        });
    }

    test(`${engineName}: after one visit it starts with no server; a new build served replaces the kept one after ` +
         'one reload', async () =>
    {
        const ownServer = await harness.StartServer(webDir);
        let view;
        try
        {
            view = await Open({ origin: ownServer.origin });
            await WaitForFrame(view, 0, 0);
            const oldBuild = await PageBuild(view);
            await WaitForKept(view, oldBuild);

            const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'halvernook-another-build-'));
            temporary.push(folder);
            ownServer.Serve(harness.AnotherBuild(webCmakeDir, folder));
            await view.Reload();
            await harness.WaitFor(() => 'the program\'s WebGL context', () => view.Evaluate(() => Boolean(window.Module?.ctx) || null));
            await WaitForFrame(view, 0, 0);
            const newBuild = await PageBuild(view);
            assert.notEqual(newBuild, oldBuild);
            assert.match(await view.Evaluate(() => document.getElementById('hint').textContent), /^Another build/);
            await WaitForKept(view, newBuild);

            await ownServer.Close();
            await view.Reload();
            await harness.WaitFor(() => 'the program\'s WebGL context', () => view.Evaluate(() => Boolean(window.Module?.ctx) || null));
            await WaitForFrame(view, 0, 0);
            assert.equal(await PageBuild(view), newBuild);
        }
        finally
        {
            await Close(view);
            await ownServer.Close();
        }
    });
});
