/*
 * Each configuration builds a fresh processor, sets its tier parameter to the mode and prepares
 * it. It then sends the same mono guitar line to both channels block by block through the chosen
 * host call, running one second of blocks before timing starts. main keeps JUCE initialised around
 * all runs, then prints one row per mode and block size when both its playing and bypassed runs
 * were found.
 */
#include "bench/BenchSupport.h"
#include "processor/VornelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

/*  Real-time factor (seconds of audio per CPU second, one thread) of the whole processor as a host
    drives it: stereo blocks at 48 kHz through processBlock, and through processBlockBypassed, which
    keeps converting so that the part continues in time when bypass ends. */

namespace
{
constexpr double rate = 48000.0;
constexpr double inputSeconds = 6.0;
constexpr double warmUpSeconds = 1.0;

const char* const modeNames[] = { "Monitor", "Play", "Studio" };
const int blockSizes[] = { 64, 512 };

void processorBench (benchmark::State& state)
{
    const auto mode = (int) state.range (0);
    const auto block = (int) state.range (1);
    const bool bypassed = state.range (2) != 0;
    const auto input = guitarLine (rate, inputSeconds);

    VornelAudioProcessor processor;
    auto* tier = processor.apvts.getParameter ("tier");
    // The mode is the tier's plain value; convertTo0to1 maps 0, 1 or 2 to the normalised form
    // setValueNotifyingHost takes.
    tier->setValueNotifyingHost (tier->convertTo0to1 ((float) mode));
    // Sets what the processor reports as its rate and block size before prepareToPlay, as a host
    // would.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t position = 0;

    const auto next = [&]
    {
        // The buffer is refilled before every call because processing writes into it in place. At
        // 512-sample blocks the 288000 samples give 562 blocks, and the last 256 are skipped when
        // the position wraps.
        if (position + (size_t) block > input.size())
            position = 0;

        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input.data() + position, block);

        position += (size_t) block;

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    };

    // Past the latency and the first analysis frames, so every stage runs.
    for (double done = 0.0; done < warmUpSeconds * rate; done += block)
        next();

    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Counts samples per channel, so the second channel does not double the seconds of audio.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (processorBench)->Apply ([] (benchmark::internal::Benchmark* b)
                                   {
                                       // 3 modes x 2 block sizes x bypass off and on: 12 runs.
                                       for (int mode = 0; mode <= 2; ++mode)
                                           for (const int block : blockSizes)
                                               for (const int bypassed : { 0, 1 })
                                                   b->Args ({ mode, block, bypassed });

                                       b->ArgNames ({ "mode", "block", "bypassed" })->Unit (benchmark::kMicrosecond)->MinTime (0.5); });

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto rtf = runBenchmarks (argc, argv);

    if (! rtf.has_value())
        return 1;

    std::printf ("\n%-8s %6s %16s %16s\n", "mode", "block", "playing (x RT)", "bypassed (x RT)");

    for (int mode = 0; mode <= 2; ++mode)
        for (const int block : blockSizes)
        {
            const auto name = [&] (int bypassed)
            {
                return "processorBench/mode:" + std::to_string (mode) + "/block:" + std::to_string (block)
                       + "/bypassed:" + std::to_string (bypassed) + "/min_time:0.500";
            };
            const auto playing = rtf->find (name (0));
            const auto bypassed = rtf->find (name (1));

            // A row needs both runs, so a filter that keeps only one of them drops the row.
            if (playing != rtf->end() && bypassed != rtf->end())
                std::printf ("%-8s %6d %16.1f %16.1f\n", modeNames[mode], block, playing->second, bypassed->second);
        }

    return 0;
}
