// Ring arithmetic: one frame's rotation step and the placement of all twenty
// items, no drawing, against the floor of that work: the twenty cosine and sine
// pairs alone
//
// Google Benchmark's own main and flags; bench/run asks for interleaved
// repetitions, so a slow spell of the machine falls on both

#include "halvernook.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{

// Measuring needs a window, and the arithmetic costs the same for any width
int StandInWidth(int index)
{
    return 22 * (int)std::strlen(ringItems[index]);
}

void RingArithmetic(benchmark::State &benchState)
{
    SceneState state = InitialSceneState();
    state.center = CLITERAL(Vector2){ 800.0f, 450.0f };
    // Turning, so every frame's angles are new
    state.rotationSpeed = 0.1f;
    int widths[itemCount];
    for (int i = 0; i < itemCount; i++) widths[i] = StandInWidth(i);

    for (auto _ : benchState)
    {
        UpdateRotation(state, 0.0f);
        for (int i = 0; i < itemCount; i++)
        {
            RingItemPlacement placement = PlaceRingItem(state, i, widths[i]);
            benchmark::DoNotOptimize(placement);
        }
    }
}

void SinCosFloor(benchmark::State &benchState)
{
    float baseAngle = 0.0f;
    for (auto _ : benchState)
    {
        baseAngle = baseAngle + 0.1f;
        if (baseAngle > 360.0f) baseAngle = 0.0f;
        for (int i = 0; i < itemCount; i++)
        {
            float angle = (float)i * 18.0f + baseAngle;
            float x = cosf(angle * degreesToRadians);
            float y = sinf(angle * degreesToRadians);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
}

BENCHMARK(RingArithmetic)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(SinCosFloor)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
