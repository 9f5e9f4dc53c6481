// Stock raylib cannot end a wait for events at a time: a deadline draws every frame instead,
// as every raylib program does. The stock peers are measured turning, where each frame shows
// a new angle in the readout and the program asks for every frame anyway; at rest (no
// deadline) they wait for input, as the program does
#include "stock_raylib.h"

void SetEventWaitingDeadline(double time)
{
    if (time > 0.0) DisableEventWaiting();
}
