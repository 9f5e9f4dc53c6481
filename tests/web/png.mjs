// Reads the PNG screenshots Chromium takes: 8-bit RGB or RGBA, not interlaced

import zlib from 'node:zlib';

function Paeth(a, b, c)
{
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    if ((pa <= pb) && (pa <= pc)) return a;
    return (pb <= pc) ? b : c;
}

// Returns { width, height, rgb } with three bytes a pixel, top row first
export function DecodePng(buffer)
{
    const signature = [137, 80, 78, 71, 13, 10, 26, 10];
    if (!signature.every((byte, i) => buffer[i] === byte)) throw new Error('not a PNG');

    let width = 0;
    let height = 0;
    let channels = 0;
    const idat = [];
    for (let offset = 8; offset < buffer.length;)
    {
        const length = buffer.readUInt32BE(offset);
        const type = buffer.toString('latin1', offset + 4, offset + 8);
        const data = buffer.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR')
        {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            const bitDepth = data[8];
            const colorType = data[9];
            const interlace = data[12];
            if ((bitDepth !== 8) || ((colorType !== 2) && (colorType !== 6)) || (interlace !== 0))
            {
                throw new Error(`unsupported PNG: depth ${bitDepth}, colour type ${colorType}, interlace ${interlace}`);
            }
            channels = (colorType === 6) ? 4 : 3;
        }
        else if (type === 'IDAT') idat.push(data);
        else if (type === 'IEND') break;
        offset += 12 + length;
    }

    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++)
    {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = rows.subarray(y * stride, (y + 1) * stride);
        const above = (y > 0) ? rows.subarray((y - 1) * stride, y * stride) : null;
        for (let x = 0; x < stride; x++)
        {
            const a = (x >= channels) ? out[x - channels] : 0;
            const b = above ? above[x] : 0;
            const c = (above && (x >= channels)) ? above[x - channels] : 0;
            let value = line[x];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) value += Paeth(a, b, c);
            else if (filter !== 0) throw new Error(`bad PNG row filter ${filter}`);
            out[x] = value & 0xff;
        }
    }

    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0, j = 0; i < width * height; i++, j += channels)
    {
        rgb[i * 3] = rows[j];
        rgb[i * 3 + 1] = rows[j + 1];
        rgb[i * 3 + 2] = rows[j + 2];
    }
    return { width, height, rgb };
}
