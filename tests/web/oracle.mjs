// What the page should show, asked of halvernook_oracle: the window tests' own
// model and reference drawing (tests/model/, tests/e2e/reference.cpp), on a private
// Xvfb of its own. Nothing of the program's formulas is worked out here

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';

import { DecodePng } from './harness.mjs';

// Pixel classes of an expected frame, and their grey in the oracle's pictures
export const mustBeBlack = 0;
export const mustBeInk = 1;
export const eitherWay = 2;  // Where SwiftShader and llvmpipe may light a spoke's neighbouring pixel
const classOfGrey = new Int8Array(256).fill(-1);
classOfGrey[0] = mustBeBlack;
classOfGrey[255] = mustBeInk;
classOfGrey[128] = eitherWay;

// States drawn in one request
const readoutChunk = 64;

// A frame takes a few tens of milliseconds to draw and decode; the waits ask for the same one again and again
const framesKept = 4;

// The grey of each pixel of one of the oracle's pictures, which is then removed
function ReadGreys(picturePath, width, height)
{
    const picture = DecodePng(fs.readFileSync(picturePath));
    fs.rmSync(picturePath);
    if ((picture.width !== width) || (picture.height !== height))
    {
        throw new Error(`the oracle's ${picturePath} is ${picture.width}x${picture.height}, not ${width}x${height}`);
    }
    const greys = new Uint8Array(width * height);
    for (let i = 0; i < greys.length; i++) greys[i] = picture.rgb[i * 3];
    return greys;
}

