#include "processor/VornelAudioProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace processortest;

namespace
{
constexpr float aNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float anInf = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

const char* const parameterIds[] = { "tier", "sub", "tight", "gate", "mass", "density", "sustain", "pluck", "voice", "tone", "drive", "grit", "mix", "output" };

bool finiteAndBelow (const std::vector<float>& x, size_t from, float bound)
{
    return std::all_of (x.begin() + (long) from, x.end(), [bound] (float v)
                        { return std::isfinite (v) && std::abs (v) < bound; });
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** Runs a block at a time and checks the three meter values after every block. */
std::vector<float> runWatchingMeters (VornelAudioProcessor& p, const std::vector<float>& input, int blockSize)
{
    std::vector<float> out;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = std::min (input.size() - start, (size_t) blockSize);
        const std::vector<float> block (input.begin() + (long) start, input.begin() + (long) (start + n));
        const auto y = run (p, { block, block }, blockSize)[0];
        out.insert (out.end(), y.begin(), y.end());

        const float level = p.outputLevelDb.load();
        const float integrity = p.attackIntegrity.load();
        EXPECT_TRUE (std::isfinite (level) && level >= -100.0f && level < 200.0f) << "block at " << start << ": " << level;
        EXPECT_TRUE (integrity >= 0.0f && integrity <= 1.2f) << "block at " << start << ": " << integrity;
    }

    return out;
}
} // namespace

//==============================================================================
/** Bad samples from upstream, on both input channels: the output and every meter stay finite,
    the gate opens again, and the attack meter keeps measuring instead of sticking. */
TEST (ProcessorBadInput, OutputAndMetersStayFiniteAndRecover)
{
    struct Bad
    {
        const char* name;
        std::vector<float> samples;
    };

    const Bad bads[] = { { "one NaN", { aNaN } },
                         { "one +Inf", { anInf } },
                         { "a block of NaN", std::vector<float> (512, aNaN) },
                         { "a burst of 1e30", std::vector<float> (300, 1e30f) },
                         { "the largest floats", { largest, -largest, largest } } };

    const int blockSize = 512;
    const auto clean = pluckSignal (4 * 48000);
    const size_t badAt = 30000;

    const auto setUp = [] (VornelAudioProcessor& p, int mode)
    {
        prepare (p, 2, 2, blockSize, mode);
        setReal (p, "gate", 0.5f);
        setReal (p, "output", 12.0f);
    };

    for (const int mode : { modeMonitor, modePlay, modeStudio })
    {
        // What the attack meter reads after the clean line and more notes.
        const auto moreNotes = pluckSignal (4 * 48000);
        VornelAudioProcessor reference;
        setUp (reference, mode);
        run (reference, { clean, clean }, blockSize);
        run (reference, { moreNotes, moreNotes }, blockSize);
        const float referenceIntegrity = reference.attackIntegrity.load();

        for (const auto& bad : bads)
        {
            SCOPED_TRACE (testing::Message() << bad.name << ", mode " << mode);
            VornelAudioProcessor p;
            setUp (p, mode);

            auto input = clean;
            std::copy (bad.samples.begin(), bad.samples.end(), input.begin() + (long) badAt);
            const auto out = runWatchingMeters (p, input, blockSize);

            const auto afterBadBlocks = (badAt + bad.samples.size()) / blockSize * blockSize + blockSize;
            EXPECT_TRUE (finiteAndBelow (out, afterBadBlocks, 8.0f));

            const auto settled = (size_t) (badAt + (size_t) p.getLatencySamples() + 48000);
            EXPECT_GT (rmsOf (out, settled, out.size()), 0.01);

            // Still measuring: after more notes the attack meter reads what it reads without the fault.
            run (p, { moreNotes, moreNotes }, blockSize);
            EXPECT_NEAR (p.attackIntegrity.load(), referenceIntegrity, 0.05f);
        }
    }
}

/** After non-finite input, a new prepareToPlay leaves an instance that answers exactly as a
    fresh one does, output and meters alike. */
