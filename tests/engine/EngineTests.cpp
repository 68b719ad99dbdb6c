/*
 * Google Test suite that pins down BassEngine's observable behaviour. It covers construction and
 * default tuning values, what prepare sizes, clears and derives, and each mode's exact latency. It
 * also covers the gate, mode switching with its analysis catch-up, independence from chunk size,
 * the octave-down output and the SoundTouch interpolation of its shifters. Most tests feed the
 * deterministic signals from EngineTestSignals.h through run, then read the engine's public fields
 * directly. They therefore depend on field names, ring sizes and counters as well as on the
 * output. Each case builds its own engine, except where a test reuses one on purpose.
 */
#include "engine/BassEngine.h"
#include "tests/engine/EngineTestSignals.h"

#include <gtest/gtest.h>
#include <soundtouch/RateTransposer.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace enginetest;

namespace
{
// Mode numbers as the engine's mode field takes them; the constructor's default of 2 is studio.
constexpr int monitor = 0;
constexpr int play = 1;
constexpr int studio = 2;

// Sets every parameter the Play and Studio paths read to one value, with density at 1.5 times it,
// so two engines differ only in these.
void setEveryPathParameter (BassEngine& e, double value)
{
    e.sub = value;
    e.density = 1.5 * value;
    e.sustain = value;
    e.sustainBoost = value;
    e.pluck = value;
    e.tight = value;
}
} // namespace

//==============================================================================
TEST (EngineSettings, DefaultsAreTheTuningValues)
{
    const EngineSettings s;
    // Exact equality, so any change to a default tuning value has to be made here too.
    EXPECT_EQ (s.voicingLevelThreshold, 0.012589254117941675);
    EXPECT_EQ (s.harmonicityThreshold, 0.65);
    EXPECT_EQ (s.highPassHz, 20.0);
    EXPECT_EQ (s.initialTone, 0.35);
    EXPECT_EQ (s.initialMassDb, 2.0);
    EXPECT_EQ (s.initialVoice, 0);
    EXPECT_EQ (s.initialMix, 1.0);
}

TEST (EngineConstruction, UnpreparedEngineReportsConstructionValues)
{
    auto engine = std::make_unique<BassEngine>();
    EXPECT_EQ (engine->latencyStudio, 14336);
    EXPECT_EQ (engine->latencyPlay, 5632);
    EXPECT_EQ (engine->mode, 2);
    EXPECT_EQ (engine->lastMode, 2);
    EXPECT_EQ (engine->sampleRate, 48000.0);
    EXPECT_EQ (engine->gateGain, 1.0);
    EXPECT_EQ (engine->sustainReference, 1e-12);
    // Rings and tables exist only after prepare; before it the rings are empty and the pointers
    // null.
    EXPECT_TRUE (engine->dryRing.empty());
    EXPECT_EQ (engine->fftTable, nullptr);
    EXPECT_EQ (engine->pitchGrid, nullptr);
    // Destroys the engine inside the test, so its destructor also runs on an unprepared engine.
    engine.reset();
}

//==============================================================================
class EnginePrepareAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P (EnginePrepareAtRate, SizesClearsAndDerivesLatencies)
{
    const double rate = GetParam();
    auto engine = std::make_unique<BassEngine>();
    engine->prepare (rate, EngineSettings {});

    // All six sample rings have 65536 entries at every rate, which lets positions wrap with &
    // 65535, as the gate test does.
    for (const auto* ring : { &engine->dryRing, &engine->transientRing, &engine->bodyRing, &engine->studioOctaveRing, &engine->playOctaveRing, &engine->subRing })
    {
        ASSERT_EQ (ring->size(), 65536u);
        EXPECT_TRUE (std::all_of (ring->begin(), ring->end(), [] (double v)
                                  { return v == 0.0; }));
    }

