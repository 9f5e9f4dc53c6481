// The browser tests' expected frames: the window tests' own reference drawing,
// on a private Xvfb, answering one request a line on standard input, so the
// browser is held against the same drawing as the desktop
//
// usage: halvernook_oracle   (ends, and stops its Xvfb, when standard input ends)
//
// Requests, and the one line each gets back (words separated by spaces):
//   frame CX CY ANGLE SPEED    frame EXPECTED.png EITHER-COUNT ANGLE-TEXT SPEED-TEXT
//   item INDEX CX CY ANGLE     item SPOKE-END-X SPOKE-END-Y LABEL-X LABEL-Y HAS-SPOKE
//   notch SIGN COUNT           states COUNT, then COUNT lines: ANGLE SPEED ANGLE-TEXT SPEED-TEXT
//   readout CX CY ANGLE SPEED  readout, then a tab and each readout line's text, tab-separated
//   readouts N ANGLE SPEED...  readouts PNG: N blocks of 360 x LINE-COUNT lines, the readout of
//                              each rotation (the pointer at 0, 0)
// The pictures are grey: black, white where the ink must be, and in a frame grey
// where either passes.
// A request it cannot answer gets "error WHY". The first line, once it can draw, is
// "ready WIDTH HEIGHT R G B HUB-RADIUS READOUT-X READOUT-Y LINE-HEIGHT LINE-COUNT BLOCK-WIDTH":
// the frame's facts from the model (its size, its ink, the hub dot's radius) and
// where the readout's lines are, which the readout pictures show from. Values are float32; the
// ones it prints read back to the same float32. Its files live in the session's
// own folder, which goes with it.

#include "e2e.h"
#include "model.h"
#include "reference.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace e2e;

namespace
{

// How near a tie a line's pixel may be and still be decided. llvmpipe (here) lights
// the pixel whose centre is nearest the line every time; SwiftShader (the browser)
// was seen to light the other one when a spoke passed up to 0.028 px from halfway
// between the two centres, and to leave out a step whose centre an outline's segment
// ended 0.0005 px short of (docs/browser.md)
const double tieMargin = 0.05;

// Pixel classes of a frame, and their grey in its picture
const uint8_t mustBeBlack = 0;
const uint8_t mustBeInk = 1;
const uint8_t eitherWay = 2;
const uint8_t greys[3] = { 0, 255, 128 };

// The readout's lines from its place, as far as they must be blank after their text
const int readoutBlockWidth = 360;

struct Classes
{
    std::vector<uint8_t> pixels = std::vector<uint8_t>((size_t)windowWidth * windowHeight, mustBeBlack);

