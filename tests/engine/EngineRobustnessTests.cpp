#include "engine/BassEngine.h"
#include "tests/engine/EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace enginetest;

namespace
{
constexpr int monitor = 0;
constexpr int play = 1;
constexpr int studio = 2;

constexpr float aNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float anInf = std::numeric_limits<float>::infinity();

int latencyOf (const BassEngine& e, int mode)
{
    return mode == studio ? e.latencyStudio : mode == play ? e.latencyPlay
                                                           : 0;
}

/** Level of each 50 ms window from `from` on, in dB. */
std::vector<double> windowLevels (const std::vector<float>& x, size_t from, double rate)
{
    const auto window = (size_t) (0.05 * rate);
    std::vector<double> levels;

    for (size_t w = from; w + window <= x.size(); w += window)
        levels.push_back (20.0 * std::log10 (rms (x.data() + w, window) + 1e-12));

    return levels;
}

struct BadStretch
{
    const char* name;
    std::vector<float> samples;
};

std::vector<BadStretch> badStretches()
{
    std::vector<float> burst (256);

    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = (i & 1) != 0 ? 1e30f : -1e30f;

    return { { "one NaN", { aNaN } },
             { "one +Inf", { anInf } },
             { "one -Inf", { -anInf } },
             { "a block of NaN", std::vector<float> (256, aNaN) },
             { "a burst of +-1e30", burst },
             { "the largest floats", { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() } } };
}
} // namespace

//==============================================================================
/** Bad samples in the middle of a guitar line: the output must be finite from the end of the bad
    samples' own block on, and come back to what a clean run gives. Monitor and Studio come back
    to the clean waveform; Play comes back to its level, while SoundTouch's splice points may
    settle one period off after a gap, so its waveform is compared by level. */
TEST (EngineBadInput, OutputRecoversAfterNonFiniteAndHugeSamples)
{
    const double rate = 48000.0;
    const int chunk = 256;
    const auto clean = guitarLine (rate, 4.0);
    const size_t badAt = 48000 + 100;
    const size_t badBlockEnd = (badAt + 256 + chunk - 1) / chunk * chunk + chunk;

    for (const double gate : { 0.0, 0.5 })
    {
        for (const int mode : { monitor, play, studio })
        {
            BassEngine reference;
            prepareEngine (reference, rate, mode);
            reference.gate = gate;
            const auto expected = run (reference, clean, chunk);
            const auto settled = badAt + (size_t) latencyOf (reference, mode) + (size_t) rate;

            for (const auto& bad : badStretches())
            {
                SCOPED_TRACE (testing::Message() << bad.name << ", mode " << mode << ", gate " << gate);
                auto input = clean;
                std::copy (bad.samples.begin(), bad.samples.end(), input.begin() + (long) badAt);

                BassEngine engine;
                prepareEngine (engine, rate, mode);
                engine.gate = gate;
                const auto out = run (engine, input, chunk);

                ASSERT_TRUE (std::all_of (out.begin() + (long) badBlockEnd, out.end(), [] (float v)
                                          { return std::isfinite (v) && std::abs (v) < 4.0f; }));

                // Not stuck at silence: the gate opens again.
                EXPECT_GT (rms (out.data() + settled, out.size() - settled), 0.01);

                if (mode == play)
                {
                    const auto a = windowLevels (expected, settled, rate);
                    const auto b = windowLevels (out, settled, rate);

                    for (size_t w = 0; w < a.size(); ++w)
                        ASSERT_NEAR (b[w], a[w], 1.5) << "window " << w;
                }
                else
                {
                    for (size_t i = settled; i < out.size(); ++i)
                        ASSERT_NEAR (out[i], expected[i], 1e-4) << "sample " << i;
                }
            }
        }
    }
}

/** Whatever ran before, non-finite samples among it, a new prepare leaves an engine that answers
    every input exactly as a fresh one does. */
