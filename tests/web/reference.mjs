// What the page should show, worked out here from the documented formulas: the
// same float32 steps as the desktop tests (every operation rounded with
// Math.fround, every conversion to int truncating toward zero) and raylib's
// default font read from raylib's own source.

import fs from 'node:fs';

const f32 = Math.fround;

export const canvasWidth = 1600;
export const canvasHeight = 900;
export const ink = [255, 109, 194];

export const ringItems = [
    'P', 'A', 'T', 'H', ' ', 'Tolvabrin', ' ', 'O', 'F', ' ',
    'Quéltaron', ' ', 'E', 'X', 'I', 'L', 'E', ' ', 'Vornéstil', ' ',
];

const labelFontSize = 40;
const readoutFontSize = 20;
const hubDotRadius = 7.0;

// Pixel classes of an expected frame
export const mustBeBlack = 0;
export const mustBeInk = 1;
export const eitherWay = 2;  // Where the rasteriser's tie rules decide

// The default font
//------------------------------------------------------------------------------------------

function CArray(source, declaration)
{
    const start = source.indexOf(declaration);
    if (start < 0) throw new Error(`rtext.c has no "${declaration}"`);
    const open = source.indexOf('{', start);
    const close = source.indexOf('}', open);
    return source.slice(open + 1, close).split(',').map((s) => s.trim()).filter((s) => s !== '').map((s) => Number(s));
}

// The 128x128 atlas and glyph rectangles, rebuilt as raylib's LoadFontDefault does
export function LoadDefaultFont(rtextPath)
{
    const source = fs.readFileSync(rtextPath, 'utf8');
    const data = CArray(source, 'unsigned int defaultFontData[512]');
    const widths = CArray(source, 'int charsWidth[224]');
    if ((data.length !== 512) || (widths.length !== 224)) throw new Error('unexpected default font data in rtext.c');

    const size = 128;
    const atlas = new Uint8Array(size * size);
    for (let i = 0, counter = 0; i < size * size; i += 32, counter++)
    {
        for (let j = 31; j >= 0; j--) atlas[i + j] = ((data[counter] >>> j) & 1);
    }

    const charsHeight = 10;
    const charsDivisor = 1;
    const recs = [];
    let currentLine = 0;
    let currentPosX = charsDivisor;
    let testPosX = charsDivisor;
    for (let i = 0; i < widths.length; i++)
    {
        const rec = { x: currentPosX, y: charsDivisor + currentLine * (charsHeight + charsDivisor), width: widths[i] };
        testPosX += widths[i] + charsDivisor;
        if (testPosX >= size)
        {
            currentLine++;
            currentPosX = 2 * charsDivisor + widths[i];
            testPosX = currentPosX;
            rec.x = charsDivisor;
            rec.y = charsDivisor + currentLine * (charsHeight + charsDivisor);
        }
        else currentPosX = testPosX;
        recs.push(rec);
    }
    return { atlas, size, recs, baseSize: charsHeight };
}

// Glyph index of a code point: 32 to 255 in order, '?' for anything else
function GlyphIndex(codepoint)
{
    return ((codepoint >= 32) && (codepoint < 256)) ? codepoint - 32 : '?'.codePointAt(0) - 32;
}

// raylib's MeasureText: widths scaled, plus spacing between code points
export function MeasureText(font, text, fontSize)
{
    const codepoints = [...text].map((c) => c.codePointAt(0));
    if (codepoints.length === 0) return 0;
    const scale = fontSize / font.baseSize;
    const spacing = Math.trunc(fontSize / 10);
    const width = codepoints.reduce((sum, c) => sum + font.recs[GlyphIndex(c)].width, 0);
    return Math.trunc(width * scale + (codepoints.length - 1) * spacing);
}

// Calls paint(x, y) for every pixel that DrawText lights; glyphs are whole
// texels scaled by an integer, so every pixel is exactly on or off
export function ForEachTextPixel(font, text, posX, posY, fontSize, paint)
{
    const scale = fontSize / font.baseSize;
    const spacing = Math.trunc(fontSize / 10);
    let offsetX = 0;
    for (const c of text)
    {
        const codepoint = c.codePointAt(0);
        const rec = font.recs[GlyphIndex(codepoint)];
        if ((codepoint !== 32) && (codepoint !== 9))
        {
            for (let ty = 0; ty < font.baseSize; ty++)
            {
                for (let tx = 0; tx < rec.width; tx++)
                {
                    if (!font.atlas[(rec.y + ty) * font.size + rec.x + tx]) continue;
                    for (let dy = 0; dy < scale; dy++)
                    {
                        for (let dx = 0; dx < scale; dx++) paint(posX + offsetX + tx * scale + dx, posY + ty * scale + dy);
                    }
                }
            }
        }
        offsetX += rec.width * scale + spacing;
    }
}

