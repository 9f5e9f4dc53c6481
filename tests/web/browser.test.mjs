// Halvernook's web build in headless Chromium: the page, the frame at rest, the
// pointer and the wheel, every frame checked pixel by pixel against the formulas
//
// usage: node browser.test.mjs WEB-BUILD-DIR   (exits 77, skipped, without a web build)

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as reference from './reference.mjs';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.resolve(process.argv[2] ?? path.join(rootDir, 'build', 'web'));

if (!fs.existsSync(path.join(webDir, 'halvernook.html')))
{
    console.log(`no web build in ${webDir}: skipped (make web builds it, and make test does)`);
    process.exit(77);
}

let harness;
try
{
    harness = await import('./harness.mjs');
}
catch (error)
{
    console.error(`cannot load playwright-core (${error.message}): run npm ci in tests/web, as make test does`);
    process.exit(1);
}

// raylib's default font, from the raylib source the web set-up keeps
const raylibPrefix =
    execFileSync(path.join(rootDir, 'scripts', 'install-deps'), ['--target', 'web', '--print-prefix']).toString().trim();
const font = reference.LoadDefaultFont(path.join(raylibPrefix, 'share', 'raylib', 'rtext.c'));

const atRest = { baseAngle: 0.0, rotationSpeed: 0.0 };

// Each group ends by itself, closing its page, well before ctest would stop the run
const groupTimeout = { timeout: 90000 };

let server;
let browser;

before(async () =>
{
    server = await harness.StartServer(webDir);
    browser = await harness.LaunchBrowser();
});

after(async () =>
{
    if (browser) await browser.close();
    if (server) await server.Close();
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
// matches the formulas in every pixel; returns its screenshot
async function WaitForFrame(view, x, y, rotation)
{
    const classes = reference.ExpectFrame(font, { centerX: x, centerY: y, ...rotation });
    let last = 'no screenshot yet';
    return harness.WaitFor(() => `the frame with the hub at (${x}, ${y}): ${last}`, async () =>
    {
        const shot = await harness.Shot(view);
        const wrong = reference.CompareFrame(shot, classes);
        last = Describe(wrong);
        return (wrong.length === 0) ? shot : null;
    });
}

// The states after one wheel notch of the given sign: frame 0 has the new speed
// and the old angle, each later frame adds the speed
function StatesAfterNotch(wheelSign, frameCount)
{
    const states = [reference.StepRotation(atRest, wheelSign)];
    while (states.length < frameCount) states.push(reference.StepRotation(states[states.length - 1], 0));
    return states.map((state) => ({
        ...state,
        angleText: reference.FormatTwoDecimals(state.baseAngle),
        speedText: reference.FormatTwoDecimals(state.rotationSpeed),
    }));
}

function IsInk(shot, x, y)
{
    const i = (y * shot.width + x) * 3;
    return (shot.rgb[i] === reference.ink[0]) && (shot.rgb[i + 1] === reference.ink[1]) &&
           (shot.rgb[i + 2] === reference.ink[2]);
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
        assert.deepEqual(reference.ReadReadouts(font, shot), { baseAngle: '0.00', rotationSpeed: '0.00' });
        // The picture in the README
        fs.writeFileSync(path.join(webDir, 'halvernook-at-rest.png'), shot.png);
    });

    test('the spoke of item 0 runs from the hub at (800, 450) to (1100, 450)', async () =>
    {
        await harness.MoveTo(view, 800, 450);
        const shot = await WaitForFrame(view, 800, 450, atRest);
        const item = reference.PlaceItem(font, { centerX: 800, centerY: 450, ...atRest }, 0);
        assert.deepEqual([item.spokeEndX, item.spokeEndY, item.labelY], [1100, 450, 430]);

        // A line along y = 450 lies halfway between rows 449 and 450: a renderer
        // lights one of them, the same one along the whole spoke
        const row = IsInk(shot, 900, 450) ? 450 : 449;
        const other = (row === 450) ? 449 : 450;
        const classes = reference.ExpectFrame(font, { centerX: 800, centerY: 450, ...atRest });
        const glyphAt = (x, y) => classes[y * reference.canvasWidth + x] === reference.mustBeInk;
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
            const states = StatesAfterNotch(wheelCase.wheelSign, 3600);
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
                const readouts = reference.ReadReadouts(font, shot);
                if ((index < 0) && (readouts.baseAngle === '0.00') && (readouts.rotationSpeed === '0.00'))
                {
                    return null;  // The notch has not arrived yet
                }
                const found = states.findIndex((s) => (s.angleText === readouts.baseAngle) &&
                                                      (s.speedText === readouts.rotationSpeed));
                assert.ok(found >= 0, `readout ${JSON.stringify(readouts)} is no state after ${wheelCase.name}`);
                assert.ok(found >= index, `the readout went back from frame ${index} to ${found}`);
                const wrong = reference.CompareFrame(
                    shot, reference.ExpectFrame(font, { centerX: 800, centerY: 450, ...states[found] }));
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