TEST (EngineBadInput, PrepareAfterBadInputEqualsAFreshEngine)
{
    const double rate = 48000.0;
    auto poisoned = guitarLine (rate, 1.0);
    poisoned[20000] = aNaN;
    poisoned[30000] = anInf;
    std::fill (poisoned.begin() + 35000, poisoned.begin() + 35300, 1e30f);
    const auto after = guitarLine (rate, 1.5);

    // The parameter members are the processor's to write before every block, not prepare's.
    const auto setParameters = [rate] (BassEngine& e)
    {
        e.gate = 0.5;
        e.sub = 0.7;
        e.voiceStage.setVoice (2, rate);
        e.voiceStage.drive = 0.6;
    };

    for (const int mode : { monitor, play, studio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto used = std::make_unique<BassEngine>();
        prepareEngine (*used, rate, mode);
        setParameters (*used);
        run (*used, poisoned, 128);

        used->prepare (rate, EngineSettings {});
        setParameters (*used);

        auto fresh = std::make_unique<BassEngine>();
        prepareEngine (*fresh, rate, mode);
        setParameters (*fresh);

        EXPECT_EQ (run (*used, after, 256), run (*fresh, after, 256));
    }
}

//==============================================================================
/** Rates a host may offer beyond the usual ones. SoundTouch itself stops at 192 kHz and the
    designs break down where a corner reaches half the rate: neither may throw or turn the
    output non-finite, Play and Studio still shift an octave down, and the converted note starts
    as far after the reported latency as it does at 48 kHz. */
TEST (EngineRates, ExtremeRatesConvertAndReportTheirLatency)
{
    const double hz = 196.0;
    const auto onsetAfterLatency = [hz] (double rate, int mode, double& pitch)
    {
        BassEngine engine;
        EXPECT_NO_THROW (prepareEngine (engine, rate, mode));
        engine.sub = 0.5;

        std::vector<float> input ((size_t) (0.9 * rate), 0.0f);
        const auto note = pluckedString (rate, hz, 0.6);
        const auto at = (size_t) (0.1 * rate);
        std::copy (note.begin(), note.end(), input.begin() + (long) at);

        const auto out = run (engine, input, 512);
        EXPECT_TRUE (allFinite (out));

        const auto latency = (size_t) latencyOf (engine, mode);
        pitch = periodicPitch (out.data() + at + latency + (size_t) (0.15 * rate), (size_t) (0.1 * rate), rate, 60.0, 300.0);

        float peak = 0.0f;
        for (float v : out)
            peak = std::max (peak, std::abs (v));

        const auto onset = (size_t) (std::find_if (out.begin(), out.end(), [peak] (float v)
                                                   { return std::abs (v) > 0.01f * peak; })
                                     - out.begin());
        return 1000.0 * ((double) onset - (double) (at + latency)) / rate;
    };

    for (const int mode : { play, studio })
    {
        double pitch = 0.0;
        const double atBaseRate = onsetAfterLatency (48000.0, mode, pitch);

        for (const double rate : { 352800.0, 384000.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, mode " << mode);
            const double onsetMs = onsetAfterLatency (rate, mode, pitch);
            EXPECT_NEAR (pitch, hz / 2.0, hz / 2.0 * 0.02);
            EXPECT_GE (onsetMs, 0.0);
            EXPECT_NEAR (onsetMs, atBaseRate, 1.0);
        }
    }

    for (const double rate : { 100.0, 8000.0, 352800.0, 384000.0 })
    {
        for (const int mode : { monitor, play, studio })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, mode " << mode);
            BassEngine engine;
            prepareEngine (engine, rate, mode);
            engine.sub = 1.0;
            engine.gate = 0.3;
            engine.sustain = engine.sustainBoost = 1.0;
            engine.voiceStage.setVoice (2, rate);
            engine.voiceStage.drive = 0.5;
            const auto noise = whiteNoise ((int) std::max (2.0 * rate, 40000.0), 9, 0.5);
            const auto out = run (engine, std::vector<float> (noise.begin(), noise.end()), 512);
            EXPECT_TRUE (allFinite (out));
            EXPECT_GT (rms (out.data() + out.size() / 2, out.size() / 2), 1e-4);
        }
    }
}

//==============================================================================
/** After a switch into Play or Studio nothing converted before the switch may be heard again:
    with silence from the switch on, the output stays silent, through a detour via Monitor or
    directly from the other converting mode, with the dry side of the mix in use or not. */
TEST (EngineModeSwitch, NothingConvertedBeforeASwitchIsHeardAgain)
{
    struct Case
    {
        int from, via, to;
        double mix;
    };

    const double rate = 48000.0;
    const auto played = guitarLine (rate, 1.5);
    const std::vector<float> silence ((size_t) rate, 0.0f);
    const std::vector<float> shortSilence (256, 0.0f);

    for (const auto c : { Case { studio, monitor, studio, 1.0 }, Case { play, monitor, play, 1.0 }, Case { studio, monitor, studio, 0.5 }, Case { play, monitor, play, 0.5 }, Case { studio, monitor, play, 1.0 }, Case { studio, -1, play, 1.0 }, Case { play, -1, studio, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.via << " -> " << c.to << ", mix " << c.mix);
        BassEngine engine;
        prepareEngine (engine, rate, c.from);
        engine.mix = c.mix;
        engine.sub = 0.8;
        ASSERT_GT (rms (run (engine, played, 256).data() + played.size() / 2, played.size() / 2), 0.01);

        if (c.via >= 0)
        {
            engine.mode = c.via;
            run (engine, shortSilence, 256);
        }

        engine.mode = c.to;
        const auto out = run (engine, silence, 256);
        const auto loudest = std::abs (*std::max_element (out.begin(), out.end(), [] (float a, float b)
                                                          { return std::abs (a) < std::abs (b); }));
        EXPECT_LT (loudest, 1e-5f); // -100 dBFS
    }
}
