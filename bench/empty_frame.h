// The floor every figure is measured against: a raylib window that only clears
// and presents, the same size as Halvernook's

#ifndef EMPTY_FRAME_H
#define EMPTY_FRAME_H

// Begin, clear to the program's background colour, end
void DrawEmptyFrame(void);

// The whole empty program: window, 60 fps target, empty frames until closed
int RunEmptyWindow(void);

#endif  // EMPTY_FRAME_H
