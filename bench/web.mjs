// The page's cost in headless Chromium beside an empty raylib page built the same
// way: main-thread time per frame (Chromium's own TaskDuration) and the CPU of the
// page's renderer and of the GPU process, at rest, in turns.
//
// usage: node bench/web.mjs PAGE-DIR EMPTY-PAGE-DIR SECONDS TURNS
// prints lines "KEY value" for bench/run

import * as harness from '../tests/web/harness.mjs';

const [pageDir, emptyDir, secondsText, turnsText] = process.argv.slice(2);
if (!pageDir || !emptyDir || !(Number(secondsText) > 0) || !(Number(turnsText) >= 1))
{
    console.error('usage: node bench/web.mjs PAGE-DIR EMPTY-PAGE-DIR SECONDS TURNS');
    process.exit(2);
}
const seconds = Number(secondsText);
const turns = Number(turnsText);
const settleMs = 1000;

// Runs in the page before its own scripts: counts the frames drawn (each clears)
function CountFrames()
{
    window.halvernookFramesDrawn = 0;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes)
    {
        const context = getContext.call(this, type, attributes);
        if ((this.id === 'canvas') && context && !context.halvernookCounted)
        {
            context.halvernookCounted = true;
            const clear = context.clear.bind(context);
            context.clear = (mask) =>
            {
                window.halvernookFramesDrawn++;
                clear(mask);
            };
        }
        return context;
    };
}

// CPU seconds so far of the renderer processes and of the GPU process
async function ProcessCpu(browserSession)
{
    const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
    const sum = (type) => processInfo.filter((p) => p.type === type).reduce((total, p) => total + p.cpuTime, 0);
    return { renderer: sum('renderer'), gpu: sum('GPU') };
}

async function Measure(browser, browserSession, dir, name)
{
    const server = await harness.StartServer(dir);
    const view = await harness.OpenPage(browser, server.origin, { initScripts: [CountFrames] });
    try
    {
        await harness.WaitFor(() => `the first frame of ${name}`,
                              () => view.page.evaluate(() => (window.halvernookFramesDrawn > 0) || null));
        await view.page.mouse.move(800, 450);
        await view.page.waitForTimeout(settleMs);
        const session = await view.page.context().newCDPSession(view.page);
        await session.send('Performance.enable');
        const Sample = async () =>
        {
            const { metrics } = await session.send('Performance.getMetrics');
            const task = metrics.find((m) => m.name === 'TaskDuration').value;
            const frames = await view.page.evaluate(() => window.halvernookFramesDrawn);
            return { task, frames, cpu: await ProcessCpu(browserSession), wall: performance.now() / 1000 };
        };
        const before = await Sample();
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        const after = await Sample();
        const wall = after.wall - before.wall;
        const frames = after.frames - before.frames;
        if (frames <= 0) throw new Error(`${name} drew no frames`);
        console.log(`${name}_main_ms_per_frame ${(1000 * (after.task - before.task) / frames).toFixed(4)}`);
        console.log(`${name}_main_busy ${((after.task - before.task) / wall).toFixed(4)}`);
        console.log(`${name}_renderer_cpu ${((after.cpu.renderer - before.cpu.renderer) / wall).toFixed(4)}`);
        console.log(`${name}_gpu_cpu ${((after.cpu.gpu - before.cpu.gpu) / wall).toFixed(4)}`);
        console.log(`${name}_frames_per_second ${(frames / wall).toFixed(2)}`);
    }
    finally
    {
        await view.Close();
        await server.Close();
    }
}

const browser = await harness.LaunchBrowser();
try
{
    const browserSession = await browser.newBrowserCDPSession();
    for (let turn = 0; turn < turns; turn++)
    {
        await Measure(browser, browserSession, pageDir, 'page');
        await Measure(browser, browserSession, emptyDir, 'empty');
    }
}
finally
{
    await browser.close();
}
