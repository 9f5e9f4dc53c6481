// The documented formulas, written once for every C++ test and independently of
// the program's code: the per-frame rotation step, the readout's two decimals, and
// where each ring item goes. float32 throughout; every conversion to int truncates
// toward zero

#ifndef HALVERNOOK_MODEL_H
#define HALVERNOOK_MODEL_H

#include <string>

namespace model
{

// The frame's fixed facts: the window, its one ink on black, the ring, the readout
// and the hub dot
constexpr int windowWidth = 1600;
constexpr int windowHeight = 900;
constexpr unsigned char ink[3] = { 255, 109, 194 };
constexpr unsigned char background[3] = { 0, 0, 0 };
constexpr float ringRadius = 300.0f;
constexpr int labelFontSize = 40;
constexpr int readoutFontSize = 20;
constexpr int readoutX = 10;           // Every readout line's left edge
constexpr int readoutY = 10;           // The first line's top
constexpr int readoutLineHeight = 20;  // From one line's top to the next
constexpr int readoutLineCount = 2;
constexpr float hubRadius = 7.0f;

constexpr int itemCount = 20;

// The ring's texts, in order; a blank is a single space
extern const char *const labels[itemCount];
bool IsBlank(const char *text);

struct Rotation
{
    float baseAngle = 0.0f;
    float rotationSpeed = 0.0f;
};

// One frame: advance by the speed the previous frame left, reset (not reduce) the
// angle below 0 to 360 and above 360 to 0, then one 0.1 step for any wheel movement
Rotation StepRotation(Rotation rotation, float wheel);

// The speed after |steps| frames with a notch each, from rest, forward or back
float SpeedAfterSteps(int steps);

// A readout value: the float32 widened to double, two decimals
std::string TwoDecimals(float value);

// What one frame shows: the pointer it is drawn around and the rotation
struct Scene
{
    float centerX;
    float centerY;
    float baseAngle;
    float rotationSpeed;
};

// The readout's line `line`, top first: "Base angle: ..." and "Rotation speed: ..."
std::string ReadoutText(const Scene &scene, int line);
// The words before the line's value, which a reader of the value skips
std::string ReadoutLabel(int line);

struct Item
{
    float endX;  // Anchor, before truncation
    float endY;
    int spokeStartX;
    int spokeStartY;
    int spokeEndX;
    int spokeEndY;
    int labelX;
    int labelY;
    bool hasSpoke;
};

// Item index of the ring around (centerX, centerY), turned by baseAngle, for a
// label labelWidth pixels wide at the label font size
Item PlaceItem(float centerX, float centerY, float baseAngle, int index, int labelWidth);

}  // namespace model

#endif  // HALVERNOOK_MODEL_H