    // Ink wins over either, either over black: one colour, so overlaps never show
    void Mark(int x, int y, uint8_t value)
    {
        if ((x < 0) || (y < 0) || (x >= windowWidth) || (y >= windowHeight)) return;
        uint8_t &pixel = pixels[(size_t)y * windowWidth + x];
        if ((value == mustBeInk) || (pixel == mustBeBlack)) pixel = value;
    }
};

// One step along a spoke's longer axis: the pixel whose centre is nearest the line
// is ink, both candidates where the line passes within tieMargin of a tie, and the
// three across at the two ends, where the rasterisers' end rules decide
void MarkAlong(Classes &classes, double major0, double major1, double minor0, double delta, bool alongX)
{
    double low = std::min(major0, major1);
    double high = std::max(major0, major1);
    double length = major1 - major0;
    auto Put = [&](int m, int r, uint8_t value)
    {
        if (alongX)
            classes.Mark(m, r, value);
        else
            classes.Mark(r, m, value);
    };
    for (int m = (int)std::floor(low) - 1; m <= (int)std::ceil(high); m++)
    {
        double centre = m + 0.5;
        if ((centre < low - 1.0) || (centre > high + 1.0)) continue;
        bool nearEnd = (centre < low + 1.0) || (centre > high - 1.0);
        double t = (length == 0.0) ? 0.0 : std::min(1.0, std::max(0.0, (centre - major0) / length));
        double minor = minor0 + t * delta;
        int row = (int)std::floor(minor);
        double distance = std::fabs(minor - (row + 0.5));
        if (nearEnd)
        {
            for (int r = row - 1; r <= row + 1; r++) Put(m, r, eitherWay);
        }
        else if (distance > 0.5 - tieMargin)
        {
            Put(m, row, eitherWay);
            Put(m, (minor - row < 0.5) ? row - 1 : row + 1, eitherWay);
        }
        else
            Put(m, row, mustBeInk);
    }
}

// A spoke between two pixel corners, as GL draws a one-pixel line
void MarkSpoke(Classes &classes, int x0, int y0, int x1, int y1)
{
    int dx = x1 - x0;
    int dy = y1 - y0;
    if (std::abs(dx) >= std::abs(dy)) MarkAlong(classes, x0, x1, y0, dy, true);
    if (std::abs(dy) >= std::abs(dx)) MarkAlong(classes, y0, y1, x0, dx, false);
}

// The pixels a spoke may leave undecided, worked out again in whole numbers, so a
// mask looser than the measured tolerance is caught, whether by a slip in the rule
// or by a wider tieMargin: within a 4x4 box around each end, and at each step along
// the longer axis inside the spoke the two pixels beside a tie the ideal line passes
// within a twentieth of a pixel of
void AllowAlong(std::vector<uint8_t> &allowed, int major0, int major1, int minor0, int delta, bool alongX)
{
    auto Allow = [&](long m, long r)
    {
        long x = alongX ? m : r;
        long y = alongX ? r : m;
        if ((x >= 0) && (y >= 0) && (x < windowWidth) && (y < windowHeight)) allowed[(size_t)y * windowWidth + x] = 1;
    };
    long length = major1 - major0;
    if (length == 0) return;
    for (long m = std::min(major0, major1); m < std::max(major0, major1); m++)
    {
        // The line at the middle of step m: minor0 + (2 (m - major0) + 1) delta / (2 length)
        long num = (2 * (m - major0) + 1) * (long)delta;
        long den = 2 * length;
        if (den < 0)
        {
            num = -num;
            den = -den;
        }
        long q = (num >= 0) ? num / den : -((-num + den - 1) / den);
        long r = num - q * den;  // The line at row minor0 + q, r / den below its top edge
        long row = minor0 + q;
        if (20 * r <= den)
        {
            Allow(m, row - 1);
            Allow(m, row);
        }
        if (20 * (den - r) <= den)
        {
            Allow(m, row);
            Allow(m, row + 1);
        }
    }
}

void AllowSpoke(std::vector<uint8_t> &allowed, int x0, int y0, int x1, int y1)
{
    for (int end = 0; end < 2; end++)
    {
        int ex = end ? x1 : x0;
        int ey = end ? y1 : y0;
        for (int y = ey - 2; y <= ey + 1; y++)
        {
            for (int x = ex - 2; x <= ex + 1; x++)
            {
                if ((x >= 0) && (y >= 0) && (x < windowWidth) && (y < windowHeight))
                {
                    allowed[(size_t)y * windowWidth + x] = 1;
                }
            }
        }
    }
    int dx = x1 - x0;
    int dy = y1 - y0;
    if (std::abs(dx) >= std::abs(dy)) AllowAlong(allowed, x0, x1, y0, dy, true);
    if (std::abs(dy) >= std::abs(dx)) AllowAlong(allowed, y0, y1, x0, dx, false);
}

// The steps along one axis of a line whose ends lie off the pixel corners (an outline
// drawn with lines): where a step's centre is covered, the pixel whose centre is
// nearest the line is ink, and both candidates where the line passes within tieMargin
// of a tie; a step whose centre lies within tieMargin of an end may be in the line or
// not, and on a line within tieMargin of the diagonal either axis may lead, so
// nothing is decided
void MarkLineAlong(Classes &classes, double major0, double major1, double minor0, double minor1, bool alongX,
                   bool axisTie)
{
    double low = std::min(major0, major1);
    double high = std::max(major0, major1);
    auto Put = [&](int m, int r, uint8_t value)
    {
        if (alongX)
            classes.Mark(m, r, value);
        else
            classes.Mark(r, m, value);
    };
    for (int m = (int)std::floor(low - tieMargin); m <= (int)std::ceil(high + tieMargin); m++)
    {
        double centre = m + 0.5;
        if ((centre < low - tieMargin) || (centre > high + tieMargin)) continue;
        bool atEnd = (centre < low + tieMargin) || (centre > high - tieMargin);
        double t = (high == low) ? 0.0 : std::min(1.0, std::max(0.0, (centre - major0) / (major1 - major0)));
        double minor = minor0 + t * (minor1 - minor0);
        int row = (int)std::floor(minor);
        bool tie = std::fabs(minor - (row + 0.5)) > 0.5 - tieMargin;
        Put(m, row, (atEnd || tie || axisTie) ? eitherWay : mustBeInk);
        if (tie) Put(m, (minor - row < 0.5) ? row - 1 : row + 1, eitherWay);
    }
}

void MarkLine(Classes &classes, const DrawnLine &line)
{
    double dx = std::fabs((double)line.x1 - line.x0);
    double dy = std::fabs((double)line.y1 - line.y0);
    bool axisTie = std::fabs(dx - dy) <= tieMargin;
    if (axisTie || (dx > dy)) MarkLineAlong(classes, line.x0, line.x1, line.y0, line.y1, true, axisTie);
    if (axisTie || (dy > dx)) MarkLineAlong(classes, line.y0, line.y1, line.x0, line.x1, false, axisTie);
}

// The pixels such a line may leave undecided, bounded another way: their centres lie
// within 0.75 px of the line, where a tie leaves them at most 0.55 px across it and a
// twentieth past an end; a looser rule, such as a spoke's three across at each end,
// would reach beyond
void AllowLine(std::vector<uint8_t> &allowed, const DrawnLine &line)
{
    double dx = (double)line.x1 - line.x0;
    double dy = (double)line.y1 - line.y0;
    double length2 = dx * dx + dy * dy;
    for (int y = (int)std::floor(std::min(line.y0, line.y1)) - 1; y <= (int)std::max(line.y0, line.y1) + 1; y++)
    {
        for (int x = (int)std::floor(std::min(line.x0, line.x1)) - 1; x <= (int)std::max(line.x0, line.x1) + 1; x++)
        {
            double px = x + 0.5 - line.x0;
            double py = y + 0.5 - line.y0;
            double t = (length2 == 0.0) ? 0.0 : std::min(1.0, std::max(0.0, (px * dx + py * dy) / length2));
            double ax = px - t * dx;
            double ay = py - t * dy;
            if ((ax * ax + ay * ay <= 0.75 * 0.75) && (x >= 0) && (y >= 0) && (x < windowWidth) && (y < windowHeight))
            {
                allowed[(size_t)y * windowWidth + x] = 1;
            }
        }
    }
}

// A spoke's ends are whole pixel corners
bool OnPixelCorners(const DrawnLine &line)
{
    for (float v : { line.x0, line.y0, line.x1, line.y1 })
    {
        if ((v != std::floor(v)) || (std::fabs(v) > 100000.0f)) return false;
    }
    return true;
}

bool ParseFloat(const std::string &word, float &value)
{
    char *end = nullptr;
    value = std::strtof(word.c_str(), &end);
    return !word.empty() && (*end == '\0') && std::isfinite(value);
}

bool ParseInt(const std::string &word, int &value)
{
    char *end = nullptr;
    long parsed = std::strtol(word.c_str(), &end, 10);
    value = (int)parsed;
    return !word.empty() && (*end == '\0') && (parsed >= -100000) && (parsed <= 100000);
}

// The four numbers of a frame request: the pointer, then the rotation
bool ParseScene(const std::vector<std::string> &words, FrameModel &frame)
{
    return (words.size() == 5) && ParseFloat(words[1], frame.centerX) && ParseFloat(words[2], frame.centerY) &&
           ParseFloat(words[3], frame.baseAngle) && ParseFloat(words[4], frame.rotationSpeed);
}

std::string FloatText(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", (double)value);
    return text;
}

std::vector<std::string> Words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct Oracle
{
    std::string folder;
    int fileCount = 0;

    std::string NextPath(const char *name)
    {
        return folder + "/" + name + "-" + std::to_string(++fileCount) + ".png";
    }
};

// The frame, and the pixels that may go either way: the line model's undecided
// ones, except where a glyph or a filled shape lights them. Every decided pixel of the
// drawing must be as the line model says, or the model is no guide to the mask, and
// every undecided one must be allowed by the rule worked out another way: in whole
// numbers for the spokes
std::string AnswerFrame(Oracle &oracle, const FrameModel &frame)
{
    std::vector<DrawnLine> lines;
    Screenshot expected = RenderExpectedFrame(frame, true, &lines);
    Screenshot withoutLines = RenderExpectedFrame(frame, false);
    Screenshot flipped = RenderExpectedFrameFlipped(frame, false);
    if (!expected.Valid() || !withoutLines.Valid() || !flipped.Valid()) return "error the reference drew nothing";

    Classes classes;
    std::vector<uint8_t> allowed((size_t)windowWidth * windowHeight, 0);
    for (const DrawnLine &line : lines)
    {
        if (OnPixelCorners(line))
        {
            MarkSpoke(classes, (int)line.x0, (int)line.y0, (int)line.x1, (int)line.y1);
            AllowSpoke(allowed, (int)line.x0, (int)line.y0, (int)line.x1, (int)line.y1);
        }
        else
        {
            MarkLine(classes, line);
            AllowLine(allowed, line);
        }
    }
    for (int y = 0; y < windowHeight; y++)
    {
        for (int x = 0; x < windowWidth; x++)
        {
            // Where llvmpipe itself lights a pixel only with the rows one way round, a
            // line passes a tie there, and either passes
            bool ink = IsInk(withoutLines, x, y);
            if (ink != IsInk(flipped, x, y))
            {
                classes.Mark(x, y, eitherWay);
                allowed[(size_t)y * windowWidth + x] = 1;
            }
            else if (ink)
                classes.Mark(x, y, mustBeInk);
        }
    }

    std::vector<uint8_t> picture((size_t)windowWidth * windowHeight, 0);
    long eitherCount = 0;
    for (int y = 0; y < windowHeight; y++)
    {
        for (int x = 0; x < windowWidth; x++)
        {
            uint8_t value = classes.pixels[(size_t)y * windowWidth + x];
            bool ink = IsInk(expected, x, y);
            const uint8_t *p = expected.At(x, y);
            if (!ink && ((p[0] != 0) || (p[1] != 0) || (p[2] != 0)))
            {
                return "error the reference drew a blend at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
            picture[(size_t)y * windowWidth + x] = greys[value];
            if ((value == eitherWay) && !allowed[(size_t)y * windowWidth + x])
            {
                return "error (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") is left undecided, yet no line passes near a tie or an end there";
            }
            if (value == eitherWay)
                eitherCount++;
            else if (ink != (value == mustBeInk))
            {
                return "error the reference drew (" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                       (ink ? "ink" : "black") + " where the line model has it decided the other way";
            }
        }
    }

    // One grey byte a pixel: a third of the colour picture's, which takes most of the time to compress
    std::string path = oracle.NextPath("frame");
    if (!SaveGrayPng(picture, windowWidth, windowHeight, path)) return "error cannot write the picture";
    return "frame " + path + " " + std::to_string(eitherCount) + " " + model::TwoDecimals(frame.baseAngle) + " " +
           model::TwoDecimals(frame.rotationSpeed);
}

// The readout lines of each state, stacked, as the frame shows them from the readout's place
std::string AnswerReadouts(Oracle &oracle, const std::vector<FrameModel> &states)
{
    std::vector<std::string> texts;
    for (const FrameModel &state : states)
    {
        for (int line = 0; line < model::readoutLineCount; line++) texts.push_back(model::ReadoutText(state, line));
    }
    Screenshot lines = RenderTexts(texts, model::readoutFontSize, readoutBlockWidth, readoutLineHeight);
    if (!lines.Valid()) return "error the reference drew nothing";
    std::vector<uint8_t> picture((size_t)lines.width * lines.height, 0);
    for (int y = 0; y < lines.height; y++)
    {
        for (int x = 0; x < lines.width; x++) picture[(size_t)y * lines.width + x] = IsInk(lines, x, y) ? 255 : 0;
    }
    std::string path = oracle.NextPath("readouts");
    if (!SaveGrayPng(picture, lines.width, lines.height, path))
    {
        return "error cannot write the picture";
    }
    return "readouts " + path;
}

// The answer to one request; more lines where the answer says how many
std::string Answer(Oracle &oracle, const std::vector<std::string> &words)
{
    const char *malformed = "error malformed request";
    if (words.empty()) return malformed;
    const std::string &verb = words[0];
    if (verb == "frame")
    {
        FrameModel frame = {};
        if (!ParseScene(words, frame)) return malformed;
        return AnswerFrame(oracle, frame);
    }
    if (verb == "item")
    {
        int index = 0;
        FrameModel frame = {};
        if ((words.size() != 5) || !ParseInt(words[1], index) || (index < 0) || (index >= labelCount) ||
            !ParseFloat(words[2], frame.centerX) || !ParseFloat(words[3], frame.centerY) ||
            !ParseFloat(words[4], frame.baseAngle))
        {
            return malformed;
        }
        model::Item item = ExpectItem(frame, index);
        return "item " + std::to_string(item.spokeEndX) + " " + std::to_string(item.spokeEndY) + " " +
               std::to_string(item.labelX) + " " + std::to_string(item.labelY) + " " + (item.hasSpoke ? "1" : "0");
    }
    if (verb == "notch")
    {
        // One frame with a notch of that sign, from rest, then frames without
        int sign = 0;
        int count = 0;
        if ((words.size() != 3) || !ParseInt(words[1], sign) || !ParseInt(words[2], count) || (count < 1))
        {
            return malformed;
        }
        std::string answer = "states " + std::to_string(count);
        model::Rotation state = model::StepRotation(model::Rotation(), (float)sign);
        for (int i = 0; i < count; i++)
        {
            answer += '\n';
            answer += FloatText(state.baseAngle) + " " + FloatText(state.rotationSpeed) + " ";
            answer += model::TwoDecimals(state.baseAngle) + " " + model::TwoDecimals(state.rotationSpeed);
            state = model::StepRotation(state, 0.0f);
        }
        return answer;
    }
    if (verb == "readout")
    {
        FrameModel frame = {};
        if (!ParseScene(words, frame)) return malformed;
        std::string answer = "readout";
        for (int line = 0; line < model::readoutLineCount; line++)
        {
            answer += '\t';
            answer += model::ReadoutText(frame, line);
        }
        return answer;
    }
    if (verb == "readouts")
    {
        int count = 0;
        if ((words.size() < 2) || !ParseInt(words[1], count) || (count < 1) || (words.size() != 2 + 2 * (size_t)count))
        {
            return malformed;
        }
        std::vector<FrameModel> states((size_t)count, FrameModel{});
        for (int i = 0; i < count; i++)
        {
            if (!ParseFloat(words[2 + 2 * i], states[i].baseAngle) ||
                !ParseFloat(words[3 + 2 * i], states[i].rotationSpeed))
            {
                return malformed;
            }
        }
        return AnswerReadouts(oracle, states);
    }
    return "error unknown request " + verb;
}

void Ignore(int)
{
    // Only to interrupt the wait for the next request
}

}  // namespace

