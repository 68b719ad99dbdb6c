#pragma once

// What both benchmark programs share: the input signal and the summary reporter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** A plucked-string line over eight notes, half a second each: what a guitar DI gives. */
inline std::vector<float> guitarLine (double sampleRate, double seconds)
{
    static const double notes[] = { 82.41, 110.0, 146.83, 196.0, 123.47, 164.81, 98.0, 130.81 };
    std::vector<float> out ((size_t) (sampleRate * seconds), 0.0f);
    const auto noteLength = (size_t) (sampleRate * 0.5);
    uint32_t noise = 12345u;

    for (size_t start = 0, i = 0; start < out.size(); start += noteLength, ++i)
    {
        const auto period = (size_t) std::lround (sampleRate / notes[i % 8]);
        std::vector<double> loop (period);

        for (auto& v : loop)
        {
            noise = noise * 1664525u + 1013904223u;
            v = 0.4 * ((double) noise / 2147483648.0 - 1.0);
        }

        for (size_t j = 0, pos = 0; j < noteLength && start + j < out.size(); ++j)
        {
            const auto next = (pos + 1) % period;
            const double y = loop[pos];
            loop[pos] = 0.996 * 0.5 * (loop[pos] + loop[next]);
            out[start + j] = (float) y;
            pos = next;
        }
    }

    return out;
}

/** Keeps every run's real-time factor for the summary. */
class CollectingReporter final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rtf;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto it = run.counters.find ("rtf");

            if (it != run.counters.end())
                rtf[run.benchmark_name()] = it->second.value;
        }

        ConsoleReporter::ReportRuns (runs);
    }
};

/** Runs the registered benchmarks and returns each run's real-time factor by benchmark name, or
    nothing when the command line holds arguments that Google Benchmark does not know. */
inline std::optional<std::map<std::string, double>> runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return std::nullopt;

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return reporter.rtf;
}