    for (const auto* ring : { &engine->blockF0, &engine->blockF0Median, &engine->blockDarkness, &engine->blockVoiced, &engine->blockHarmonic })
    {
        ASSERT_EQ (ring->size(), 512u);
        EXPECT_TRUE (std::all_of (ring->begin(), ring->end(), [] (double v)
                                  { return v == 0.0; }));
    }

    EXPECT_EQ (engine->shifterInput.size(), 65536u);
    EXPECT_EQ (engine->shifterOutput.size(), 65536u);
    EXPECT_EQ (engine->levelHistory.size(), 10000u);
    EXPECT_EQ (engine->levelScratch.size(), 10000u);
    EXPECT_EQ (engine->analysisWindow.size(), 8192u);
    EXPECT_EQ (engine->fftBuffer.size(), 8192u);
    EXPECT_EQ (engine->magnitudes.size(), 4097u);
    EXPECT_EQ (engine->voiceStage.combRing.size(), 512u);
    ASSERT_NE (engine->fftTable, nullptr);
    ASSERT_NE (engine->pitchGrid, nullptr);
    // The pitch grid's bin spacing is the rate over the 8192-point analysis length, e.g. 48000 /
    // 8192 ≈ 5.86 Hz.
    EXPECT_EQ (engine->pitchGrid->binHz, rate / 8192.0);
    EXPECT_EQ (engine->sustainReference, 1e-12);
    EXPECT_EQ (engine->sampleRate, rate);

    const int studioReported = engine->studioShifter.getSetting (SETTING_INITIAL_LATENCY);
    const int subReported = engine->subShifter.getSetting (SETTING_INITIAL_LATENCY);
    const int playReported = engine->playShifter.getSetting (SETTING_INITIAL_LATENCY);
    // Each latency is its slowest shifter's reported start-up delay plus 1024 samples; Studio
    // takes the larger of its octave and sub shifters.
    EXPECT_EQ (engine->latencyStudio - 1024, std::max (studioReported, subReported));
    EXPECT_EQ (engine->latencyPlay - 1024, playReported);
    // Floored at 0: a Studio latency of 14336 would give 8448 - 14336 < 0 and so an offset of 0.
    EXPECT_EQ (engine->analysisOffset, std::max (0, 8448 - engine->latencyStudio));

    // A pass must still find its oldest dry and octave samples in the rings.
    EXPECT_LE (engine->latencyStudio + BassEngine::maxPassLength, 65536);
    // Play must answer sooner than Studio at every tested rate.
    EXPECT_LT (engine->latencyPlay, engine->latencyStudio);

    // Records the derived latencies in the test report for each rate.
    RecordProperty ("latencyStudio", engine->latencyStudio);
    RecordProperty ("latencyPlay", engine->latencyPlay);
}

