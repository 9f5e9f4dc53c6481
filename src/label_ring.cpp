// Label ring: twenty texts at equal angles around the pointer, each joined to
// it by a spoke unless it is a blank separator

#include "halvernook.h"

#include <cmath>

// clang-format off
const char *const ringItems[itemCount] = {
    "P", "A", "T", "H", " ", "Tolvabrin", " ", "O", "F", " ",
    "Quéltaron", " ", "E", "X", "I", "L", "E", " ", "Vornéstil", " ",
};
// clang-format on

bool IsBlankItem(const char *text)
{
    return (text[0] == ' ') && (text[1] == '\0');
}

float RingItemAngle(const SceneState &state, int index)
{
    const float angleStep = wrapAngle / (float)itemCount;

    // Growing angles run clockwise on screen, since y grows downward
    return (float)index * angleStep + state.baseAngle;
}

RingItemPlacement PlaceRingItem(const SceneState &state, int index, int labelWidth)
{
    float angle = RingItemAngle(state, index);
    float endX = cosf(angle * degreesToRadians) * ringRadius + state.center.x;
    float endY = sinf(angle * degreesToRadians) * ringRadius + state.center.y;

    RingItemPlacement placement = {};
    placement.hasSpoke = !IsBlankItem(ringItems[index]);
    placement.spokeStartX = (int)state.center.x;
    placement.spokeStartY = (int)state.center.y;
    placement.spokeEndX = (int)endX;
    placement.spokeEndY = (int)endY;

    // Centred by measured width but by font size vertically, with integer halves
    placement.labelX = (int)(endX - (float)(labelWidth / 2));
    placement.labelY = (int)(endY - (float)(labelFontSize / 2));

    return placement;
}

void DrawLabelRing(const SceneState &state)
{
    for (int i = 0; i < itemCount; i++)
    {
        const char *text = ringItems[i];
        RingItemPlacement placement = PlaceRingItem(state, i, MeasureText(text, labelFontSize));

        if (placement.hasSpoke)
        {
            DrawLine(placement.spokeStartX, placement.spokeStartY, placement.spokeEndX, placement.spokeEndY,
                     state.inkColor);
        }

        DrawText(text, placement.labelX, placement.labelY, labelFontSize, state.inkColor);
    }
}
