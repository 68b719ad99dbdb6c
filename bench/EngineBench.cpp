/*
 * Builds one engine per configuration, runs a second of input through it, then times one process
 * call per iteration on chunks taken in turn from a looped guitar line. The floor benchmark times
 * only the SoundTouch instances that same engine owns. Both turn their iteration counts into
 * seconds of audio, which Google Benchmark divides by the measured time. main runs everything
 * through runBenchmarks, then finds each engine run and its floor run by the names Google
 * Benchmark gives them and prints one table row per engine run.
 */
#include "bench/BenchSupport.h"
#include "engine/BassEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

/*  Real-time factor (seconds of audio per CPU second, one thread) of the engine per mode, rate and
    chunk length on a guitar-like line, next to the SoundTouch work alone that the mode cannot avoid:
    the engine's own shifter instances, configured by its prepare, fed the same chunks and drained
    into the same buffer. A summary table with the ratio follows Google Benchmark's report. */

namespace
{
// ChunkSource loops the six seconds of input, and makeEngine spends one second of it before any
// timing starts.
constexpr double inputSeconds = 6.0;
constexpr double warmUpSeconds = 1.0;

const char* const modeNames[] = { "Monitor", "Play", "Studio" };

/** Walks over the input in chunks, wrapping at its end. */
struct ChunkSource
{
    const std::vector<float>& input;
    size_t pos = 0;

    // A chunk that would run past the end restarts at sample 0, so a tail shorter than a chunk is
    // never fed: 264600 samples at 44.1 kHz in chunks of 1024 give 258 chunks, and the last 408
    // samples are skipped.
    const float* next (int chunk)
    {
        if (pos + (size_t) chunk > input.size())
            pos = 0;

        const float* p = input.data() + pos;
        pos += (size_t) chunk;
        return p;
    }
};

std::unique_ptr<BassEngine> makeEngine (int mode, double rate, const std::vector<float>& input, int chunk)
{
    auto engine = std::make_unique<BassEngine>();
    engine->mode = mode;
    engine->prepare (rate, EngineSettings {});

    // Past the initial latency and the first analysis frames, so every stage runs.
    std::vector<float> out ((size_t) chunk);
    ChunkSource source { input };

    // done counts samples, so the engine sees at least one second, which is 188 calls at 48 kHz
    // with 256-sample chunks; the caller's own ChunkSource then starts the timed loop at the
    // beginning of the input again.
    for (double done = 0.0; done < warmUpSeconds * rate; done += chunk)
        engine->process (source.next (chunk), out.data(), chunk);

    return engine;
}

void setAudioCounter (benchmark::State& state, int chunk, double rate)
{
    // Each iteration is one chunk, so the total is iterations * chunk / rate seconds of audio, and
    // kIsRate divides it by the measured time: 1000 chunks of 256 at 48 kHz are 5.33 s of audio,
    // and 0.1 s of time gives 53.3.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * chunk / rate, benchmark::Counter::kIsRate);
}

void engineBench (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto rate = (double) state.range (1);
    const auto chunk = (int) state.range (2);
    const auto input = guitarLine (rate, inputSeconds);
    auto engine = makeEngine (mode, rate, input, chunk);
    std::vector<float> out ((size_t) chunk);
    ChunkSource source { input };

    for (auto _ : state)
    {
        engine->process (source.next (chunk), out.data(), chunk);
        benchmark::DoNotOptimize (out.data());
    }

    setAudioCounter (state, chunk, rate);
}

void drain (soundtouch::SoundTouch& shifter, std::vector<float>& buffer)
{
    // Pulls buffer-sized blocks until the shifter has nothing ready, so the timing covers taking
    // output as well as giving input.
    while (shifter.receiveSamples (buffer.data(), (unsigned int) buffer.size()) != 0)
        benchmark::DoNotOptimize (buffer.data());
}

void soundTouchFloorBench (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto rate = (double) state.range (1);
    const auto chunk = (int) state.range (2);
    const auto input = guitarLine (rate, inputSeconds);
    auto engine = makeEngine (mode, rate, input, chunk);
    ChunkSource source { input };
    auto& received = engine->shifterOutput;

    for (auto _ : state)
    {
        const float* in = source.next (chunk);

        // Studio (mode 2) feeds the same chunk to two shifters and Play only to the play shifter;
        // Monitor is not registered for this benchmark.
        if (mode == 2)
        {
            engine->studioShifter.putSamples (in, (unsigned int) chunk);
            drain (engine->studioShifter, received);
            engine->subShifter.putSamples (in, (unsigned int) chunk);
            drain (engine->subShifter, received);
        }
        else
        {
            engine->playShifter.putSamples (in, (unsigned int) chunk);
            drain (engine->playShifter, received);
        }
    }

    setAudioCounter (state, chunk, rate);
}

void addArguments (benchmark::internal::Benchmark* b, bool withMonitor)
{
    // With Monitor, 3 modes x 3 rates x 3 chunk lengths give 27 runs; without it, 18.
    for (int mode = withMonitor ? 0 : 1; mode <= 2; ++mode)
        for (const int rate : { 44100, 48000, 96000 })
            for (const int chunk : { 64, 256, 1024 })
                b->Args ({ mode, rate, chunk });

    b->ArgNames ({ "mode", "rate", "chunk" })->Unit (benchmark::kMicrosecond)->MinTime (0.5);
}

} // namespace

/** Cost of a prepare on the host's set-up thread, shifter buffer sizing included. */
void prepareBench (benchmark::State& state)
{
    BassEngine engine;

    for (auto _ : state)
        engine.prepare ((double) state.range (0), EngineSettings {});
}

BENCHMARK (prepareBench)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (engineBench)->Apply ([] (benchmark::internal::Benchmark* b)
                                { addArguments (b, true); });
BENCHMARK (soundTouchFloorBench)->Apply ([] (benchmark::internal::Benchmark* b)
                                         { addArguments (b, false); });

int main (int argc, char** argv)
{
    const auto rtf = runBenchmarks (argc, argv);

    if (! rtf.has_value())
        return 1;

    std::printf ("\n%-8s %7s %6s %12s %14s %16s\n", "mode", "rate", "chunk", "engine (x RT)", "SoundTouch (x RT)", "engine / floor");

    for (int mode = 0; mode <= 2; ++mode)
        for (const int rate : { 44100, 48000, 96000 })
            for (const int chunk : { 64, 256, 1024 })
            {
                // Must match the run names that ArgNames and MinTime make Google Benchmark build;
                // an engine run missing under that name, for example one left out by a filter,
                // leaves out its row.
                const auto suffix = "/mode:" + std::to_string (mode) + "/rate:" + std::to_string (rate)
                                    + "/chunk:" + std::to_string (chunk) + "/min_time:0.500";
                const auto e = rtf->find ("engineBench" + suffix);
                const auto f = rtf->find ("soundTouchFloorBench" + suffix);

                if (e == rtf->end())
                    continue;

                // Monitor has no floor run, so its rows show dashes. The ratio is floor factor
                // over engine factor, which equals engine CPU time over floor CPU time: 40x RT for
                // the engine and 120x RT for the floor print 3.00.
                if (f == rtf->end())
                    std::printf ("%-8s %7d %6d %12.1f %14s %16s\n", modeNames[mode], rate, chunk, e->second, "-", "-");
                else
                    std::printf ("%-8s %7d %6d %12.1f %14.1f %16.2f\n", modeNames[mode], rate, chunk, e->second, f->second, f->second / e->second);
            }

    return 0;
}
