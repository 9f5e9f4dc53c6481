// Rotation control: the per-frame step of the ring's angle and speed, and the
// readout text, all without a window

#include "halvernook.h"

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

const char *BaseAngleText(const SceneState &state)
{
    return TextFormat("Base angle: %.2f", (double)state.baseAngle);
}

const char *RotationSpeedText(const SceneState &state)
{
    return TextFormat("Rotation speed: %.2f", (double)state.rotationSpeed);
}
