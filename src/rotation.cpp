// Rotation control: the per-frame step of the ring's angle and speed, and the
// readout text, all without a window

#include "halvernook.h"

#include <cfloat>
#include <cstring>

SceneState InitialSceneState(void)
{
    SceneState state = {};
    state.baseAngle = 0.0f;
    state.rotationSpeed = 0.0f;
    state.center = CLITERAL(Vector2){ 0.0f, 0.0f };
    state.inkColor = CLITERAL(Color){ 255, 109, 194, 255 };
    state.backgroundColor = CLITERAL(Color){ 0, 0, 0, 255 };
    return state;
}

void UpdateRotation(SceneState &state, float wheel)
{
    // Advance by the speed the previous frame left
    state.baseAngle = state.baseAngle + state.rotationSpeed;

    // A reset, not a modulo: 400 becomes 0 and -5 becomes 360
    if (state.baseAngle < 0.0f)
        state.baseAngle = wrapAngle;
    else if (state.baseAngle > wrapAngle)
        state.baseAngle = 0.0f;

    // One step per frame, however far the wheel turned
    if (wheel > 0.0f)
        state.rotationSpeed = state.rotationSpeed + rotationSpeedStep;
    else if (wheel < 0.0f)
        state.rotationSpeed = state.rotationSpeed - rotationSpeedStep;
}

bool NextFrameCanDiffer(const SceneState &state)
{
    // The step itself decides, wrap included: -1e-8 from 0 becomes 360, from 360 stays
    SceneState next = state;
    UpdateRotation(next, 0.0f);
    return next.baseAngle != state.baseAngle;
}

// Floats in the order of their values (-0 just below +0), as unsigned integers
static unsigned int FloatOrder(float value)
{
    unsigned int bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

static float OrderedFloat(unsigned int order)
{
    unsigned int bits = (order & 0x80000000u) ? (order & 0x7fffffffu) : ~order;
    float value = 0.0f;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

static bool SameAngleText(float angle, const char *text)
{
    SceneState probe = {};
    probe.baseAngle = angle;
    return strcmp(BaseAngleText(probe), text) == 0;
}

// The last float from angle on, towards towardOrder, whose readout text is text. The text
// grows with the value, so the floats that share it lie side by side
static float LastWithAngleText(float angle, const char *text, unsigned int towardOrder)
{
    unsigned int same = FloatOrder(angle);
    unsigned int other = towardOrder;
    if (SameAngleText(OrderedFloat(other), text)) return OrderedFloat(other);
    while ((same > other) ? (same - other > 1) : (other - same > 1))
    {
        unsigned int middle = (same > other) ? other + (same - other) / 2 : same + (other - same) / 2;
        if (SameAngleText(OrderedFloat(middle), text))
            same = middle;
        else
            other = middle;
    }
    return OrderedFloat(same);
}

static bool SamePlacement(const RingItemPlacement &a, const RingItemPlacement &b)
{
    return (a.spokeEndX == b.spokeEndX) && (a.spokeEndY == b.spokeEndY) && (a.labelX == b.labelX) &&
           (a.labelY == b.labelY);
}

int UnchangedFramesAhead(const SceneState &state, const int labelWidths[], int limit)
{
    // The picture of this frame: the speed's text and the pointer stay as they are without
    // input, so the angle's text and where each item stands are all that can change
    char shownText[64] = {};
    strncpy(shownText, BaseAngleText(state), sizeof(shownText) - 1);
    float lowestSameText = state.baseAngle;
    float highestSameText = state.baseAngle;
    bool textRangeKnown = false;

    // An item's place depends on the angle only through its own angle: a label is laid out
    // again only when that changed
    RingItemPlacement shown[itemCount] = {};
    float itemAngles[itemCount] = {};
    for (int i = 0; i < itemCount; i++)
    {
        shown[i] = PlaceRingItem(state, i, labelWidths[i]);
        itemAngles[i] = RingItemAngle(state, i);
    }

    SceneState next = state;
    for (int frames = 0; frames < limit; frames++)
    {
        float before = next.baseAngle;
        UpdateRotation(next, 0.0f);
        // A step that leaves the angle where it was does so for ever
        if (next.baseAngle == before) return limit;

        if ((next.baseAngle < lowestSameText) || (next.baseAngle > highestSameText))
        {
            if (textRangeKnown || !SameAngleText(next.baseAngle, shownText)) return frames;
            // Turning slowly: find once where the text changes, rather than format it every frame
            lowestSameText = LastWithAngleText(state.baseAngle, shownText, FloatOrder(-FLT_MAX));
            highestSameText = LastWithAngleText(state.baseAngle, shownText, FloatOrder(FLT_MAX));
            textRangeKnown = true;
        }

        for (int i = 0; i < itemCount; i++)
        {
            float angle = RingItemAngle(next, i);
            if (angle == itemAngles[i]) continue;
            itemAngles[i] = angle;
            if (!SamePlacement(PlaceRingItem(next, i, labelWidths[i]), shown[i])) return frames;
        }
    }
    return limit;
}

int FramesSlept(double elapsed, int unchangedAhead)
{
    // The wait starts a frame after the frame on screen began; a wake within half a frame
    // of a due time counts as on time, since timers run a little early or late
    int frames = (int)(elapsed * targetFrameRate + 0.5) - 1;
    if (frames < 0) return 0;
    return (frames < unchangedAhead) ? frames : unchangedAhead;
}

const char *BaseAngleText(const SceneState &state)
{
    return TextFormat("Base angle: %.2f", (double)state.baseAngle);
}

const char *RotationSpeedText(const SceneState &state)
{
    return TextFormat("Rotation speed: %.2f", (double)state.rotationSpeed);
}
