/*
 * Checks BassEngine's dry/wet mix, its transient and body split, the Studio sub layer, the Studio
 * sustain reference and boost, the Studio fade-in, and the position from which per-block analysis
 * values reach the synthesis stages. Most tests render a guitar line through prepareEngine and
 * run, then compare whole outputs or read public engine state such as dryRing, transientRing,
 * sustainReference or sustainGain. Others write that state directly and call synthStudio or
 * synthPlay for single positions, so one step can be checked on its own.
 */
#include "engine/BassEngine.h"
#include "tests/engine/EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace enginetest;

namespace
{
// Mode numbers as passed to prepareEngine and written to BassEngine::mode.
constexpr int monitor = 0;
constexpr int play = 1;
constexpr int studio = 2;

// Root mean square over the half-open range from to to, summed in double; to must exceed from.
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
        // Monitor adds no latency, so its output lines up with the input sample for sample.
        const int latency = mode == studio ? engine.latencyStudio : mode == play ? engine.latencyPlay
                                                                                 : 0;

        // The dry ring still holds the last 65536 gated samples; output i carries gated input i - latency.
        const auto last = (int64_t) input.size() - 1;
        int mismatches = 0;

        // Only the last 20000 samples are checked, long after the mix has settled. Masking with
        // 65535 maps a position to its ring slot: position 70000 lands in slot 4464.
        for (int64_t i = last - 20000; i <= last; ++i)
        {
            const double dry = engine.dryRing[(size_t) ((i - latency) & 65535)];

            // The tolerance is relative: 1e-6 scaled by 1 plus the dry sample's magnitude.
            if (std::abs ((double) out[(size_t) i] - dry) > 1e-6 * (1.0 + std::abs (dry)))
                ++mismatches;
        }

        EXPECT_EQ (mismatches, 0) << "mode " << mode;
        // mixSmoothed has converged to the mix of 0, so no wet part remains in the compared
        // samples.
        EXPECT_LT (engine.mixSmoothed, 1e-12);
    }
}

TEST (EngineMix, OnsetLandsInTheTransientPart)
{
    std::vector<float> input (4800, 0.0f);
    // The note begins at sample 2400, 50 ms into the buffer, after silence.
    const auto note = pluckedString (48000.0, 110.0, 0.05, 0.8);
    std::copy (note.begin(), note.end(), input.begin() + 2400);

    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    std::vector<float> out (input.size());
    // One call processes up to 288 samples past the onset, which is 6 ms at 48 kHz.
    engine.process (input.data(), out.data(), 2400 + 288); // 6 ms into the note

    EXPECT_GT (engine.transientAmount, 0.95);

    double transientEnergy = 0.0, bodyEnergy = 0.0;

    // Energies are compared from 72 samples (1.5 ms) to 288 samples after the onset; the transient
    // part must carry more than four times the body's.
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
    // A sub of 0.001 must give output bit-identical to 0, so the layer's floor lies above 0.001; a
    // sub of 1.0 must change the output and raise the second half's RMS.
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
        // One sample per call, so each change of the reference can be tied to a single output
        // position.
        const double before = engine.sustainReference;
        engine.process (&input[i], &out, 1);

        if (engine.sustainReference != before)
        {
            ++changes;
            // Subtracting 1 for the sample just produced and latencyStudio gives the synthesis
            // position, which must be a multiple of 1024.
            const auto pos = engine.outputCount - 1 - engine.latencyStudio;
            EXPECT_EQ (pos % 1024, 0) << "changed at position " << pos;

            // At least 100 history entries (48 Studio samples each) precede the first reference.
            EXPECT_GE (pos + 1, 100 * 48);
        }
    }

    // One second holds 46 multiples of 1024, so more than 10 changes shows the reference keeps
    // updating.
    EXPECT_GT (changes, 10);
    EXPECT_GT (engine.sustainReference, 1e-6);
}

