/*
 * Drives the processor the way a host does and checks bus layouts, the mono sum written to the
 * outputs, block chunking, output gain and its ramp, the meters, latency reporting per mode, and
 * how parameters reach the engine. Most tests prepare fresh processors with the support helpers
 * and compare a whole output against a reference processor fed an equivalent signal, with exact
 * equality, so any change in the processing path shows up as a sample mismatch. Several tests read
 * engine fields directly, such as mode, the latencies and the mass/tone filter sections, so
 * changing those fields means updating these tests.
 */
#include "processor/VornelAudioProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace processortest;

namespace
{
// Records the latency the processor announces in each change notification. Parameter changes are
// ignored, so tests can check both how many announcements were made and the value each one
// carried.
struct LatencyListener final : public juce::AudioProcessorListener
{
    std::vector<int> reported;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // The latency is read from the processor at the moment of notification, so it records the
        // value already in force, not a requested one.
        if (details.latencyChanged)
            reported.push_back (p->getLatencySamples());
    }
};
} // namespace

TEST (ProcessorBuses, AcceptsMonoOrStereoOnEachSideAndNothingElse)
{
    VornelAudioProcessor p;
    EXPECT_EQ (p.getName(), "Vornel");
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Mono or stereo is accepted on either side in any pairing; a disabled bus or more than two
    // channels on either side is rejected.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::quadraphonic(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::canonicalChannelSet (3), Set::mono(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The layout descriptions are streamed so a failing row can be identified.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorAudio, StereoInputIsSummedToMonoAndWrittenToEveryOutput)
{
    const auto x = pluckSignal (24000);
    // Opposite-signed halves of one signal sum to exactly zero when mixed to mono. The all-zero
    // input gives the reference output for silence.
    std::vector<float> half (x.size()), negHalf (x.size()), silence (x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        half[i] = 0.5f * x[i];
        negHalf[i] = -0.5f * x[i];
    }

    for (int mode : { modeMonitor, modeStudio })
    {
        SCOPED_TRACE (mode);
        // Each path gets its own processor so that no filter or meter state carries over between
        // the compared runs.
        VornelAudioProcessor stereo, mono, cancelled, silent;
        prepare (stereo, 2, 2, 512, mode);
        prepare (mono, 1, 2, 512, mode);
        prepare (cancelled, 2, 2, 512, mode);
        prepare (silent, 1, 1, 512, mode);

        const auto fromStereo = run (stereo, { x, x }, 512);
        const auto fromMono = run (mono, { x }, 512);
        const auto fromCancelled = run (cancelled, { half, negHalf }, 512);
        const auto fromSilence = run (silent, { silence }, 512);

        // Left = right = x sums to x; a mono input is taken as it is.
        EXPECT_EQ (fromStereo[0], fromMono[0]);
        EXPECT_EQ (fromStereo[0], fromStereo[1]);
        EXPECT_EQ (fromMono[0], fromMono[1]);
        // A nonzero level late in the signal keeps the equalities above from passing merely
        // because every output is silent.
        EXPECT_GT (rmsOf (fromMono[0], 18000, 24000), 1e-3);

        // 0.5 and -0.5 times the same signal sum to silence.
        EXPECT_EQ (fromCancelled[0], fromSilence[0]);
        // A stereo pair that cancels must give the same right channel as a mono-output processor
        // fed pure silence gives on channel 0.
        EXPECT_EQ (fromCancelled[1], fromSilence[0]);
    }
}

TEST (ProcessorAudio, StereoInputToMonoOutputWritesOnlyChannelZero)
{
    VornelAudioProcessor p, reference;
    prepare (p, 2, 1, 256, modeMonitor);
    prepare (reference, 1, 1, 256, modeMonitor);

    const auto x = pluckSignal (4096);
    // The constant right channel acts as a marker: it must reach the mono sum, and buffer channel
    // 1 must come back holding it unchanged.
    std::vector<float> marker (x.size(), 0.25f);
    const auto out = run (p, { x, marker }, 256);
    std::vector<float> sum (x.size());
    // The mono sum is the average of both inputs. For example, x = 0.1 gives (0.1 + 0.25) * 0.5 =
    // 0.175.
    for (size_t i = 0; i < x.size(); ++i)
        sum[i] = (x[i] + 0.25f) * 0.5f;

    EXPECT_EQ (out[0], run (reference, { sum }, 256)[0]);
    // run returns max(inputs, outputs) = 2 channels, so out[1] is the buffer channel that the mono
    // output leaves as it was.
    EXPECT_EQ (out[1], marker) << "the second buffer channel is not an output and keeps its input";
}

TEST (ProcessorAudio, ABlockLongerThanPreparedIsProcessedInChunksAcrossAllChannels)
{
    constexpr int prepared = 256;
    // 640 samples, that is 2.5 prepared blocks, so every host block leaves a partial remainder
    // after the full prepared-size pieces.
    constexpr int longBlock = prepared * 5 / 2;
    const auto x = pluckSignal (longBlock * 40);

    VornelAudioProcessor chunked, stepwise;
    prepare (chunked, 1, 2, prepared, modeStudio);
    prepare (stepwise, 1, 2, prepared, modeStudio);

    // The same samples in host blocks of exactly the prepared size give the same output.
    const auto fromLong = run (chunked, { x }, longBlock);
    const auto fromPrepared = run (stepwise, { x }, prepared);

    EXPECT_EQ (fromLong[0], fromPrepared[0]);
    EXPECT_EQ (fromLong[1], fromPrepared[0]);
    // Measuring from the Studio latency onward checks that real signal came through and that the
    // equality is not between two silent outputs.
    EXPECT_GT (rmsOf (fromLong[0], (size_t) stepwise.engine.latencyStudio, x.size()), 1e-3);
}

// The processor prepared with 100000 must match one fed in 4096-sample blocks, so an oversized
// block is handled as if split at that size.
TEST (ProcessorAudio, PreparedSizeAboveTheEngineLimitIsCapped)
{
    constexpr int huge = 100000;
    VornelAudioProcessor p, reference;
    prepare (p, 1, 2, huge, modeMonitor);
    prepare (reference, 1, 1, 4096, modeMonitor);

    const auto x = pluckSignal (huge);
    const auto out = run (p, { x }, huge);
    EXPECT_EQ (out[0], run (reference, { x }, 4096)[0]);
    EXPECT_EQ (out[1], out[0]);
}

// Calling processBlock without prepareToPlay must clear the buffer and leave all three meters at
// their construction values.
TEST (ProcessorAudio, BlockBeforePrepareIsSilentAndReturns)
{
    VornelAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);
    juce::MidiBuffer midi;

    p.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (p.outputLevelDb.load(), -100.0f);
    EXPECT_EQ (p.attackIntegrity.load(), 1.0f);
    EXPECT_FALSE (p.conversionActive.load());
}

