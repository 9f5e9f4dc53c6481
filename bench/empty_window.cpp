/*******************************************************************************************
*
*   Halvernook empty window - the baseline for CPU use at 60 fps
*
*   Opens a window of Halvernook's size and presents empty frames at the same target,
*   so the product binary can be run beside it the same way. Takes no arguments.
*
********************************************************************************************/

#include "empty_frame.h"

int main(void)
{
    return RunEmptyWindow();
}