TEST (EngineStudio, SustainBoostLiftsTheDecayingTail)
{
    // One long decaying note after a few loud ones gives the history its reference.
    auto input = guitarLine (48000.0, 2.0);
    // A 3 s note at 110 Hz is appended after 2 s of guitar line, giving a long decaying tail.
    const auto tail = pluckedString (48000.0, 110.0, 3.0, 0.5, 99);
    input.insert (input.end(), tail.begin(), tail.end());

    const auto render = [&] (double boost, double& gain)
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, studio);
        engine.sustainBoost = boost;
        const auto out = run (engine, input, 512);
        // The gain read after the render is the one in force at the end of the tail.
        gain = engine.sustainGain;
        return out;
    };

    double plainGain = 0.0, boostedGain = 0.0;
    const auto plain = render (0.0, plainGain);
    const auto boosted = render (1.0, boostedGain);

    // With boost 0 the gain stays at 1; with boost 1 it lies above 1.2 and at most 2.
    EXPECT_NEAR (plainGain, 1.0, 1e-9);
    EXPECT_GT (boostedGain, 1.2);
    EXPECT_LE (boostedGain, 2.0);

    // Compares the last second, 48000 samples, of the tail.
    const auto from = input.size() - 48000;
    EXPECT_GT (rmsOf (boosted, from, input.size()), 1.2 * rmsOf (plain, from, input.size()));
}

TEST (EngineStudio, FirstStudioSamplesFadeIn)
{
    BassEngine engine;
    prepareEngine (engine, 48000.0, studio);
    const auto out = run (engine, guitarLine (48000.0, 0.5), 256);
    // Studio output starts latencyStudio samples late; the first 48 samples (1 ms) after that are
    // compared with samples 4800 to 9600, 100 to 200 ms later.
    const auto start = (size_t) engine.latencyStudio;

    // studioFadeGain rises with 5 ms, sustainGain with 50 ms, so the first millisecond stays small
    // next to what follows 100 ms later.
    EXPECT_LT (rmsOf (out, start, start + 48), 0.05 * rmsOf (out, start + 4800, start + 9600));
}

/** The reference is the 90th percentile of the entries strictly above the median of the newest
    levelCount entries, read across the wrap of the circular history. */
TEST (EngineStudio, SustainReferenceRanksTheNewestHistory)
{
    // Each case writes its entries so the newest lies just before writePos, wrapping modulo 10000.
    struct Case
    {
        const char* name;
        std::vector<double> newest;
        int64_t writePos;
        double expected; // 0 keeps the previous reference
    };

    // Traced for the ramp of 100 (0.001 to 0.1): the median at index 50 is 0.051; the 49 entries
    // above it are 0.052 to 0.1; rank trunc(48 * 0.9) = 43 gives 0.095. Nine entries above the
    // median keep the previous reference, ten give one: for tenAbove the median is 0.01, rank
    // trunc(9 * 0.9) = 8 gives 0.9.
    std::vector<double> ramp100, ramp99, equal (100, 0.02), nineAbove (91, 0.01), tenAbove (90, 0.01), ramp10000;

    for (int i = 1; i <= 100; ++i)
        ramp100.push_back (0.001 * i);

    ramp99.assign (ramp100.begin(), ramp100.end() - 1);

    for (int i = 1; i <= 9; ++i)
        nineAbove.push_back (0.5 + 0.01 * i);

    for (int i = 1; i <= 10; ++i)
        tenAbove.push_back (0.1 * i);

    // For the full history the median is 0.5001; 4999 entries lie above it; rank 4498 among them
    // is 0.95.
    for (int i = 1; i <= 10000; ++i)
        ramp10000.push_back (1.0e-4 * (10001 - i)); // descending, so the order of entries is irrelevant too

    // Ranks: median floor(h/2), then trunc((k - 1) * 0.9) among the k entries above it.
    const Case cases[] = { { "ramp of 100", ramp100, 10050, 0.095 },
                           { "99 entries", ramp99, 10050, 0.0 },
                           { "all equal", equal, 150, 0.0 },
                           { "nine above the median", nineAbove, 20000, 0.0 },
                           { "ten above the median", tenAbove, 20000, 0.9 },
                           { "full history", ramp10000, 23456, 1.0e-4 * 9500 } };

    // A sentinel that differs from every expected value, so a kept reference is told apart from a
    // computed one.
    constexpr double previous = 3.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BassEngine engine;
        prepareEngine (engine, 48000.0, studio);

        // Stale entries outside the newest ones must never be read.
        std::fill (engine.levelHistory.begin(), engine.levelHistory.end(), 50.0);
        const auto h = (int64_t) c.newest.size();

        // Entries land in slots writePos - h to writePos - 1: writePos 10050 with 100 entries
        // fills slots 9950 to 9999 and then 0 to 49.
        for (int64_t j = 0; j < h; ++j)
            engine.levelHistory[(size_t) ((c.writePos - h + j) % 10000)] = c.newest[(size_t) j];

        engine.levelWritePos = c.writePos;
        engine.levelCount = h;
        engine.sustainReference = previous;

        // Position 1023 is not a multiple of 1024, so the reference must not move; 2048 is one.
        engine.synthStudio (1023);
        EXPECT_EQ (engine.sustainReference, previous);

        engine.synthStudio (2048);

        // The test expects the ranked entry plus 1e-12.
        if (c.expected == 0.0)
            EXPECT_EQ (engine.sustainReference, previous);
        else
            EXPECT_NEAR (engine.sustainReference, c.expected + 1e-12, 1e-15);
    }
}