TEST (ProcessorBadInput, PrepareAfterNonFiniteInputEqualsAFreshInstance)
{
    auto poisoned = pluckSignal (48000);
    poisoned[5000] = aNaN;
    poisoned[9000] = anInf;
    std::fill (poisoned.begin() + 20000, poisoned.begin() + 20600, aNaN);
    const auto after = pluckSignal (2 * 48000);

    for (const int mode : { modeMonitor, modePlay, modeStudio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        const auto setUp = [mode] (VornelAudioProcessor& p)
        {
            prepare (p, 2, 2, 256, mode);
            setReal (p, "gate", 0.4f);
            setReal (p, "voice", 1.0f);
            setReal (p, "drive", 0.5f);
            setReal (p, "sub", 0.6f);
            setReal (p, "tone", 0.8f);
        };

        VornelAudioProcessor used;
        setUp (used);
        run (used, { poisoned, poisoned }, 256);
        used.prepareToPlay (rate, 256);

        VornelAudioProcessor fresh;
        setUp (fresh);

        EXPECT_EQ (run (used, { after, after }, 256), run (fresh, { after, after }, 256));
        EXPECT_EQ (used.outputLevelDb.load(), fresh.outputLevelDb.load());
        EXPECT_EQ (used.attackIntegrity.load(), fresh.attackIntegrity.load());
    }
}

//==============================================================================
/** Rates a host may try: the supported ones prepare without an exception, convert with finite
    output and report the latency the engine derived; the rest leave the instance silent with no
    latency, and a later usable rate brings it back. */
TEST (ProcessorRates, ExtremeRatesPrepareAndProcessOrStaySilent)
{
    for (const double sampleRate : { 8000.0, 352800.0, 384000.0 })
    {
        for (const int mode : { modeMonitor, modePlay, modeStudio })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, mode " << mode);
            VornelAudioProcessor p;
            EXPECT_NO_THROW (prepare (p, 2, 2, 1024, mode, sampleRate));

            const int expected = mode == modeStudio ? p.engine.latencyStudio : mode == modePlay ? p.engine.latencyPlay
                                                                                                : 0;
            EXPECT_EQ (p.getLatencySamples(), expected);
            EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), expected / sampleRate);
            EXPECT_NEAR (p.engine.sampleRate, sampleRate, 0.0);

            const auto input = pluckSignal ((int) (sampleRate * 0.4) + expected);
            const auto out = run (p, { input, input }, 1024)[0];
            EXPECT_TRUE (finiteAndBelow (out, 0, 4.0f));
            EXPECT_GT (rmsOf (out, out.size() / 2, out.size()), 1e-3);
        }
    }

    for (const double sampleRate : { 0.0, -48000.0, 768000.0, (double) aNaN, (double) anInf })
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz");
        VornelAudioProcessor p;
        EXPECT_NO_THROW (prepare (p, 2, 2, 512, modeStudio, sampleRate));
        EXPECT_EQ (p.getLatencySamples(), 0);
        EXPECT_EQ (p.getTailLengthSeconds(), 0.0);

        const auto input = pluckSignal (4096);
        const auto out = run (p, { input, input }, 512)[0];
        EXPECT_EQ (peakOf (out), 0.0f);

        prepare (p, 2, 2, 512, modeStudio, 48000.0);
        EXPECT_EQ (p.getLatencySamples(), p.engine.latencyStudio);
        EXPECT_GT (rmsOf (run (p, { pluckSignal (48000) }, 512)[0], 24000, 48000), 1e-3);
    }
}

//==============================================================================
/** Values no parameter may hold, through the host's path (a normalised value, which JUCE passes
    on as it comes) and stored raw into the value the audio thread reads, each parameter in turn:
    what reaches the engine is finite and inside the parameter's range, the output stays finite,
    and once good values are back the sound is what it would have been. */
TEST (ProcessorParameters, NonFiniteAndOutOfRangeValuesNeitherReachTheEngineNorStick)
{
    const float badValues[] = { aNaN, anInf, -anInf, 1.0e9f, -1.0e9f };
    const int blockSize = 512;
    const size_t badLength = 8 * blockSize;
    const size_t cycles = std::size (parameterIds) * 2 * std::size (badValues);
    const size_t settle = 2 * 48000;
    const auto input = pluckSignal ((int) (cycles * 2 * badLength + settle));

    for (const int mode : { modeMonitor, modePlay, modeStudio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        VornelAudioProcessor reference;
        prepare (reference, 1, 1, blockSize, mode);
        const auto expected = run (reference, { input }, blockSize)[0];

        VornelAudioProcessor p;
        prepare (p, 1, 1, blockSize, mode);
        std::vector<float> out;

        const auto runNext = [&] (size_t length)
        {
            const auto from = input.begin() + (long) out.size();
            const auto y = run (p, { std::vector<float> (from, from + (long) length) }, blockSize)[0];
            out.insert (out.end(), y.begin(), y.end());
            return y;
        };

        for (const char* id : parameterIds)
        {
            for (const bool raw : { false, true })
            {
                for (const float bad : badValues)
                {
                    SCOPED_TRACE (testing::Message() << id << " = " << bad << (raw ? " raw" : " from the host"));
                    auto* parameter = p.apvts.getParameter (id);
                    const float good = p.apvts.getRawParameterValue (id)->load();

                    if (raw)
                        p.apvts.getRawParameterValue (id)->store (bad);
                    else
                        parameter->setValue (bad);

                    ASSERT_TRUE (finiteAndBelow (runNext (badLength), 0, 16.0f));

                    const auto& e = p.engine;
                    ASSERT_TRUE (e.mode >= 0 && e.mode <= 2);
                    ASSERT_TRUE (e.voiceStage.voice >= 0 && e.voiceStage.voice <= 2);
                    ASSERT_TRUE (e.density >= 0.0 && e.density <= 1.5);
                    ASSERT_TRUE (e.lastMass >= -3.0 && e.lastMass <= 8.0);
                    ASSERT_TRUE (e.lastTone >= 0.0 && e.lastTone <= 1.0);

                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (good));
                    ASSERT_EQ (p.apvts.getRawParameterValue (id)->load(), good);
                    ASSERT_TRUE (finiteAndBelow (runNext (badLength), 0, 16.0f));
                }
            }
        }

        runNext (settle);

        // A second after the last fault, each half second (one note) sounds as loud as without any.
        // Nothing shorter is compared: after a mode change SoundTouch may place a note's attack a
        // few milliseconds off, which moves energy across short windows.
        const size_t window = 24000;
        for (size_t w = out.size() - 2 * window; w < out.size(); w += window)
        {
            const double level = 20.0 * std::log10 (rmsOf (out, w, w + window) + 1e-9);
            const double expectedLevel = 20.0 * std::log10 (rmsOf (expected, w, w + window) + 1e-9);
            EXPECT_NEAR (level, expectedLevel, 1.0) << "window at " << w;
        }
    }
}

