// The test's own model of a frame, drawn by raylib in a hidden window of the frame's size

#include "reference.h"

#include "raylib.h"
#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace e2e
{

namespace
{

bool referenceOpen = false;
// The reference's own display, where no test opened it on one of its own
XSession ownSession;
const Color inkColor = { model::ink[0], model::ink[1], model::ink[2], 255 };
const Color black = { model::background[0], model::background[1], model::background[2], 255 };

// A frame drawn where the program draws one, in a window's own framebuffer, and read
// back before it is shown: in a render texture llvmpipe breaks a line's ties at half
// pixels the other way (an outline drawn with lines differs there by two pixels), while
// triangles come out the same in both
Screenshot RenderInWindow(const std::function<void()> &draw)
{
    Screenshot shot;
    BeginDrawing();
    ClearBackground(black);
    draw();
    rlDrawRenderBatchActive();
    unsigned char *pixels = rlReadScreenPixels(windowWidth, windowHeight);  // Top row first
    EndDrawing();
    if (!pixels) return shot;
    shot.width = windowWidth;
    shot.height = windowHeight;
    shot.rgb.resize((size_t)windowWidth * (size_t)windowHeight * 3);
    for (size_t i = 0; i < (size_t)windowWidth * (size_t)windowHeight; i++)
    {
        shot.rgb[i * 3 + 0] = pixels[i * 4 + 0];
        shot.rgb[i * 3 + 1] = pixels[i * 4 + 1];
        shot.rgb[i * 3 + 2] = pixels[i * 4 + 2];
    }
    RL_FREE(pixels);
    return shot;
}

// Drawn on black into a render texture of that size, which comes back bottom row first
Screenshot RenderInTexture(int width, int height, const std::function<void()> &draw)
{
    Screenshot shot;
    RenderTexture2D target = LoadRenderTexture(width, height);
    BeginTextureMode(target);
    ClearBackground(black);
    draw();
    EndTextureMode();
    unsigned char *pixels =
        (unsigned char *)rlReadTexturePixels(target.texture.id, width, height, target.texture.format);
    UnloadRenderTexture(target);
    if (!pixels) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize((size_t)width * (size_t)height * 3);
    for (int row = 0; row < height; row++)
    {
        const unsigned char *source = pixels + (size_t)(height - 1 - row) * (size_t)width * 4;
        uint8_t *out = &shot.rgb[(size_t)row * (size_t)width * 3];
        for (int col = 0; col < width; col++)
        {
            out[col * 3 + 0] = source[col * 4 + 0];
            out[col * 3 + 1] = source[col * 4 + 1];
            out[col * 3 + 2] = source[col * 4 + 2];
        }
    }
    MemFree(pixels);
    return shot;
}

// What follows the pointer: the one place that draws it for every expected picture
void DrawPointerMark(float centerX, float centerY)
{
    DrawCircle((int)centerX, (int)centerY, model::hubRadius, inkColor);
}

void CloseOwnReference(void)
{
    CloseReference();
    StopSession(ownSession);
}

// The frame's drawing, in the program's order
void DrawExpectedFrame(const FrameModel &frame)
{
    for (int i = 0; i < labelCount; i++)
    {
        model::Item item = ExpectItem(frame, i);
        if (item.hasSpoke) DrawLine(item.spokeStartX, item.spokeStartY, item.spokeEndX, item.spokeEndY, inkColor);
        DrawText(model::labels[i], item.labelX, item.labelY, model::labelFontSize, inkColor);
    }
    for (int line = 0; line < model::readoutLineCount; line++)
    {
        DrawText(model::ReadoutText(frame, line).c_str(), model::readoutX,
                 model::readoutY + line * model::readoutLineHeight, model::readoutFontSize, inkColor);
    }
    DrawPointerMark(frame.centerX, frame.centerY);
}

// The frame's drawing gathered in a batch of its own, then drawn: its lines are read
// from the batch first when asked, and hidden (made transparent) when not wanted.
// The batch holds far more vertices than a frame, and a frame makes a few dozen of
// its 256 draw calls, so raylib never draws part of it early
void DrawExpectedFrameBatched(const FrameModel &frame, bool withLines, std::vector<DrawnLine> *lines)
{
    rlRenderBatch batch = rlLoadRenderBatch(1, 1 << 14);
    rlSetRenderBatchActive(&batch);
    DrawExpectedFrame(frame);
    rlVertexBuffer &buffer = batch.vertexBuffer[batch.currentBuffer];
    int first = 0;
    for (int i = 0; i < batch.drawCounter; i++)
    {
        const rlDrawCall &draw = batch.draws[i];
        if (draw.mode == RL_LINES)
        {
            for (int v = first; v + 1 < first + draw.vertexCount; v += 2)
            {
                const float *ends = &buffer.vertices[v * 3];
                if (lines) lines->push_back({ ends[0], ends[1], ends[3], ends[4] });
                if (!withLines) buffer.colors[v * 4 + 3] = buffer.colors[v * 4 + 7] = 0;
            }
        }
        first += draw.vertexCount + draw.vertexAlignment;
    }
    rlSetRenderBatchActive(nullptr);
    rlUnloadRenderBatch(batch);
}

}  // namespace

const PointerCase pointerCases[pointerCaseCount] = {
    { "centre", 800, 450 },           { "off_centre", 613, 271 },           { "near_left_edge", 4, 450 },
    { "near_right_edge", 1595, 450 }, { "near_top_edge", 800, 2 },          { "near_bottom_edge", 800, 897 },
    { "top_left_corner", 1, 1 },      { "bottom_right_corner", 1598, 898 },
};

bool OpenOwnReference(void)
{
    if (referenceOpen) return true;
    if (ownSession.xvfbPid <= 0)
    {
        std::string error;
        if (!StartSession(ownSession, error, false, 640, 480))
        {
            std::fprintf(stderr, "reference: %s\n", error.c_str());
            return false;
        }
        std::atexit(CloseOwnReference);
    }
    return OpenReference(ownSession.displayName);
}

bool OpenReference(const std::string &displayName)
{
    if (referenceOpen) return true;
    setenv("DISPLAY", displayName.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // GLFW would still take a wayland-0 it finds; the reference is drawn on X
    setenv("XDG_SESSION_TYPE", "x11", 1);
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(windowWidth, windowHeight, "reference");
    referenceOpen = IsWindowReady();
    return referenceOpen;
}

void CloseReference(void)
{
    if (referenceOpen) CloseWindow();
    referenceOpen = false;
}

int MeasureLabel(const char *text, int fontSize)
{
    return MeasureText(text, fontSize);
}

model::Item ExpectItem(const FrameModel &frame, int index)
{
    // The label's width is measured here with raylib's font and handed to the model, so the
    // reference must be open.
    return model::PlaceItem(frame.centerX, frame.centerY, frame.baseAngle, index,
                            MeasureLabel(model::labels[index], model::labelFontSize));
}

Screenshot RenderExpectedFrame(const FrameModel &frame, bool withLines, std::vector<DrawnLine> *lines)
{
    return RenderInWindow([&] { DrawExpectedFrameBatched(frame, withLines, lines); });
}

Screenshot RenderExpectedFrameFlipped(const FrameModel &frame, bool withLines)
{
    return RenderInTexture(windowWidth, windowHeight, [&] { DrawExpectedFrameBatched(frame, withLines, nullptr); });
}

FrameRegion RenderPointerRegion(int x, int y)
{
    // The soak and the waits ask for the same spot again and again
    static FrameRegion last;
    static int lastX = 0, lastY = 0;
    if (last.picture.Valid() && (x == lastX) && (y == lastY)) return last;

    FrameRegion region;
    if (!OpenOwnReference()) return region;
    Screenshot whole = RenderInWindow([&] { DrawPointerMark((float)x, (float)y); });

    int left = whole.width, top = whole.height, right = -1, bottom = -1;
    for (int row = 0; row < whole.height; row++)
    {
        for (int col = 0; col < whole.width; col++)
        {
            if (!IsInk(whole, col, row)) continue;
            left = std::min(left, col);
            right = std::max(right, col);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    if (right < 0) return region;
    region.left = left;
    region.top = top;
    region.picture = Crop(whole, left, top, right - left + 1, bottom - top + 1);
    last = region;
    lastX = x;
    lastY = y;
    return region;
}

bool WaitForHub(int x, int y, const std::function<void()> &point,
                const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout)
{
    return WaitForRegion(RenderPointerRegion(x, y), point, grab, timeout);
}

bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout)
{
    return RegionShownAt(session, window, x, y, RenderPointerRegion(x, y), timeout);
}

Screenshot RenderText(const std::string &text, int fontSize, int width, int height)
{
    return RenderTexts({ text }, fontSize, width, height);
}

Screenshot RenderTexts(const std::vector<std::string> &texts, int fontSize, int width, int lineHeight)
{
    return RenderInTexture(width, lineHeight * (int)texts.size(),
                           [&]
                           {
                               for (size_t i = 0; i < texts.size(); i++)
                                   DrawText(texts[i].c_str(), 0, (int)i * lineHeight, fontSize, inkColor);
                           });
}

bool ReadReadoutValue(const Screenshot &line, int lineIndex, std::string &value)
{
    const std::string prefix = model::ReadoutLabel(lineIndex);
    const int fontSize = model::readoutFontSize;
    const int spacing = fontSize / 10;
    const std::string alphabet = "0123456789.-";
    value.clear();

    // Glyphs land on whole pixels, so each one looks the same wherever it stands
    static std::vector<Screenshot> glyphs;
    static std::vector<int> glyphWidths;
    if (glyphs.empty())
    {
        for (char c : alphabet)
        {
            std::string text(1, c);
            glyphWidths.push_back(MeasureText(text.c_str(), fontSize));
            glyphs.push_back(RenderText(text, fontSize, 40, fontSize));
        }
    }

    // Longest match first, so a narrow glyph never passes for the left part of a wide one
    for (int length = 0; length < 16; length++)
    {
        int x = MeasureText((prefix + value).c_str(), fontSize) + spacing;
        int best = -1;
        for (size_t i = 0; i < alphabet.size(); i++)
        {
            int width = glyphWidths[i];
            if ((x + width > line.width) || ((best >= 0) && (width <= glyphWidths[best]))) continue;
            if (CountDifferences(Crop(glyphs[i], 0, 0, width, line.height), Crop(line, x, 0, width, line.height)) == 0)
            {
                best = (int)i;
            }
        }
        if (best < 0) break;
        value += alphabet[best];
    }

    // The whole line, blank to its end, must be exactly this text
    return !value.empty() &&
           (CountDifferences(RenderText(prefix + value, fontSize, line.width, line.height), line) == 0);
}

}  // namespace e2e