/** Below position 8192 the paths hand the stages zeros whatever the block rings hold; from 8192 on
    they hand the looked-up values. */
TEST (EngineSynthesis, BlockValuesReachTheStagesFromPosition8192)
{
    for (const int mode : { play, studio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);

        const auto makeEngine = [mode] (bool filledRings)
        {
            auto engine = std::make_unique<BassEngine>();
            prepareEngine (*engine, 48000.0, mode);
            engine->density = 1.5;
            engine->sustain = 1.0;
            engine->pluck = 0.5;

            // The ring the mode's synthesis reads is filled with a 55 Hz sine, doubled for the
            // first 200 samples of each 24000 (half a second).
            auto& ring = mode == studio ? engine->studioOctaveRing : engine->playOctaveRing;

            for (size_t i = 0; i < ring.size(); ++i)
                ring[i] = 0.3 * std::sin (2.0 * pi * 55.0 * (double) i / 48000.0) * (i % 24000 < 200 ? 2.0 : 1.0);

            // Only this engine gets non-zero block values; the other keeps what prepare left.
            if (filledRings)
            {
                std::fill (engine->blockF0Median.begin(), engine->blockF0Median.end(), 110.0);
                std::fill (engine->blockVoiced.begin(), engine->blockVoiced.end(), 1.0);
                std::fill (engine->blockHarmonic.begin(), engine->blockHarmonic.end(), 1.0);
                std::fill (engine->blockDarkness.begin(), engine->blockDarkness.end(), 1.0);
            }

            // Both engines get the same analysedBlocks, so the block rings are their only
            // difference.
            engine->analysedBlocks = 40;
            return engine;
        };

        auto plain = makeEngine (false);
        auto filled = makeEngine (true);
        int64_t firstDifference = -1;

        // Positions are stepped one at a time and the loop stops at the first output that differs.
        for (int64_t pos = 0; pos < 16384 && firstDifference < 0; ++pos)
        {
            const double a = mode == studio ? plain->synthStudio (pos) : plain->synthPlay (pos);
            const double b = mode == studio ? filled->synthStudio (pos) : filled->synthPlay (pos);

            if (a != b)
                firstDifference = pos;
        }

        // Outputs must match bit for bit for positions 0 to 8191.
        EXPECT_EQ (firstDifference, 8192);
    }
}

/** At a smoothed mix of 0.9999 or more the output is the wet signal alone, not a blend. */
TEST (EngineMix, NearlyFullMixIsWetOnly)
{
    const auto input = guitarLine (48000.0, 0.5);

    const auto render = [&] (double mix)
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, monitor);
        engine.mix = mix;
        return run (engine, input, 256);
    };

    const auto wet = render (1.0);
    // 0.99995 lies above the 0.9999 threshold, so it must equal the full-wet render; 0.9998 lies
    // below it, so it must blend.
    EXPECT_EQ (render (0.99995), wet);
    EXPECT_NE (render (0.9998), wet);
}