/** Voice changed in every block of one sample, in turn or at random, for a few seconds: the output
    stays finite and within a few times the level the same input gives with one steady voice. Tone
    and mass moved every sample between their ends, and the mode cycled every sample, stay bounded
    too. */
TEST (ProcessorParameters, ParametersMovedEverySampleKeepTheOutputBounded)
{
    const auto input = pluckSignal (2 * 48000);
    float steadyInAnyMode = 0.0f;

    for (const int mode : { modeMonitor, modePlay, modeStudio })
    {
        float steady = 0.0f;
        for (const float voice : { 0.0f, 1.0f, 2.0f })
        {
            VornelAudioProcessor p;
            prepare (p, 1, 1, 1, mode);
            setReal (p, "voice", voice);
            steady = std::max (steady, peakOf (run (p, { input }, 512)[0]));
        }

        steadyInAnyMode = std::max (steadyInAnyMode, steady);

        for (const int pattern : { 0, 1, 2, 3 })
        {
            // The mode cycles through all three whichever it starts in: once is enough.
            if (pattern == 3 && mode != modeStudio)
                continue;

            SCOPED_TRACE (testing::Message() << "mode " << mode << ", pattern " << pattern);
            VornelAudioProcessor p;
            prepare (p, 1, 1, 1, mode);
            std::mt19937 random (7);
            juce::AudioBuffer<float> buffer (1, 1);
            juce::MidiBuffer midi;
            std::vector<float> out (input.size());

            for (size_t i = 0; i < input.size(); ++i)
            {
                if (pattern == 0)
                {
                    setReal (p, "voice", (float) (i % 3));
                }
                else if (pattern == 1)
                {
                    setReal (p, "voice", (float) (random() % 3));
                }
                else if (pattern == 2)
                {
                    setReal (p, "tone", (i & 1) != 0 ? 0.0f : 1.0f);
                    setReal (p, "mass", (i & 1) != 0 ? -3.0f : 8.0f);
                }
                else
                {
                    setReal (p, "tier", (float) (i % 3));
                }

                buffer.setSample (0, 0, input[i]);
                p.processBlock (buffer, midi);
                out[i] = buffer.getSample (0, 0);
            }

            const float bound = 3.0f * (pattern == 3 ? steadyInAnyMode : steady);
            EXPECT_TRUE (finiteAndBelow (out, 0, bound)) << "peak " << peakOf (out) << ", bound " << bound;
        }
    }
}

/** An ordinary voice change takes effect in the next block; one that follows it within 20 ms waits
    until they have passed, whatever the block size. */
TEST (ProcessorParameters, VoiceChangesAreSpacedByTwentyMilliseconds)
{
    for (const int blockSize : { 1, 64, 2048 })
    {
        SCOPED_TRACE (testing::Message() << "block size " << blockSize);
        VornelAudioProcessor p;
        prepare (p, 1, 1, blockSize, modePlay);
        const std::vector<float> block ((size_t) blockSize, 0.1f);

        setReal (p, "voice", 1.0f);
        run (p, { block }, blockSize);
        EXPECT_EQ (p.engine.voiceStage.voice, 1);

        setReal (p, "voice", 2.0f);
        int waited = blockSize;
        run (p, { block }, blockSize);

        while (p.engine.voiceStage.voice != 2)
        {
            run (p, { block }, blockSize);
            waited += blockSize;
            ASSERT_LT (waited, 5000);
        }

        const int dwell = 960; // 20 ms at 48 kHz
        EXPECT_GE (waited, dwell);
        EXPECT_LE (waited, dwell + blockSize);
    }
}