INSTANTIATE_TEST_SUITE_P (Rates, EnginePrepareAtRate, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (EnginePrepare, ToneIsClampedForTheDesignButStoredAsGiven)
{
    struct Case
    {
        double tone, shelfDb, peakDb;
    };

    // The expected dB values are -9 and -5 scaled by 1 - tone, with tone clamped to 0 ... 1. Tone
    // 0.35 gives -9 × 0.65 = -5.85 and -5 × 0.65 = -3.25, tone 1.4 acts as 1 and -0.5 as 0.
    for (const auto c : { Case { 1.4, 0.0, 0.0 }, Case { -0.5, -9.0, -5.0 }, Case { 0.35, -5.85, -3.25 } })
    {
        BassEngine engine;
        EngineSettings s;
        s.initialTone = c.tone;
        s.initialMassDb = 5.0;
        engine.prepare (48000.0, s);

        // lastTone keeps the value as given, even though the design used the clamped one.
        EXPECT_EQ (engine.lastTone, c.tone);
        EXPECT_EQ (engine.lastMass, 5.0);

        const auto shelf = makeShelf (550.0, c.shelfDb, 48000.0, true, 0.9);
        const auto peak = makePeak (2600.0, c.peakDb, 0.9, 48000.0);
        const auto mass = makeShelf (40.0, 5.0, 48000.0, false, 0.9);

        // All three mode chains get the same design: section 0 the 40 Hz mass shelf, 1 the 550 Hz
        // tone shelf, 2 the 2600 Hz peak.
        for (const auto* chain : { &engine.massToneStudio, &engine.massTonePlay, &engine.massToneMonitor })
        {
            EXPECT_NEAR (chain->sections[1].b0, shelf.b0, 1e-12);
            EXPECT_NEAR (chain->sections[1].a1, shelf.a1, 1e-12);
            EXPECT_NEAR (chain->sections[2].b0, peak.b0, 1e-12);
            EXPECT_NEAR (chain->sections[2].a2, peak.a2, 1e-12);
            // Mass is compared exactly, tone only to 1e-12.
            EXPECT_EQ (chain->sections[0].b0, mass.b0);
        }
    }
}

/** After running one mode at 96 kHz, a second prepare at 44.1 kHz must leave an engine that behaves
    exactly like a fresh one, whichever mode ran before. */
TEST (EnginePrepare, RepreparedAtAnotherRateMatchesAFreshEngine)
{
    struct Case
    {
        int ranMode, checkedMode;
    };

    // Preparing first at 96 kHz means any size or coefficient left from that rate would show as a
    // difference from the fresh 44.1 kHz engine.
    const auto before = guitarLine (96000.0, 1.0);
    const auto after = guitarLine (44100.0, 1.5);

    for (const auto c : { Case { studio, play }, Case { play, studio }, Case { studio, monitor }, Case { monitor, studio }, Case { studio, studio }, Case { play, play }, Case { monitor, monitor } })
    {
        SCOPED_TRACE (testing::Message() << "ran " << c.ranMode << ", checked " << c.checkedMode);
        auto used = std::make_unique<BassEngine>();
        prepareEngine (*used, 96000.0, c.ranMode);
        used->sub = 0.5;
        run (*used, before, 512);

        // Mode changes before the second prepare, so prepare itself must take on the new mode.
        used->mode = c.checkedMode;
        const auto levelWritePos = used->levelWritePos;
        used->prepare (44100.0, EngineSettings {});
        // prepare keeps the level history's write position but forgets how many entries are
        // filled.
        EXPECT_EQ (used->levelWritePos, levelWritePos);
        EXPECT_EQ (used->levelCount, 0);

        for (const auto* ring : { &used->dryRing, &used->studioOctaveRing, &used->subRing, &used->blockF0 })
            EXPECT_TRUE (std::all_of (ring->begin(), ring->end(), [] (double v)
                                      { return v == 0.0; }));

        EXPECT_EQ (used->mode, c.checkedMode);
        EXPECT_EQ (used->lastMode, c.checkedMode);
        EXPECT_EQ (used->inputCount, 0);

        auto fresh = std::make_unique<BassEngine>();
        prepareEngine (*fresh, 44100.0, c.checkedMode);
        EXPECT_EQ (used->latencyStudio, fresh->latencyStudio);
        EXPECT_EQ (used->latencyPlay, fresh->latencyPlay);
        EXPECT_EQ (used->gateOpenCoef, fresh->gateOpenCoef);
        EXPECT_EQ (used->studioEq.sections[1].b0, fresh->studioEq.sections[1].b0);

        used->sub = fresh->sub = 0.5;
        // Both engines get the same input in 300-sample chunks, and their outputs must match bit
        // for bit.
        const auto a = run (*used, after, 300);
        const auto b = run (*fresh, after, 300);
        EXPECT_EQ (a, b);
        // Guards against both outputs being silent, which would make the equality above say
        // nothing.
        EXPECT_GT (rms (b.data() + b.size() / 2, b.size() / 2), 1e-3);
    }
}

//==============================================================================
TEST (EngineProcess, PlayAndStudioAreExactlySilentForTheirLatency)
{
    const auto input = guitarLine (48000.0, 1.0);

    for (const int mode : { play, studio })
    {
        for (const double mix : { 1.0, 0.5 })
        {
            BassEngine engine;
            prepareEngine (engine, 48000.0, mode);
            engine.mix = mix;
            // 333 divides neither latency nor 48000, so the silence has to hold across chunk
            // edges.
            const auto out = run (engine, input, 333);
            const auto latency = (size_t) (mode == studio ? engine.latencyStudio : engine.latencyPlay);

            ASSERT_LT (latency, out.size());
            // Even at mix 0.5 the first latency samples are exactly zero, so the dry part of the
            // mix is delayed with the wet one.
            EXPECT_TRUE (std::all_of (out.begin(), out.begin() + (ptrdiff_t) latency, [] (float v)
                                      { return v == 0.0f; }))
                << "mode " << mode << " mix " << mix;
            EXPECT_GT (rms (out.data() + latency, out.size() - latency), 1e-3);
        }
    }
}

TEST (EngineProcess, MonitorAddsNoDelay)
{
    std::vector<float> input (4096, 0.0f);
    // A single impulse at sample 100 must come out at sample 100, with nothing before it.
    input[100] = 0.5f;

    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    const auto out = run (engine, input, 64);

    EXPECT_TRUE (std::all_of (out.begin(), out.begin() + 100, [] (float v)
                              { return v == 0.0f; }));
    EXPECT_GT (std::abs (out[100]), 0.1f);
}

TEST (EngineProcess, MonitorIgnoresTheDynamicsParameters)
{
    const auto input = guitarLine (48000.0, 1.0);

    BassEngine plain;
    prepareEngine (plain, 48000.0, monitor);
    setEveryPathParameter (plain, 0.0);
    const auto reference = run (plain, input, 256);

    BassEngine loaded;
    prepareEngine (loaded, 48000.0, monitor);
    setEveryPathParameter (loaded, 1.0);
    // Monitor output must not change when every path parameter goes from 0 to 1, and Monitor runs
    // no analysis block.
    EXPECT_EQ (run (loaded, input, 256), reference);
    EXPECT_EQ (loaded.analysedBlocks, 0);
}

TEST (EngineProcess, GateAtOrBelowItsFloorLeavesSignalAndGainAlone)
{
    const auto input = guitarLine (48000.0, 0.5);

    BassEngine reference;
    prepareEngine (reference, 48000.0, monitor);
    const auto expected = run (reference, input, 128);

    for (const double gate : { 0.0, 0.001 })
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, monitor);
        // Gate 0.001 is treated like 0: the gain preset to 0.25 is neither applied nor updated.
        engine.gate = gate;
        engine.gateGain = 0.25;
        EXPECT_EQ (run (engine, input, 128), expected);
        EXPECT_EQ (engine.gateGain, 0.25);
    }
}

