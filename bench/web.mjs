// The page's cost in headless Chromium beside two peers built on stock raylib (the same
// Debian source without the set-up's patches and defines): the same page, and an empty raylib
// page, which draws every frame; at rest (the pointer still on the canvas) and turning (ten
// wheel notches: speed 1.00), in turns. For each: the page's main thread (Chromium's own
// TaskDuration), the CPU of its renderer processes and of the GPU process (SwiftShader,
// which draws the frames), read from /proc, and the frames drawn.
//
// usage: node bench/web.mjs PAGE-DIR STOCK-PAGE-DIR STOCK-EMPTY-PAGE-DIR SECONDS TURNS
// prints lines "KEY value" for bench/run, KEY as PAGE_STATE_FIGURE (page, stock_page or
// stock_empty; rest or turning)

import * as harness from '../tests/web/harness.mjs';

const [pageDir, stockPageDir, stockEmptyDir, secondsText, turnsText] = process.argv.slice(2);
if (!pageDir || !stockPageDir || !stockEmptyDir || !(Number(secondsText) > 0) || !(Number(turnsText) >= 1))
{
    console.error('usage: node bench/web.mjs PAGE-DIR STOCK-PAGE-DIR STOCK-EMPTY-PAGE-DIR SECONDS TURNS');
    process.exit(2);
}
const seconds = Number(secondsText);
const turns = Number(turnsText);
const settleMs = 1000;
const notches = 10;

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

// CPU seconds so far of the renderer processes and of the GPU process, from /proc
async function ProcessCpu(browser)
{
    const processes = await harness.ChromiumProcesses(browser);
    const Sum = (type) => (processes[type] ?? []).reduce((total, pid) => total + harness.CpuSeconds(pid), 0);
    return { renderer: Sum('renderer'), gpu: Sum('GPU') };
}

async function Measure(browser, dir, name)
{
    const server = await harness.StartServer(dir);
    const view = await harness.OpenPage(browser, server.origin, { initScripts: [CountFrames] });
    const session = await view.page.context().newCDPSession(view.page);
    try
    {
        await harness.WaitFor(() => `the first frame of ${name}`,
                              () => view.page.evaluate(() => (window.halvernookFramesDrawn > 0) || null));
        await session.send('Performance.enable');
        const Sample = async () =>
        {
            const { metrics } = await session.send('Performance.getMetrics');
            const task = metrics.find((m) => m.name === 'TaskDuration').value;
            const frames = await view.page.evaluate(() => window.halvernookFramesDrawn);
            return { task, frames, cpu: await ProcessCpu(browser), wall: performance.now() / 1000 };
        };
        const Spell = async (state) =>
        {
            await view.page.waitForTimeout(settleMs);
            const before = await Sample();
            await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
            const after = await Sample();
            const wall = after.wall - before.wall;
            const frames = after.frames - before.frames;
            const key = `${name}_${state}`;
            console.log(`${key}_main_busy ${((after.task - before.task) / wall).toFixed(4)}`);
            console.log(`${key}_renderer_cpu ${((after.cpu.renderer - before.cpu.renderer) / wall).toFixed(4)}`);
            console.log(`${key}_gpu_cpu ${((after.cpu.gpu - before.cpu.gpu) / wall).toFixed(4)}`);
            console.log(`${key}_frames_per_second ${(frames / wall).toFixed(2)}`);
        };
        await view.page.mouse.move(800, 450);
        await Spell('rest');
        for (let i = 0; i < notches; i++)
        {
            await view.page.mouse.wheel(0, -100);
            await view.page.waitForTimeout(50);
        }
        await Spell('turning');
    }
    finally
    {
        await session.detach();
        await view.Close();
        await server.Close();
    }
}

const browser = await harness.LaunchBrowser();
try
{
    for (let turn = 0; turn < turns; turn++)
    {
        await Measure(browser, pageDir, 'page');
        await Measure(browser, stockPageDir, 'stock_page');
        await Measure(browser, stockEmptyDir, 'stock_empty');
    }
}
finally
{
    await browser.close();
}