TEST (ProcessorAudio, ZeroSampleBlockHandsOverParametersAndReportsAModeChange)
{
    VornelAudioProcessor p;
    prepare (p, 2, 2, 512, modeStudio);
    run (p, { pluckSignal (16384), pluckSignal (16384) }, 512);
    // The meter has to sit above the floor here so that the -100 read later proves the empty block
    // reset it.
    ASSERT_GT (p.outputLevelDb.load(), -100.0f);

    setReal (p, "tier", (float) modePlay);
    setReal (p, "sub", 0.75f);
    // A zero-sample block is enough to hand the new tier and sub values to the engine and to
    // report the Play latency.
    processEmpty (p);

    EXPECT_EQ (p.engine.mode, modePlay);
    EXPECT_EQ (p.engine.sub, 0.75);
    EXPECT_EQ (p.getLatencySamples(), p.engine.latencyPlay);
    EXPECT_EQ (p.outputLevelDb.load(), -100.0f);
    EXPECT_TRUE (p.conversionActive.load());
}

TEST (ProcessorAudio, OutputLevelScalesTheEngineOutput)
{
    struct Case
    {
        float db;
        float gain;
    };
    // Each gain is 10^(dB/20). For example, 12 dB gives 10^0.6 = 3.981072 and -24 dB gives 10^-1.2
    // = 0.0630957.
    const Case cases[] = { { 0.0f, 1.0f }, { 12.0f, 3.981072f }, { -24.0f, 0.0630957f }, { 6.0f, 1.995262f } };

    const auto x = pluckSignal (8192);
    VornelAudioProcessor reference;
    prepare (reference, 1, 1, 512, modeMonitor);
    const auto unity = run (reference, { x }, 512)[0];

    for (const auto& c : cases)
    {
        VornelAudioProcessor p;
        // Set before prepare, so the smoothed gain starts at its target and the comparison with no
        // ramp is valid from sample 0.
        setReal (p, "output", c.db);
        prepare (p, 1, 1, 512, modeMonitor);
        const auto out = run (p, { x }, 512)[0];

        // Set before preparation, the gain applies from the first sample without a ramp.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], unity[i] * c.gain, 1e-5f * c.gain + 1e-9f) << c.db << " dB at " << i;
    }
}