// The program's arithmetic, written out again
//------------------------------------------------------------------------------------------

// printf's "%.2f" of a float32 widened to double (no float32 value here lies
// exactly halfway between two hundredths, where the two could differ)
export function FormatTwoDecimals(value)
{
    return value.toFixed(2);
}

// One frame's rotation step: advance, reset-wrap, one speed step per wheel sign
export function StepRotation(state, wheel)
{
    const step = f32(0.1);
    let angle = f32(state.baseAngle + state.rotationSpeed);
    if (angle < 0.0) angle = 360.0;
    else if (angle > 360.0) angle = 0.0;
    let speed = state.rotationSpeed;
    if (wheel > 0) speed = f32(speed + step);
    else if (wheel < 0) speed = f32(speed - step);
    return { baseAngle: angle, rotationSpeed: speed };
}

// Anchor, spoke end and label corner of ring item i
export function PlaceItem(font, frame, i)
{
    const angleStep = f32(360.0 / 20);
    const toRadians = f32(0.017453292);
    const angle = f32(f32(i * angleStep) + frame.baseAngle);
    const radians = f32(angle * toRadians);
    // cosf and sinf: the float32 nearest the exact value
    const endX = f32(f32(f32(Math.cos(radians)) * 300.0) + frame.centerX);
    const endY = f32(f32(f32(Math.sin(radians)) * 300.0) + frame.centerY);
    const width = MeasureText(font, ringItems[i], labelFontSize);
    return {
        endX,
        endY,
        spokeEndX: Math.trunc(endX),
        spokeEndY: Math.trunc(endY),
        labelX: Math.trunc(f32(endX - Math.trunc(width / 2))),
        labelY: Math.trunc(f32(endY - Math.trunc(labelFontSize / 2))),
        labelWidth: width,
        hasSpoke: ringItems[i] !== ' ',
    };
}

// The expected frame
//------------------------------------------------------------------------------------------

class PixelClasses
{
    constructor()
    {
        this.classes = new Uint8Array(canvasWidth * canvasHeight);  // All mustBeBlack
    }

    // Ink wins over either, either over black: one colour, so overlaps never show
    Mark(x, y, value)
    {
        if ((x < 0) || (y < 0) || (x >= canvasWidth) || (y >= canvasHeight)) return;
        const i = y * canvasWidth + x;
        if ((value === mustBeInk) || (this.classes[i] === mustBeBlack)) this.classes[i] = value;
    }
}

// How near a tie a pixel may be and still be decided. llvmpipe (the desktop
// tests) lights the pixel whose centre is nearest a line every time; SwiftShader
// (the browser) was seen to light the other one when the line passed up to
// 0.028 px from halfway between the two centres. Both fill the hub dot exactly.
const tieMargin = 0.05;

// A one-pixel line between two pixel corners, as GL lines are drawn: one pixel per
// step along the longer axis, the one whose centre is nearest the line. Ties
// (the line halfway between two centres) and the two end pixels may go either way.
function MarkLine(pixels, x0, y0, x1, y1)
{
    const dx = x1 - x0;
    const dy = y1 - y0;
    const MarkAlong = (major0, major1, minor0, delta, Put) =>
    {
        const low = Math.min(major0, major1);
        const high = Math.max(major0, major1);
        const length = major1 - major0;
        for (let m = Math.floor(low) - 1; m <= Math.ceil(high); m++)
        {
            const centre = m + 0.5;
            const nearEnd = (centre < low + 1.0) || (centre > high - 1.0);
            if ((centre < low - 1.0) || (centre > high + 1.0)) continue;
            const t = (length === 0) ? 0 : Math.min(1, Math.max(0, (centre - major0) / length));
            const minor = minor0 + t * delta;
            const row = Math.floor(minor);
            const distance = Math.abs(minor - (row + 0.5));
            if (nearEnd)
            {
                for (let r = row - 1; r <= row + 1; r++) Put(m, r, eitherWay);
            }
            else if (distance > 0.5 - tieMargin)
            {
                const other = (minor - row < 0.5) ? row - 1 : row + 1;
                Put(m, row, eitherWay);
                Put(m, other, eitherWay);
            }
            else Put(m, row, mustBeInk);
        }
    };
    if (Math.abs(dx) >= Math.abs(dy)) MarkAlong(x0, x1, y0, dy, (m, r, v) => pixels.Mark(m, r, v));
    if (Math.abs(dy) >= Math.abs(dx)) MarkAlong(y0, y1, x0, dx, (m, r, v) => pixels.Mark(r, m, v));
}

