// The documented formulas, for the tests

#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace model
{

// Exactly itemCount strings are needed: fewer would still compile, leaving null pointers for
// IsBlank to hand to strcmp.
const char *const labels[itemCount] = {
    "P", "A", "T", "H", " ", "Tolvabrin",        " ", "O", "F", " ", "Qu\xc3\xa9ltaron", " ", "E",
    "X", "I", "L", "E", " ", "Vorn\xc3\xa9stil", " ",
};

bool IsBlank(const char *text)
{
    return std::strcmp(text, " ") == 0;
}

Rotation StepRotation(Rotation rotation, float wheel)
{
    // Moving before the wheel is read delays a notch by one frame: from rest, a positive wheel
    // returns angle 0 and speed 0.1, and the next call angle 0.1.
    rotation.baseAngle = rotation.baseAngle + rotation.rotationSpeed;
    // Exactly 0 and exactly 360 both stand; -0.1 becomes 360.
    if (rotation.baseAngle < 0.0f)
        rotation.baseAngle = 360.0f;
    else if (rotation.baseAngle > 360.0f)
        rotation.baseAngle = 0.0f;
    if (wheel > 0.0f) rotation.rotationSpeed = rotation.rotationSpeed + 0.1f;
    if (wheel < 0.0f) rotation.rotationSpeed = rotation.rotationSpeed - 0.1f;
    return rotation;
}

float SpeedAfterSteps(int steps)
{
    Rotation rotation;
    // Adding 0.1f step by step keeps the float32 rounding of real frames, which steps * 0.1f could
    // miss.
    for (int i = 0; i < std::abs(steps); i++) rotation = StepRotation(rotation, (steps > 0) ? 1.0f : -1.0f);
    return rotation.rotationSpeed;
}

std::string TwoDecimals(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", (double)value);
    return text;
}

std::string ReadoutText(const Scene &scene, int line)
{
    switch (line)
    {
        case 0:
            return "Base angle: " + TwoDecimals(scene.baseAngle);
        case 1:
            return "Rotation speed: " + TwoDecimals(scene.rotationSpeed);
        default:
            return "";
    }
}

std::string ReadoutLabel(int line)
{
    std::string text = ReadoutText(Scene{}, line);
    // Keeps the colon and space. For an unknown line the text is empty, npos + 2 wraps to 1, and
    // the result is empty too.
    return text.substr(0, text.find(": ") + 2);
}

Item PlaceItem(float centerX, float centerY, float baseAngle, int index, int labelWidth)
{
    // Twenty slots of 360 / 20 degrees, angles clockwise from +x
    const float step = 360.0f / (float)itemCount;
    const float radians = 0.017453292f;
    // Item 5 at base angle 0 gets 5 * 18 = 90 degrees, so its anchor lies 300 pixels below the
    // centre.
    float angle = (float)index * step + baseAngle;

    Item item = {};
    item.endX = cosf(angle * radians) * ringRadius + centerX;
    item.endY = sinf(angle * radians) * ringRadius + centerY;
    item.spokeStartX = (int)centerX;
    item.spokeStartY = (int)centerY;
    item.spokeEndX = (int)item.endX;
    item.spokeEndY = (int)item.endY;
    // Centred by the measured width, halved as an integer, and by the font size
    item.labelX = (int)(item.endX - (float)(labelWidth / 2));
    item.labelY = (int)(item.endY - (float)(labelFontSize / 2));
    // Nothing checks index before this read, so it must lie in 0 to itemCount - 1.
    item.hasSpoke = !IsBlank(labels[index]);
    return item;
}

}  // namespace model