TEST (EngineProcess, GateFollowsItsThresholdRamp)
{
    // At gate 1 the threshold is -28 dB; a constant input settles the envelope exactly on its level.
    const double threshold = std::pow (10.0, -28.0 / 20.0);

    struct Case
    {
        double level, expectedGain;
    };

    // Levels at 1.3 and 0.7 times the threshold must fully open and fully close the gate; exactly
    // on it the gain sits halfway, (1 - 0.8) / 0.4 = 0.5.
    for (const auto c : { Case { 1.3 * threshold, 1.0 }, Case { 0.7 * threshold, 0.0 }, Case { threshold, (1.0 - 0.8) / 0.4 } })
    {
        BassEngine engine;
        prepareEngine (engine, 48000.0, monitor);
        engine.gate = 1.0;
        // One second of constant input lets the envelope settle before the gain is read.
        const std::vector<float> input (48000, (float) c.level);
        const auto out = run (engine, input, 512);
        EXPECT_NEAR (engine.gateGain, c.expectedGain, 2e-3) << c.level;
        // The last input sample, index 47999, is stored in the dry ring already multiplied by the
        // gate gain.
        EXPECT_NEAR (engine.dryRing[(48000 - 1) & 65535], (double) (float) c.level * engine.gateGain, 1e-12);
    }
}