TEST (ProcessorAudio, OutputLevelChangeRampsLinearlyOverTwentyMilliseconds)
{
    constexpr int block = 256;
    constexpr int ramp = 960; // floor (0.02 * 48000)
    const auto x = pluckSignal (8192);

    VornelAudioProcessor p, reference;
    prepare (p, 1, 1, block, modeMonitor);
    prepare (reference, 1, 1, block, modeMonitor);
    const auto unity = run (reference, { x }, block)[0];

    // Drop to -24 dB at the start of the fifth block.
    constexpr int changeAt = 4 * block;
    // The signal is split at 1024 so the parameter change falls between blocks, exactly at the
    // start of the fifth block.
    std::vector<float> head (x.begin(), x.begin() + changeAt), tail (x.begin() + changeAt, x.end());
    auto out = run (p, { head }, block)[0];
    setReal (p, "output", -24.0f);
    const auto rest = run (p, { tail }, block)[0];
    out.insert (out.end(), rest.begin(), rest.end());

    const float target = juce::Decibels::decibelsToGain (-24.0f);
    for (int i = 0; i < (int) out.size(); ++i)
    {
        // Where the reference is nearly zero, the ratio out/unity is numerically unstable, so
        // those samples are skipped.
        if (std::abs (unity[(size_t) i]) < 1e-3f)
            continue;

        const float gain = out[(size_t) i] / unity[(size_t) i];
        // The first sample of the changed block is already one step into the ramp. Sample 1024 has
        // step 1 and gain 1 + (target - 1)/960, and sample 1983 has step 960 and sits exactly at
        // the target.
        const int step = i - changeAt + 1;
        const float expected = step <= 0 ? 1.0f : step >= ramp ? target
                                                               : 1.0f + (target - 1.0f) * (float) step / (float) ramp;
        ASSERT_NEAR (gain, expected, 1e-4f) << "sample " << i;
    }
}

TEST (ProcessorMeters, ValuesBeforeAndAfterBlocks)
{
    VornelAudioProcessor p;
    EXPECT_EQ (p.attackIntegrity.load(), 1.0f);
    EXPECT_EQ (p.outputLevelDb.load(), -100.0f);
    EXPECT_FALSE (p.conversionActive.load());

    prepare (p, 2, 2, 512, modeStudio);
    run (p, { std::vector<float> (4096, 0.0f) }, 512);
    // A silent block reads -100, the same value as before preparation.
    EXPECT_EQ (p.outputLevelDb.load(), -100.0f) << "silence is floored, not -180 dB";
    EXPECT_EQ (p.attackIntegrity.load(), 1.0f);
    EXPECT_TRUE (p.conversionActive.load());

    for (int mode : { modeMonitor, modePlay, modeStudio })
    {
        setReal (p, "tier", (float) mode);
        run (p, { std::vector<float> (512, 0.0f) }, 512);
        // Only Monitor clears conversionActive; the flag follows the tier after a single block.
        EXPECT_EQ (p.conversionActive.load(), mode != modeMonitor);
    }
}

