#include "engine/BassEngine.h"
#include "tests/engine/EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace enginetest;

namespace
{
constexpr int monitor = 0;
constexpr int play = 1;
constexpr int studio = 2;

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * (double) x[i];

    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (EngineMix, MixZeroSettlesOnTheGatedDelayedDrySignal)
{
    const auto input = guitarLine (48000.0, 1.5);

    for (const int mode : { monitor, play, studio })
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, mode);
        engine.mix = 0.0;
        engine.gate = 0.2;
        const auto out = run (engine, input, 256);
        const int latency = mode == studio ? engine.latencyStudio : mode == play ? engine.latencyPlay
                                                                                 : 0;

        // The dry ring still holds the last 65536 gated samples; output i carries gated input i - latency.
        const auto last = (int64_t) input.size() - 1;
        int mismatches = 0;

        for (int64_t i = last - 20000; i <= last; ++i)
        {
            const double dry = engine.dryRing[(size_t) ((i - latency) & 65535)];

            if (std::abs ((double) out[(size_t) i] - dry) > 1e-6 * (1.0 + std::abs (dry)))
                ++mismatches;
        }

        EXPECT_EQ (mismatches, 0) << "mode " << mode;
        EXPECT_LT (engine.mixSmoothed, 1e-12);
    }
}

TEST (EngineMix, OnsetLandsInTheTransientPart)
{
    std::vector<float> input (4800, 0.0f);
    const auto note = pluckedString (48000.0, 110.0, 0.05, 0.8);
    std::copy (note.begin(), note.end(), input.begin() + 2400);

    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    std::vector<float> out (input.size());
    engine.process (input.data(), out.data(), 2400 + 288); // 6 ms into the note

    EXPECT_GT (engine.transientAmount, 0.95);

    double transientEnergy = 0.0, bodyEnergy = 0.0;

    for (int i = 2400 + 72; i < 2400 + 288; ++i)
    {
        transientEnergy += engine.transientRing[(size_t) i] * engine.transientRing[(size_t) i];
        bodyEnergy += engine.bodyRing[(size_t) i] * engine.bodyRing[(size_t) i];
    }

    EXPECT_GT (transientEnergy, 4.0 * bodyEnergy);
}

TEST (EngineStudio, SubLayerActsOnlyAboveItsFloor)
{
    const auto input = guitarLine (48000.0, 1.5);

    const auto render = [&] (double sub)
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, studio);
        engine.sub = sub;
        return run (engine, input, 256);
    };

    const auto off = render (0.0);
    EXPECT_EQ (render (0.001), off);

    const auto on = render (1.0);
    EXPECT_NE (on, off);
    EXPECT_GT (rmsOf (on, on.size() / 2, on.size()), rmsOf (off, off.size() / 2, off.size()));
}

TEST (EngineStudio, SustainReferenceMovesOnlyOnBlockPositions)
{
    BassEngine engine;
    prepareEngine (engine, 48000.0, studio);
    const auto input = guitarLine (48000.0, 1.0);
    float out = 0.0f;
    int changes = 0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        const double before = engine.sustainReference;
        engine.process (&input[i], &out, 1);

        if (engine.sustainReference != before)
        {
            ++changes;
            const auto pos = engine.outputCount - 1 - engine.latencyStudio;
            EXPECT_EQ (pos % 1024, 0) << "changed at position " << pos;

            // At least 100 history entries (48 Studio samples each) precede the first reference.
            EXPECT_GE (pos + 1, 100 * 48);
        }
    }

    EXPECT_GT (changes, 10);
    EXPECT_GT (engine.sustainReference, 1e-6);
}

TEST (EngineStudio, SustainBoostLiftsTheDecayingTail)
{
    // One long decaying note after a few loud ones gives the history its reference.
    auto input = guitarLine (48000.0, 2.0);
    const auto tail = pluckedString (48000.0, 110.0, 3.0, 0.5, 99);
    input.insert (input.end(), tail.begin(), tail.end());

    const auto render = [&] (double boost, double& gain)
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, studio);
        engine.sustainBoost = boost;
        const auto out = run (engine, input, 512);
        gain = engine.sustainGain;
        return out;
    };

    double plainGain = 0.0, boostedGain = 0.0;
    const auto plain = render (0.0, plainGain);
    const auto boosted = render (1.0, boostedGain);

    EXPECT_NEAR (plainGain, 1.0, 1e-9);
    EXPECT_GT (boostedGain, 1.2);
    EXPECT_LE (boostedGain, 2.0);

    const auto from = input.size() - 48000;
    EXPECT_GT (rmsOf (boosted, from, input.size()), 1.2 * rmsOf (plain, from, input.size()));
}

TEST (EngineStudio, FirstStudioSamplesFadeIn)
{
    BassEngine engine;
    prepareEngine (engine, 48000.0, studio);
    const auto out = run (engine, guitarLine (48000.0, 0.5), 256);
    const auto start = (size_t) engine.latencyStudio;

    // studioFadeGain rises with 5 ms, sustainGain with 50 ms, so the first millisecond stays small
    // next to what follows 100 ms later.
    EXPECT_LT (rmsOf (out, start, start + 48), 0.05 * rmsOf (out, start + 4800, start + 9600));
}
