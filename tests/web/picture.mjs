// The picture of the page that docs/browser.md shows: the canvas in headless
// Chromium at rest, with the pointer at (800, 450), exact in every pixel
//
// usage: node picture.mjs WEB-BUILD-DIR ORACLE OUTPUT.png   (make pictures runs it)

import fs from 'node:fs';

import * as harness from './harness.mjs';
import * as expecting from './oracle.mjs';

const [webDir, oracleProgram, output] = process.argv.slice(2);
if (!webDir || !oracleProgram || !output)
{
    console.error('usage: node picture.mjs WEB-BUILD-DIR ORACLE OUTPUT.png');
    process.exit(2);
}

const oracle = await expecting.StartOracle(oracleProgram);
const server = await harness.StartServer(webDir);
const browser = await harness.LaunchBrowser();
let status = 0;
try
{
    const view = await harness.OpenPage(browser, server.origin);
    const { classes } = await oracle.ExpectFrame({ centerX: 800, centerY: 450, baseAngle: 0, rotationSpeed: 0 });
    await harness.MoveTo(view, 800, 450);
    const shot = await harness.WaitFor(() => 'the frame at rest with the hub at (800, 450)', async () =>
    {
        const frame = await harness.Shot(view);
        return (expecting.CompareFrame(frame, classes, oracle.ink).length === 0) ? frame : null;
    });
    fs.writeFileSync(output, shot.png);
    console.log(`picture: ${output}`);
    await view.Close();
}
catch (error)
{
    console.error(`picture: ${error.message}`);
    status = 1;
}
await browser.close();
await server.Close();
await oracle.Close();
process.exit(status);