TEST (EngineProcess, ZeroLengthCallSwitchesModeAndTouchesNoSample)
{
    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    run (engine, guitarLine (48000.0, 0.3), 256);
    const auto taken = engine.inputCount;

    for (const int mode : { play, studio, monitor, studio })
    {
        engine.mode = mode;
        // A zero-length call with null buffers still applies a pending mode change, and input and
        // output counts stay where they were.
        engine.process (nullptr, nullptr, 0);
        EXPECT_EQ (engine.lastMode, mode);
        EXPECT_EQ (engine.inputCount, taken);
        EXPECT_EQ (engine.outputCount, taken);
    }

    // Having passed through Play and Studio, each shifter's count now equals the input count.
    EXPECT_EQ (engine.studioShifterCount, taken);
    EXPECT_EQ (engine.subShifterCount, taken);
    EXPECT_EQ (engine.playShifterCount, taken);
}

TEST (EngineProcess, CatchUpAfterLongMonitorAnalysesOnlyTheNewestBlocks)
{
    // 100 complete frames: 8192 + 99 * 1024 samples.
    const size_t count = 8192 + 99 * 1024;
    const auto input = sine (48000.0, 110.0, 0.5, count);

    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    run (engine, input, 512);
    // Monitor analyses nothing, however long it runs.
    EXPECT_EQ (engine.analysedBlocks, 0);
    EXPECT_EQ (engine.harmonicityBlocks, 0);

    engine.mode = studio;
    // switchMode moves the block counter past the 60 oldest frames; the next process call, even
    // one of zero length, analyses the newest 40.
    engine.switchMode (studio);
    EXPECT_EQ (engine.analysedBlocks, 60);
    EXPECT_EQ (engine.harmonicityBlocks, 57);

    engine.process (nullptr, nullptr, 0);
    EXPECT_EQ (engine.analysedBlocks, 100);
    EXPECT_EQ (engine.harmonicityBlocks, 98);

    // The caught-up frames are still whole in the dry ring.
    for (int k = 60; k < 100; ++k)
    {
        // A 110 Hz sine must read within 0.55 Hz and count as voiced in every caught-up block.
        EXPECT_NEAR (engine.blockF0[(size_t) k], 110.0, 0.55) << k;
        EXPECT_EQ (engine.blockVoiced[(size_t) k], 1.0) << k;
    }

    for (int k = 0; k < 60; ++k)
        EXPECT_EQ (engine.blockF0[(size_t) k], 0.0) << k;
}

TEST (EngineProcess, SwitchWithFewCompleteBlocksKeepsTheCounters)
{
    BassEngine engine;
    prepareEngine (engine, 48000.0, monitor);
    const size_t count = 8192 + 39 * 1024; // 40 complete frames
    run (engine, sine (48000.0, 110.0, 0.5, count), 256);
    engine.switchMode (play);
    EXPECT_EQ (engine.analysedBlocks, 0);
    EXPECT_EQ (engine.harmonicityBlocks, 0);
    EXPECT_EQ (engine.playShifterCount, engine.inputCount);
}