TEST (ProcessorMeters, OutputLevelIsTheRmsOfTheLastBlock)
{
    VornelAudioProcessor p;
    prepare (p, 1, 2, 1024, modeMonitor);
    const auto x = pluckSignal (1024 * 6);
    const auto out = run (p, { x }, 1024)[0];

    const double rms = rmsOf (out, out.size() - 1024, out.size());
    // The meter reflects only the final 1024-sample block on channel 0, not an average over the
    // whole run.
    EXPECT_NEAR (p.outputLevelDb.load(), 20.0 * std::log10 (rms), 1e-3);
}

TEST (ProcessorMeters, AttackIntegrityStaysOneUntilBothSidesMeasured)
{
    // In Studio the output lags by the latency, so the input meter completes first.
    VornelAudioProcessor p;
    prepare (p, 1, 1, 512, modeStudio);
    // A constant 0.3 input for 4096 samples in Studio must leave integrity at its neutral 1.
    run (p, { std::vector<float> (4096, 0.3f) }, 512);
    EXPECT_EQ (p.attackIntegrity.load(), 1.0f);
}

TEST (ProcessorMeters, AttackIntegrityIsClampedAt1Point2)
{
    // A slow DC swell has almost no attack; the high-passed output turns it into a step.
    VornelAudioProcessor p;
    prepare (p, 1, 1, 512, modeMonitor);

    // The swell rises linearly from 0 toward 0.5 over 96000 samples, but only its first 8192
    // samples are fed.
    std::vector<float> swell (96000);
    for (size_t i = 0; i < swell.size(); ++i)
        swell[i] = 0.5f * (float) i / (float) swell.size();

    float highest = 0.0f;
    for (size_t start = 0; start < 8192; start += 512)
    {
        // Separate run calls on the same processor keep the filter state, so the 512-sample slices
        // behave as one continuous signal.
        run (p, { std::vector<float> (swell.begin() + (long) start, swell.begin() + (long) start + 512) }, 512);
        highest = std::max (highest, p.attackIntegrity.load());
    }

    // Both the highest value seen and the final value must equal exactly 1.2, the clamp.
    EXPECT_EQ (highest, 1.2f);
    EXPECT_EQ (p.attackIntegrity.load(), 1.2f);
}

TEST (ProcessorLatency, ReportedPerModeIncludingSwitchesInsideProcessBlock)
{
    VornelAudioProcessor p;
    // Before preparation the tail is a fixed 14336 samples at 48 kHz, while the latency is 0.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 14336.0 / 48000.0);
    EXPECT_EQ (p.getLatencySamples(), 0) << "nothing is reported before preparation";

    LatencyListener listener;
    p.addListener (&listener);
    prepare (p, 2, 2, 512, modeStudio);
    const int studio = p.engine.latencyStudio;
    const int play = p.engine.latencyPlay;
    EXPECT_GT (studio, play);
    EXPECT_GT (play, 0);
    EXPECT_EQ (p.getLatencySamples(), studio);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), studio / rate);

    struct Step
    {
        int mode;
        int latency;
    };
    const Step steps[] = { { modePlay, play }, { modeMonitor, 0 }, { modeStudio, studio }, { modeMonitor, 0 } };

    for (const auto& s : steps)
    {
        setReal (p, "tier", (float) s.mode);
        // The parameter alone does not change the reported latency. This check holds only because
        // each step's latency differs from the one before it.
        EXPECT_NE (p.getLatencySamples(), s.latency) << "reported by the block, not by the parameter change";

        listener.reported.clear();
        run (p, { std::vector<float> (512, 0.0f) }, 512);
        EXPECT_EQ (p.getLatencySamples(), s.latency);
        // Exactly one notification, carrying the new latency, comes in the first block of a mode;
        // the second block must produce none.
        EXPECT_EQ (listener.reported, std::vector<int> { s.latency }) << "once, in the first block of the mode";
        EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), s.latency / rate);

        listener.reported.clear();
        run (p, { std::vector<float> (512, 0.0f) }, 512);
        EXPECT_TRUE (listener.reported.empty());
    }

    // Preparing again reports the current mode's latency.
    setReal (p, "tier", (float) modePlay);
    // prepareToPlay is called directly, without a layout change, and must pick up the Play tier
    // that was set just before.
    p.prepareToPlay (rate, 512);
    EXPECT_EQ (p.getLatencySamples(), p.engine.latencyPlay);
    p.removeListener (&listener);
}