// DrawCircle: a 36-sided polygon (raylib's circle sectors) around a pixel corner
function MarkHubDot(pixels, cx, cy)
{
    const toRadians = f32(Math.PI / 180);
    const vertices = [];
    for (let k = 0; k < 36; k++)
    {
        const angle = f32(k * 10);
        vertices.push([f32(cx + f32(f32(Math.cos(f32(toRadians * angle))) * hubDotRadius)),
                       f32(cy + f32(f32(Math.sin(f32(toRadians * angle))) * hubDotRadius))]);
    }
    for (let y = cy - 8; y <= cy + 8; y++)
    {
        for (let x = cx - 8; x <= cx + 8; x++)
        {
            // Signed distance of the pixel centre inside every edge of the convex polygon
            const px = x + 0.5;
            const py = y + 0.5;
            let inside = Infinity;
            for (let k = 0; k < 36; k++)
            {
                const [ax, ay] = vertices[k];
                const [bx, by] = vertices[(k + 1) % 36];
                const ex = bx - ax;
                const ey = by - ay;
                inside = Math.min(inside, ((px - ax) * ey - (py - ay) * ex) / -Math.hypot(ex, ey));
            }
            if (inside > tieMargin) pixels.Mark(x, y, mustBeInk);
            else if (inside > -tieMargin) pixels.Mark(x, y, eitherWay);
        }
    }
}

// Classes of every canvas pixel for a frame { centerX, centerY, baseAngle, rotationSpeed }
export function ExpectFrame(font, frame)
{
    const pixels = new PixelClasses();
    const hubX = Math.trunc(frame.centerX);
    const hubY = Math.trunc(frame.centerY);
    const text = (s, x, y, size) => ForEachTextPixel(font, s, x, y, size, (px, py) => pixels.Mark(px, py, mustBeInk));

    for (let i = 0; i < ringItems.length; i++)
    {
        const item = PlaceItem(font, frame, i);
        if (item.hasSpoke) MarkLine(pixels, hubX, hubY, item.spokeEndX, item.spokeEndY);
        text(ringItems[i], item.labelX, item.labelY, labelFontSize);
    }
    text(`Base angle: ${FormatTwoDecimals(frame.baseAngle)}`, 10, 10, readoutFontSize);
    text(`Rotation speed: ${FormatTwoDecimals(frame.rotationSpeed)}`, 10, 30, readoutFontSize);
    MarkHubDot(pixels, hubX, hubY);
    return pixels.classes;
}

// Compares a screenshot with the expected classes; returns the pixels that differ
export function CompareFrame(shot, classes)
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

// Reading the readout back
//------------------------------------------------------------------------------------------

function IsInkAt(shot, x, y)
{
    const i = (y * shot.width + x) * 3;
    return (shot.rgb[i] === ink[0]) && (shot.rgb[i + 1] === ink[1]) && (shot.rgb[i + 2] === ink[2]);
}

// True when the box shows exactly this text at (x, y), ink on black
function ShowsText(font, shot, text, x, y, fontSize, boxWidth)
{
    const expected = new Uint8Array(boxWidth * fontSize);
    ForEachTextPixel(font, text, 0, 0, fontSize, (px, py) =>
    {
        if ((px < boxWidth) && (py < fontSize)) expected[py * boxWidth + px] = 1;
    });
    for (let py = 0; py < fontSize; py++)
    {
        for (let px = 0; px < boxWidth; px++)
        {
            if (IsInkAt(shot, x + px, y + py) !== (expected[py * boxWidth + px] === 1)) return false;
        }
    }
    return true;
}

// The number after `prefix` in a readout line drawn at (10, y), read glyph by
// glyph; null unless the whole line, blank to `lineWidth`, is exactly that text
export function ReadReadout(font, shot, prefix, y, lineWidth = 360)
{
    const alphabet = '0123456789.-';
    const spacing = Math.trunc(readoutFontSize / 10);
    let value = '';
    for (;;)
    {
        const x = 10 + MeasureText(font, prefix + value, readoutFontSize) + spacing;
        // The widest glyph that matches, so a narrow one never passes for part of a wide one
        let best = null;
        for (const c of alphabet)
        {
            const width = MeasureText(font, c, readoutFontSize);
            if ((best !== null) && (width <= best.width)) continue;
            if (ShowsText(font, shot, c, x, y, readoutFontSize, width)) best = { c, width };
        }
        if (best === null) break;
        value += best.c;
    }
    if ((value === '') || !ShowsText(font, shot, prefix + value, 10, y, readoutFontSize, lineWidth)) return null;
    return value;
}

// Both readout lines of a screenshot, or null where a line cannot be read
export function ReadReadouts(font, shot)
{
    return {
        baseAngle: ReadReadout(font, shot, 'Base angle: ', 10),
        rotationSpeed: ReadReadout(font, shot, 'Rotation speed: ', 30),
    };
}
