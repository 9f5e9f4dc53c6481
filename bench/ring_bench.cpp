// Ring arithmetic: one frame's rotation step and the placement of all twenty
// items, no drawing, against the floor of that work: the twenty cosine and sine
// pairs alone
//
// Accepts Google Benchmark's flags, and --results FILE for the driver.

#include "bench_results.h"
#include "halvernook.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace halvernook_bench
{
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

// Prints as usual and keeps the median of each benchmark for the driver
class MedianKeeper : public benchmark::ConsoleReporter
{
  public:
    Results medians;

    // Colour only for a terminal, as the stock reporter does
    MedianKeeper() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
        {
            if (run.aggregate_name == "median") medians[run.run_name.function_name + "_ns"] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace
}  // namespace halvernook_bench

int main(int argc, char *argv[])
{
    // Our one flag comes out before Google Benchmark sees the rest
    std::string resultsPath;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; i++)
    {
        if ((std::strcmp(argv[i], "--results") == 0) && (i + 1 < argc))
            resultsPath = argv[++i];
        else
            arguments.push_back(argv[i]);
    }
    // Repetitions of the two interleave, so a slow spell of the machine hits both
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = (int)arguments.size();
    arguments.push_back(nullptr);

    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;

    halvernook_bench::MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!resultsPath.empty() && !halvernook_bench::WriteResults(resultsPath, reporter.medians))
    {
        std::fprintf(stderr, "ring_bench: cannot write %s\n", resultsPath.c_str());
        return 1;
    }
    return 0;
}
