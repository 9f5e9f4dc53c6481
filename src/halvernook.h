// Halvernook: the state shared by the frame and the label ring, their fixed
// settings, and the window-free arithmetic both of them use

#ifndef HALVERNOOK_H
#define HALVERNOOK_H

#include "raylib.h"

struct SceneState
{
    float baseAngle;        // Degrees the whole ring has turned
    float rotationSpeed;    // Degrees per frame
    Vector2 center;         // Pointer position sampled at the start of the frame
    Color inkColor;         // Every spoke, label, readout line and the hub dot
    Color backgroundColor;  // Clear colour of each frame
};

// The window and one frame (main.cpp, frame.cpp)
constexpr int screenWidth = 1600;
constexpr int screenHeight = 900;
constexpr int targetFrameRate = 60;
constexpr int readoutFontSize = 20;
constexpr int readoutX = 10;
constexpr int readoutAngleY = 10;
constexpr int readoutSpeedY = 30;
constexpr float hubDotRadius = 7.0f;

// What the frame loop keeps between its passes beside the scene: the picture on screen
// and how long it stays. Frames whose picture would equal it are left out, and the loop
// sleeps through them; the ring turns in them all the same
struct FramePacing
{
    double shownAt;      // GetTime() when the frame on screen began
    int unchangedAhead;  // Frames after it known to show the same picture
};

// When the first frame that shows something new is due, on GetTime()'s clock
inline double NewPictureDue(const FramePacing &pacing)
{
    return pacing.shownAt + (double)(pacing.unchangedAhead + 1) / targetFrameRate;
}

// How far ahead the loop looks for a frame that shows something new; past it, it looks
// again when it gets there. A minute's search is about 0.1 ms, and short under emulation
constexpr int lookAheadFrames = 60 * targetFrameRate;

// Returns false when the pass only woke to find no new picture due yet
bool UpdateDrawFrame(SceneState &state, FramePacing &pacing);

// Rotation control (rotation.cpp)
constexpr float rotationSpeedStep = 0.1f;
constexpr float wrapAngle = 360.0f;

SceneState InitialSceneState(void);
void UpdateRotation(SceneState &state, float wheel);
// Whether the next frame, with no input, would draw anything new: only the advance
// can change it, and a speed too small to move the angle in float32 moves nothing
bool NextFrameCanDiffer(const SceneState &state);
// How many of the frames after this one, with no input, show exactly its picture (the
// readout's text, every spoke's and label's pixel position), counted up to limit
int UnchangedFramesAhead(const SceneState &state, const int labelWidths[], int limit);
// How many frames of the timeline went by unshown in a sleep of elapsed seconds from
// the start of the frame on screen, of the unchangedAhead that were known to be copies
int FramesSlept(double elapsed, int unchangedAhead);
const char *BaseAngleText(const SceneState &state);
const char *RotationSpeedText(const SceneState &state);

// Label ring (label_ring.cpp)
constexpr int itemCount = 20;
constexpr float ringRadius = 300.0f;
constexpr int labelFontSize = 40;
constexpr float degreesToRadians = 0.017453292f;

extern const char *const ringItems[itemCount];

// Where one item of the ring goes in this frame, in integer drawing coordinates
struct RingItemPlacement
{
    bool hasSpoke;  // Blank separators get none
    int spokeStartX;
    int spokeStartY;
    int spokeEndX;
    int spokeEndY;
    int labelX;
    int labelY;
};

bool IsBlankItem(const char *text);
float RingItemAngle(const SceneState &state, int index);
RingItemPlacement PlaceRingItem(const SceneState &state, int index, int labelWidth);
void DrawLabelRing(const SceneState &state);

#endif  // HALVERNOOK_H