TEST (EngineProcess, SwitchesInEveryDirection)
{
    struct Case
    {
        int from, to;
    };

    const auto first = guitarLine (48000.0, 1.5);
    // Separate calls give identical buffers; the second continues the stream after the switch.
    const auto second = guitarLine (48000.0, 1.5);

    for (const auto c : { Case { monitor, play }, Case { monitor, studio }, Case { play, monitor }, Case { play, studio }, Case { studio, monitor }, Case { studio, play } })
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        BassEngine engine;
        prepareEngine (engine, 48000.0, c.from);
        run (engine, first, 256);
        const auto blocksBefore = engine.analysedBlocks;

        engine.mode = c.to;
        // The switch happens on a zero-length call, so its effect is checked before any new
        // samples arrive.
        engine.process (nullptr, nullptr, 0);
        EXPECT_EQ (engine.lastMode, c.to);

        if (c.to == studio)
        {
            EXPECT_EQ (engine.studioShifterCount, engine.inputCount);
            EXPECT_EQ (engine.subShifterCount, engine.inputCount);
        }
        else if (c.to == play)
        {
            EXPECT_EQ (engine.playShifterCount, engine.inputCount);
        }

        // Play and Studio hand over to each other without skipping analysis.
        if (c.from != monitor && c.to != monitor)
            EXPECT_EQ (engine.analysedBlocks, blocksBefore);

        const auto out = run (engine, second, 256);
        ASSERT_TRUE (allFinite (out));
        EXPECT_GT (rms (out.data() + out.size() / 2, out.size() / 2), 1e-3);

        // Outside Monitor the block counter ends at the number of complete frames: after 3 s at
        // 48000 Hz that is (144000 - 8192) / 1024 + 1 = 133. In Monitor it stays where it was.
        const auto expectedBlocks = c.to == monitor ? blocksBefore : (engine.inputCount - 8192) / 1024 + 1;
        EXPECT_EQ (engine.analysedBlocks, expectedBlocks);
    }
}

TEST (EngineProcess, LongChunksGiveTheSameStreamAsShortOnes)
{
    const auto input = guitarLine (48000.0, 3.0);

    for (const int mode : { monitor, play, studio })
    {
        BassEngine shortChunks;
        prepareEngine (shortChunks, 48000.0, mode);
        shortChunks.sub = 0.6;
        shortChunks.gate = 0.3;
        const auto expected = run (shortChunks, input, 256);

        // Chunks of 8192, 20000 and 65536 must match the 256-sample run exactly; for 144000
        // samples, 65536 gives calls of 65536, 65536 and 12928.
        for (const int chunk : { 8192, 20000, 65536 })
        {
            BassEngine longChunks;
            prepareEngine (longChunks, 48000.0, mode);
            longChunks.sub = 0.6;
            longChunks.gate = 0.3;
            EXPECT_EQ (run (longChunks, input, chunk), expected) << "mode " << mode << " chunk " << chunk;
        }
    }
}

TEST (EngineProcess, ExtremeRatesAndLongestChunksStayFinite)
{
    for (const double rate : { 22050.0, 192000.0 })
    {
        for (const int mode : { monitor, play, studio })
        {
            BassEngine engine;
            prepareEngine (engine, rate, mode);
            engine.sub = 1.0;
            engine.gate = 0.5;
            engine.sustain = engine.sustainBoost = 1.0;
            // Calls of 65536 samples at the lowest and highest rates with sub, sustain and boost
            // at full, which must stay finite and audible.
            const auto out = run (engine, guitarLine (rate, 1.5), 65536);
            EXPECT_TRUE (allFinite (out)) << rate << " " << mode;
            EXPECT_GT (rms (out.data() + out.size() / 2, out.size() / 2), 1e-4) << rate << " " << mode;
        }
    }
}

//==============================================================================
TEST (EngineOctave, PluckComesOutOneOctaveDown)
{
    const double rate = 48000.0;
    const double hz = 196.0;
    const auto input = pluckedString (rate, hz, 1.5);
    // Windows of 0.3 s, started 0.2 s into the note, after the noise burst's onset.
    const auto window = (size_t) (0.3 * rate);

    const double inputPitch = periodicPitch (input.data() + (size_t) (0.2 * rate), window, rate, 40.0, 400.0);
    // Checks that the pluck itself reads as 196 Hz before the engine's output is judged.
    ASSERT_NEAR (inputPitch, hz, hz * 0.01);

    for (const int mode : { play, studio })
    {
        BassEngine engine;
        prepareEngine (engine, rate, mode);
        const auto out = run (engine, input, 256);
        const auto latency = (size_t) (mode == studio ? engine.latencyStudio : engine.latencyPlay);

        // Output sample latency + i belongs to input sample i.
        const double outputPitch = periodicPitch (out.data() + latency + (size_t) (0.2 * rate), window, rate, 40.0, 400.0);
        // The output must read 98 Hz within 2%. The median F0 for block 20 must still be the
        // input's 196 Hz, not half of it; that block ends at sample 8192 + 19 × 1024 = 27648,
        // about 0.58 s, inside the note.
        EXPECT_NEAR (outputPitch, hz / 2.0, hz / 2.0 * 0.02) << "mode " << mode;

        // The engine's own analysis of the input agrees, and the bass note it hands on is an octave down.
        EXPECT_NEAR (engine.blockF0Median[20], hz, hz * 0.01);
    }
}