TEST (ProcessorHandOff, ValuesAreClampedAndFiltersRedesignedOnlyOnRealMoves)
{
    VornelAudioProcessor p;
    prepare (p, 2, 2, 512, modeStudio);
    run (p, { pluckSignal (4096) }, 512);

    // Raw values outside the ranges, as only a misbehaving writer could produce.
    auto raw = [&p] (const char* id, float v)
    { p.apvts.getRawParameterValue (id)->store (v); };
    raw ("sustain", 1.7f);
    raw ("pluck", -0.3f);
    raw ("sub", 2.0f);
    raw ("tight", -1.0f);
    raw ("gate", 1.5f);
    raw ("mix", -0.5f);
    raw ("drive", 3.0f);
    raw ("grit", -2.0f);
    // density and voice go through setReal and stay in range, so the engine must receive them
    // unchanged.
    setReal (p, "density", 1.5f);
    setReal (p, "voice", 2.0f);
    processEmpty (p);

    EXPECT_EQ (p.engine.sustain, 1.0);
    EXPECT_EQ (p.engine.sustainBoost, 1.0);
    EXPECT_EQ (p.engine.pluck, 0.0);
    EXPECT_EQ (p.engine.sub, 1.0);
    EXPECT_EQ (p.engine.tight, 0.0);
    EXPECT_EQ (p.engine.gate, 1.0);
    EXPECT_EQ (p.engine.mix, 0.0);
    EXPECT_EQ (p.engine.voiceStage.drive, 1.0);
    EXPECT_EQ (p.engine.voiceStage.grit, 0.0);
    EXPECT_EQ (p.engine.density, 1.5);
    EXPECT_EQ (p.engine.voiceStage.voice, 2);

    auto sections = [&p]
    { return p.engine.massTonePlay.sections; };
    // Only coefficients are compared; filter states are checked separately below.
    auto same = [] (const Biquad& a, const Biquad& b)
    {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };

    // Tone: a move under 1e-4 keeps the design, a larger one redesigns without touching states.
    const auto before = p.engine.massTonePlay;
    const double tone = p.engine.lastTone;
    // A move of 5e-5, below the 1e-4 threshold, must keep both the design and lastTone.
    raw ("tone", (float) tone + 0.00005f);
    processEmpty (p);
    EXPECT_TRUE (same (p.engine.massTonePlay.sections[1], before.sections[1]));
    EXPECT_EQ (p.engine.lastTone, tone);

    raw ("tone", 0.9f);
    processEmpty (p);
    EXPECT_FALSE (same (p.engine.massTonePlay.sections[1], before.sections[1]));
    EXPECT_FALSE (same (p.engine.massToneStudio.sections[2], before.sections[2]));
    // Section 0 of the Play filter is unchanged, so a tone move redesigns only the later sections.
    EXPECT_TRUE (same (p.engine.massTonePlay.sections[0], before.sections[0]));
    EXPECT_EQ (p.engine.lastTone, (double) 0.9f);
    for (int s = 0; s < 3; ++s)
    {
        // The redesign replaces coefficients but keeps each section's s1 and s2 states, so the
        // audio does not jump.
        EXPECT_EQ (sections()[s].s1, before.sections[s].s1);
        EXPECT_EQ (sections()[s].s2, before.sections[s].s2);
    }

    const double mass = p.engine.lastMass;
    raw ("mass", (float) mass + 0.00005f);
    processEmpty (p);
    EXPECT_TRUE (same (p.engine.massToneMonitor.sections[0], before.sections[0]));

    // A mass move well beyond the threshold redesigns section 0 of the Monitor filter, while the
    // Play states stay as they were.
    raw ("mass", 7.0f);
    processEmpty (p);
    EXPECT_FALSE (same (p.engine.massToneMonitor.sections[0], before.sections[0]));
    EXPECT_EQ (p.engine.lastMass, 7.0);
    EXPECT_EQ (sections()[0].s1, before.sections[0].s1);
}