int main(void)
{
    // Answers go to the standard output we were given; anything raylib, GLFW or Mesa
    // prints goes with the errors
    int answerFd = dup(1);
    FILE *answers = (answerFd >= 0) ? fdopen(answerFd, "w") : nullptr;
    if (!answers || (dup2(2, 1) < 0))
    {
        std::fprintf(stderr, "oracle: cannot set up its output\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    // A termination ends the wait for input, so the session is still stopped
    struct sigaction action = {};
    action.sa_handler = Ignore;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    XSession session;
    std::string error;
    if (!StartSession(session, error, false, windowWidth, windowHeight))
    {
        std::fprintf(stderr, "oracle: starting Xvfb failed: %s\n", error.c_str());
        return 1;
    }
    if (!OpenReference(session.displayName))
    {
        std::fprintf(stderr, "oracle: raylib could not open its window on %s\n", session.displayName.c_str());
        StopSession(session);
        return 1;
    }

    Oracle oracle;
    oracle.folder = session.workDir;
    std::fprintf(answers, "ready %d %d %d %d %d %.9g %d %d %d %d %d\n", windowWidth, windowHeight, ink[0], ink[1],
                 ink[2], (double)model::hubRadius, readoutLeft, readoutTop, readoutLineHeight, model::readoutLineCount,
                 readoutBlockWidth);
    std::fflush(answers);

    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, stdin) >= 0)
    {
        std::string answer = Answer(oracle, Words(line));
        if ((std::fprintf(answers, "%s\n", answer.c_str()) < 0) || (std::fflush(answers) != 0)) break;
    }
    std::free(line);

    CloseReference();
    StopSession(session);
    std::fclose(answers);
    return 0;
}