//==============================================================================
/** SoundTouch fixes an instance's interpolation when it is constructed; the engine's shifters must
    be SHANNON even when the process-wide setting was something else when the engine was built. */
TEST (EngineShifters, RunShannonInterpolationFromConstruction)
{
    using soundtouch::TransposerBase;

    const double rate = 48000.0;
    const auto input = guitarLine (rate, 1.0);

    // The process-wide algorithm is CUBIC both before and after the engine is built.
    TransposerBase::setAlgorithm (TransposerBase::CUBIC);
    auto engine = std::make_unique<BassEngine>();
    // Set again after construction, so CUBIC is the global setting while the engine runs, and only
    // the shifters' own state can give SHANNON output.
    TransposerBase::setAlgorithm (TransposerBase::CUBIC);

    // Builds a reference SoundTouch with the given algorithm and window settings and feeds it the
    // input in 256-sample pieces. It collects everything returned after each piece, matching how
    // run feeds the engine.
    const auto reference = [&] (TransposerBase::ALGORITHM algorithm, int sequence, int seek, int overlap, double semitones)
    {
        TransposerBase::setAlgorithm (algorithm);
        soundtouch::SoundTouch st;
        st.setSampleRate ((unsigned int) (rate + 0.5));
        st.setChannels (1);
        st.setPitchSemiTones (-12.0);
        st.setSetting (SETTING_USE_AA_FILTER, 1);
        st.setSetting (SETTING_AA_FILTER_LENGTH, 128);
        st.setSetting (SETTING_USE_QUICKSEEK, 0);
        st.setSetting (SETTING_SEQUENCE_MS, sequence);
        st.setSetting (SETTING_SEEKWINDOW_MS, seek);
        st.setSetting (SETTING_OVERLAP_MS, overlap);
        st.setPitchSemiTones (semitones);
        st.clear();

        std::vector<double> out;
        std::vector<float> buffer (65536);

        for (size_t pos = 0; pos < input.size(); pos += 256)
        {
            st.putSamples (input.data() + pos, (unsigned int) std::min<size_t> (256, input.size() - pos));

            // Drains all output ready after each piece; receiveSamples returns 0 once none is
            // left, ending the loop.
            while (const auto m = st.receiveSamples (buffer.data(), 65536))
                out.insert (out.end(), buffer.begin(), buffer.begin() + m);
        }

        return out;
    };

    struct Case
    {
        int mode, sequence, seek, overlap;
        double semitones;
        const std::vector<double>* ring;
        const int64_t* count;
    };

    // Studio's octave and sub shifters use 82/28/12 ms sequence, seek and overlap, and Play's uses
    // 40/16/10; the sub shifts two octaves down.
    for (const auto c : { Case { studio, 82, 28, 12, -12.0, &engine->studioOctaveRing, &engine->studioShifterCount },
                          Case { studio, 82, 28, 12, -24.0, &engine->subRing, &engine->subShifterCount },
                          Case { play, 40, 16, 10, -12.0, &engine->playOctaveRing, &engine->playShifterCount } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", " << c.semitones << " semitones");
        // The same engine is prepared again for each case; the ring and counter pointers stay
        // valid because they point into it.
        prepareEngine (*engine, rate, c.mode);
        run (*engine, input, 256);

        const auto shannon = reference (TransposerBase::SHANNON, c.sequence, c.seek, c.overlap, c.semitones);
        const auto cubic = reference (TransposerBase::CUBIC, c.sequence, c.seek, c.overlap, c.semitones);
        // The engine's shifter must have produced exactly as many samples as the reference, more
        // than 20000. Fewer than 65536 were written, so they all sit in the ring from index 0.
        ASSERT_EQ ((int64_t) shannon.size(), *c.count);
        ASSERT_GT (shannon.size(), 20000u);

        const std::vector<double> produced (c.ring->begin(), c.ring->begin() + (ptrdiff_t) shannon.size());
        EXPECT_EQ (produced, shannon);

        double cubicDifference = 0.0;

        for (size_t i = 0; i < cubic.size() && i < produced.size(); ++i)
            cubicDifference = std::max (cubicDifference, std::abs (cubic[i] - produced[i]));

        // The CUBIC output must differ noticeably, so the exact match above really tells the two
        // algorithms apart.
        EXPECT_GT (cubicDifference, 1e-4);

        // Back to the setting a fresh engine would meet, so the next case starts the same way.
        TransposerBase::setAlgorithm (TransposerBase::CUBIC);
    }

    // Leaves the process-wide setting at SHANNON for later tests.
    TransposerBase::setAlgorithm (TransposerBase::SHANNON);
}