// Starts the oracle and waits until it can draw; Close() ends it and its Xvfb
export async function StartOracle(programPath)
{
    const child = spawn(programPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
    const lines = [];
    let waiter = null;
    let exited = null;
    const Wake = () =>
    {
        if (waiter) waiter();
        waiter = null;
    };
    readline.createInterface({ input: child.stdout }).on('line', (line) =>
    {
        lines.push(line);
        Wake();
    });
    child.on('exit', (code, signal) =>
    {
        exited = signal ?? code;
        Wake();
    });
    child.on('error', (error) =>
    {
        exited = error.message;
        Wake();
    });
    child.stdin.on('error', () => {});  // Its end shows as the exit

    const NextLine = async () =>
    {
        while (lines.length === 0)
        {
            if (exited !== null) throw new Error(`halvernook_oracle ended (${exited}): ${errors}`);
            await new Promise((resolve) => { waiter = resolve; });
        }
        return lines.shift();
    };

    // One request at a time, in order: the answer's words, and for "states N" the N
    // lines after it
    let queue = Promise.resolve();
    const Ask = (request) =>
    {
        const answer = queue.then(async () =>
        {
            child.stdin.write(`${request}\n`);
            const words = (await NextLine()).split(' ');
            if (words[0] === 'error')
            {
                throw new Error(`halvernook_oracle, asked "${request.slice(0, 80)}": ${words.join(' ')}`);
            }
            const more = [];
            if (words[0] === 'states')
            {
                for (let i = 0; i < Number(words[1]); i++) more.push(await NextLine());
            }
            return { words, more };
        });
        queue = answer.catch(() => {});
        return answer;
    };

    const ready = (await NextLine()).split(' ');
    if (ready[0] !== 'ready') throw new Error(`halvernook_oracle said "${ready.join(' ')}"`);
    // The frame's facts, the model's, as the oracle hands them over
    const [canvasWidth, canvasHeight, inkRed, inkGreen, inkBlue, hubRadius, readoutX, readoutY, lineHeight, lineCount,
           blockWidth] = ready.slice(1).map(Number);
    const ink = [inkRed, inkGreen, inkBlue];
    // The readout lines of a state, from the readout's place, blank after their text
    const readout = { x: readoutX, y: readoutY, width: blockWidth, height: lineCount * lineHeight };

    const frames = [];
    const readouts = new Map();

    // Classes of every canvas pixel, and the readout's texts, for a frame
    // { centerX, centerY, baseAngle, rotationSpeed }: numbers, or the oracle's own words for them
    async function ExpectFrame(frame)
    {
        const key = `${frame.centerX} ${frame.centerY} ${frame.baseAngle} ${frame.rotationSpeed}`;
        const kept = frames.find((f) => f.key === key);
        if (kept) return kept.expected;
        const [, picturePath, eitherCount, angleText, speedText] = (await Ask(`frame ${key}`)).words;
        const picture = ReadGreys(picturePath, canvasWidth, canvasHeight);
        const classes = new Uint8Array(canvasWidth * canvasHeight);
        let eitherSeen = 0;
        for (let i = 0; i < classes.length; i++)
        {
            const value = classOfGrey[picture[i]];
            if (value < 0) throw new Error(`grey ${picture[i]} in the oracle's frame`);
            classes[i] = value;
            if (value === eitherWay) eitherSeen++;
        }
        if (eitherSeen !== Number(eitherCount))
        {
            throw new Error(`the oracle said ${eitherCount} either pixels, its frame has ${eitherSeen}`);
        }
        const expected = { classes, eitherCount: eitherSeen, angleText, speedText };
        frames.push({ key, expected });
        if (frames.length > framesKept) frames.shift();
        return expected;
    }

    // The readout's lines as text, for a frame { centerX, centerY, baseAngle, rotationSpeed }
    async function ReadoutText(frame)
    {
        const { words } = await Ask(`readout ${frame.centerX} ${frame.centerY} ${frame.baseAngle} ${frame.rotationSpeed}`);
        return words.join(' ').split('\t').slice(1);
    }

    // Where the model puts ring item index
    async function PlaceItem(frame, index)
    {
        const { words } = await Ask(`item ${index} ${frame.centerX} ${frame.centerY} ${frame.baseAngle}`);
        const [spokeEndX, spokeEndY, labelX, labelY, hasSpoke] = words.slice(1).map(Number);
        return { spokeEndX, spokeEndY, labelX, labelY, hasSpoke: hasSpoke === 1 };
    }

    // The states after one wheel notch of the given sign: frame 0 has the new speed
    // and the old angle, each later frame adds the speed
    async function StatesAfterNotch(wheelSign, frameCount)
    {
        const { more } = await Ask(`notch ${wheelSign} ${frameCount}`);
        return more.map((line) =>
        {
            const [baseAngle, rotationSpeed, angleText, speedText] = line.split(' ');
            return { baseAngle, rotationSpeed, angleText, speedText };
        });
    }

    // The readout lines of states[i], ink or not a pixel: drawn with the states after
    // it a chunk at a time, as far as they are looked at, and kept
    async function ReadoutOf(states, i)
    {
        const Key = (s) => `${s.baseAngle} ${s.rotationSpeed}`;
        if (!readouts.has(Key(states[i])))
        {
            const chunk = states.slice(i, i + readoutChunk).filter((s) => !readouts.has(Key(s)));
            const [, picturePath] = (await Ask(`readouts ${chunk.length} ${chunk.map(Key).join(' ')}`)).words;
            const picture = ReadGreys(picturePath, readout.width, readout.height * chunk.length);
            chunk.forEach((s, k) =>
            {
                const block = new Uint8Array(readout.width * readout.height);
                const start = k * readout.width * readout.height;
                for (let p = 0; p < block.length; p++) block[p] = (picture[start + p] === 255) ? 1 : 0;
                readouts.set(Key(s), block);
            });
        }
        return readouts.get(Key(states[i]));
    }

    // The index of the first of the states whose readout the screenshot shows, or -1
    async function FindState(shot, states)
    {
        for (let i = 0; i < states.length; i++)
        {
            if (ShowsReadout(shot, await ReadoutOf(states, i), ink, readout)) return i;
        }
        return -1;
    }

    // Whether the screenshot shows the readout of this one state
    async function ShowsState(shot, state)
    {
        return ShowsReadout(shot, await ReadoutOf([state], 0), ink, readout);
    }

    // Whether the screenshot shows this speed on the readout's second line, whatever the angle
    async function ShowsSpeed(shot, rotationSpeed)
    {
        return ShowsReadout(shot, await ReadoutOf([{ baseAngle: 0, rotationSpeed }], 0), ink, readout, lineHeight,
                            2 * lineHeight);
    }

    async function Close()
    {
        child.stdin.end();
        if (exited !== null) return;
        const ended = new Promise((resolve) => child.once('exit', resolve));
        const timer = setTimeout(() => child.kill('SIGTERM'), 5000);
        await ended;
        clearTimeout(timer);
    }

    return { canvasWidth, canvasHeight, ink, hubRadius, lineHeight, ExpectFrame, ReadoutText, PlaceItem, StatesAfterNotch,
             FindState, ShowsState, ShowsSpeed, Close };
}

// Whether a screenshot { width, rgb } has the ink colour at (x, y)
export function IsInkAt(shot, x, y, ink)
{
    const i = (y * shot.width + x) * 3;
    return (shot.rgb[i] === ink[0]) && (shot.rgb[i + 1] === ink[1]) && (shot.rgb[i + 2] === ink[2]);
}

// True when the screenshot shows exactly this readout block, ink on black, where the
// readout { x, y, width, height } is, in the rows of it from fromRow to before toRow
function ShowsReadout(shot, block, ink, readout, fromRow = 0, toRow = readout.height)
{
    for (let y = fromRow; y < toRow; y++)
    {
        for (let x = 0; x < readout.width; x++)
        {
            const shown = IsInkAt(shot, readout.x + x, readout.y + y, ink);
            if (shown !== (block[y * readout.width + x] === 1)) return false;
        }
    }
    return true;
}

// Compares a screenshot with the expected classes; returns the pixels that differ
export function CompareFrame(shot, classes, ink)
{
    const wrong = [];
    for (let y = 0; y < shot.height; y++)
    {
        for (let x = 0; x < shot.width; x++)
        {
            const i = y * shot.width + x;
            const r = shot.rgb[i * 3];
            const g = shot.rgb[i * 3 + 1];
            const b = shot.rgb[i * 3 + 2];
            const isInk = (r === ink[0]) && (g === ink[1]) && (b === ink[2]);
            const isBlack = (r === 0) && (g === 0) && (b === 0);
            const expected = classes[i];
            if ((!isInk && !isBlack) || (expected === mustBeInk && !isInk) || (expected === mustBeBlack && !isBlack))
            {
                wrong.push({ x, y, expected, rgb: [r, g, b] });
            }
        }
    }
    return wrong;
}
