// Results of one benchmark child, handed to the driver as "name value" lines in
// a file, so raylib's log on standard output never mixes with them

#ifndef BENCH_RESULTS_H
#define BENCH_RESULTS_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace halvernook_bench
{

using Results = std::map<std::string, double>;

inline bool WriteResults(const std::string &path, const Results &results)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    for (const auto &[name, value] : results) std::fprintf(file, "%s %.9g\n", name.c_str(), value);
    return std::fclose(file) == 0;
}

inline Results ReadResults(const std::string &path)
{
    Results results;
    std::ifstream in(path);
    std::string name;
    double value = 0.0;
    while (in >> name >> value) results[name] = value;
    return results;
}

// Percentile at the nearest index to (n - 1) * p / 100; sorts the samples in place
inline double Percentile(std::vector<double> &samples, double p)
{
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    size_t rank = (size_t)((p / 100.0) * (double)(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

}  // namespace halvernook_bench

#endif  // BENCH_RESULTS_H