/** The read position of Play and Studio must never pass what their shifters have delivered, or the
    paths would read ring entries left from 65536 samples earlier. */
TEST (EngineShifters, DeliverAheadOfTheReadPosition)
{
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
    {
        for (const int chunk : { 1, 256, 8192 })
        {
            BassEngine engine;
            prepareEngine (engine, rate, studio);
            const auto input = guitarLine (rate, 1.2);
            std::vector<float> out ((size_t) chunk);
            int64_t studioHeld = 0, subHeld = 0, playHeld = 0;

            // A trailing part shorter than one chunk is not processed; the output buffer is reused
            // and never read.
            for (size_t pos = 0; pos + (size_t) chunk <= input.size(); pos += (size_t) chunk)
            {
                // Studio for the first half and Play after, so the lag is also checked across a
                // switch.
                engine.mode = pos < input.size() / 2 ? studio : play;
                engine.process (input.data() + pos, out.data(), chunk);

                if (engine.lastMode == studio)
                {
                    // The lag is how many input samples a shifter has not yet delivered; its
                    // maximum over the run must not exceed the mode's latency.
                    studioHeld = std::max (studioHeld, engine.inputCount - engine.studioShifterCount);
                    subHeld = std::max (subHeld, engine.inputCount - engine.subShifterCount);
                }
                else
                {
                    playHeld = std::max (playHeld, engine.inputCount - engine.playShifterCount);
                }
            }

            SCOPED_TRACE (testing::Message() << rate << " Hz, chunk " << chunk);
            EXPECT_LE (studioHeld, engine.latencyStudio);
            EXPECT_LE (subHeld, engine.latencyStudio);
            EXPECT_LE (playHeld, engine.latencyPlay);
        }
    }
}

TEST (EngineProcess, UnpreparedOrNegativeCallsTouchNothing)
{
    BassEngine engine;
    std::vector<float> out (512, 1.0f);
    const std::vector<float> in (512, 0.5f);
    // An unprepared engine overwrites its output with zeros and takes no input.
    engine.process (in.data(), out.data(), 512);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v)
                              { return v == 0.0f; }));
    EXPECT_EQ (engine.inputCount, 0);

    prepareEngine (engine, 48000.0, studio);
    // A negative length changes nothing, even in a prepared engine.
    engine.process (nullptr, nullptr, -5);
    EXPECT_EQ (engine.inputCount, 0);
    EXPECT_EQ (engine.studioShifterCount, 0);
}
