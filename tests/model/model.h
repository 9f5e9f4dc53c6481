// The documented formulas, written once for every C++ test and independently of
// the program's code: the per-frame rotation step, the readout's two decimals, and
// where each ring item goes. float32 throughout; every conversion to int truncates
// toward zero

#ifndef HALVERNOOK_MODEL_H
#define HALVERNOOK_MODEL_H

#include <string>

namespace model
{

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
// label labelWidth pixels wide at font size 40
Item PlaceItem(float centerX, float centerY, float baseAngle, int index, int labelWidth);

}  // namespace model

#endif  // HALVERNOOK_MODEL_H
