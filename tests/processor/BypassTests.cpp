/*
 * Checks the processor's bypassed path: each input channel must come out as an exact copy delayed
 * by the latency reported for the current mode, and extra output channels must stay silent. The
 * tests also check that a mode change during bypass reports latency and tail as normal processing
 * does, and that the engine keeps running under bypass, so output and meters match a run that was
 * never bypassed once bypass ends. Further checks cover what comes back after bypass, an
 * unprepared processor and blocks that lack a channel. Most tests call prepare, then run with a
 * callback that receives each block's start and returns whether that block is bypassed.
 */
#include "processor/VornelAudioProcessor.h"
#include "tests/engine/EngineTestSignals.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace processortest;

namespace
{
std::vector<std::vector<float>> noiseChannels (int channels, int length)
{
    std::vector<std::vector<float>> input;

    for (int c = 0; c < channels; ++c)
    {
        // Seeds 7, 8, … give each channel different noise, so a swapped or mixed channel fails the
        // comparison.
        const auto noise = enginetest::whiteNoise (length, 7u + (unsigned) c, 0.5);
        input.emplace_back (noise.begin(), noise.end());
    }

    return input;
}

// Largest absolute sample in [from, to); an empty range gives 0.
float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;

    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));

    return peak;
}

/** The first sample at which `output` is not `input` delayed by `delay` samples (silence before
    the input starts), or -1 when it matches from `from` on. */
int firstMismatchOfDelay (const std::vector<float>& output, const std::vector<float>& input, int delay, int from = 0)
{
    for (int i = from; i < (int) output.size(); ++i)
    {
        // With delay 3, outputs 0 to 2 must be exactly 0 and output 5 must equal input 2; exact
        // equality allows no gain change or interpolation.
        const float expected = i >= delay ? input[(size_t) (i - delay)] : 0.0f;

        if (output[(size_t) i] != expected)
            return i;
    }

    return -1;
}
} // namespace

TEST (ProcessorBypass, EveryInputChannelComesOutDelayedByTheReportedLatency)
{
    struct Layout
    {
        int inputs, outputs;
    };

    // Fewer, equal and more outputs than inputs.
    const Layout layouts[] = { { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 1 } };

    for (const double sampleRate : { 44100.0, 48000.0, 384000.0 })
    {
        for (const int mode : { modeMonitor, modePlay, modeStudio })
        {
            for (const auto& layout : layouts)
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, mode " << mode << ", " << layout.inputs << " in "
                                                 << layout.outputs << " out");
                VornelAudioProcessor p;
                prepare (p, layout.inputs, layout.outputs, 256, mode, sampleRate);
                const int latency = p.getLatencySamples();
                // Monitor mode reports no latency; Play and Studio report the engine's own
                // figures.
                EXPECT_EQ (latency, mode == modeMonitor ? 0 : (mode == modePlay ? p.engine.latencyPlay : p.engine.latencyStudio));

                // Blocks longer than prepared, so the delay also runs across chunks.
                const auto input = noiseChannels (layout.inputs, latency + 3000);
                // The callback returns true for every block, so the whole run is bypassed.
                const auto output = run (p, input, 333, [] (int)
                                         { return true; });

                for (int c = 0; c < layout.inputs; ++c)
                    EXPECT_EQ (firstMismatchOfDelay (output[(size_t) c], input[(size_t) c], latency), -1) << "channel " << c;

                // An output with no matching input must be exactly zero, not a copy of another
                // channel.
                for (int c = layout.inputs; c < layout.outputs; ++c)
                    EXPECT_EQ (peakOf (output[(size_t) c], 0, output[(size_t) c].size()), 0.0f) << "channel " << c;
            }
        }
    }
}

TEST (ProcessorBypass, AModeChangeWhileBypassedIsReportedAsProcessBlockReportsIt)
{
    constexpr int block = 500;
    // The change comes in block 20 of 40, leaving 20 blocks on each side.
    const int changeAt = 20 * block;
    const auto input = noiseChannels (2, 40 * block);

    // A fresh processor starts in mode `from`; the "tier" parameter is set to `to` in the block
    // starting at changeAt. Latency and tail are recorded before every block except the first, so
    // each entry is what the previous block left reported.
    const auto runWithModeChange = [&] (VornelAudioProcessor& p, bool bypassed, int from, int to)
    {
        std::vector<int> latencies;
        std::vector<double> tails;
        prepare (p, 2, 2, block, from);

        const auto output = run (p, input, block, [&] (int start)
                                 {
                                     if (start > 0)
                                     {
                                         latencies.push_back (p.getLatencySamples());
                                         tails.push_back (p.getTailLengthSeconds());
                                     }

                                     if (start == changeAt)
                                         setReal (p, "tier", (float) to);

                                     return bypassed; });

        return std::make_tuple (output, latencies, tails);
    };

    const int changes[][2] = { { modeStudio, modePlay }, { modePlay, modeStudio }, { modeMonitor, modeStudio }, { modeStudio, modeMonitor } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (testing::Message() << "mode " << change[0] << " to " << change[1]);
        VornelAudioProcessor playing, bypassed;
        const auto [played, playedLatencies, playedTails] = runWithModeChange (playing, false, change[0], change[1]);
        const auto [passed, passedLatencies, passedTails] = runWithModeChange (bypassed, true, change[0], change[1]);

        // Bypassed and playing runs must report the same latency and tail before every block, so a
        // host sees the switch at the same point either way.
        EXPECT_EQ (passedLatencies, playedLatencies);
        EXPECT_EQ (passedTails, playedTails);
        EXPECT_EQ (passedLatencies.back(), change[1] == modeMonitor ? 0 : (change[1] == modePlay ? bypassed.engine.latencyPlay : bypassed.engine.latencyStudio));

        // From the block of the change on, the input comes out delayed by the new latency.
        const int latency = bypassed.getLatencySamples();

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstMismatchOfDelay (passed[(size_t) c], input[(size_t) c], latency, changeAt), -1) << "channel " << c;
    }
}

/** The engine keeps converting while bypassed: once bypass ends, the output and the meters are
    exactly those of a run that was never bypassed, whenever it began and ended. */
TEST (ProcessorBypass, TheConvertedPartContinuesInTimeWhenBypassEnds)
{
    constexpr int block = 256;
    const auto note = pluckSignal (4 * 24000);

    for (const int mode : { modeMonitor, modePlay, modeStudio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        VornelAudioProcessor never, sometimes;
        prepare (never, 2, 2, block, mode);
        prepare (sometimes, 2, 2, block, mode);
        // Bypassed blocks are expected to give the dry note delayed by this latency.
        const int latency = sometimes.getLatencySamples();

        // Bypassed from the middle of the first note into the second, and briefly during the third.
        const auto bypassedAt = [] (int start)
        { return (start >= 12000 && start < 30000) || (start >= 52000 && start < 53000); };

        std::vector<float> neverIntegrity, sometimesIntegrity, neverLevel, sometimesLevel;
        const auto played = run (never, { note, note }, block, [&] (int)
                                 {
                                     neverIntegrity.push_back (never.attackIntegrity);
                                     neverLevel.push_back (never.outputLevelDb);
                                     return false; });
        const auto mixed = run (sometimes, { note, note }, block, [&] (int start)
                                {
                                    sometimesIntegrity.push_back (sometimes.attackIntegrity);
                                    sometimesLevel.push_back (sometimes.outputLevelDb);
                                    return bypassedAt (start); });

        for (int i = 0; i < (int) note.size(); ++i)
        {
            // i - i % block is the start of the block holding sample i, the start the callback
            // saw; for i = 12100 that is 12032, which is bypassed. Other samples must equal the
            // never-bypassed run bit for bit.
            const auto expected = bypassedAt (i - i % block) ? (i >= latency ? note[(size_t) (i - latency)] : 0.0f)
                                                             : played[0][(size_t) i];
            ASSERT_EQ (mixed[0][(size_t) i], expected) << "sample " << i;
            // Both channels carry the same note, so they must match.
            ASSERT_EQ (mixed[1][(size_t) i], mixed[0][(size_t) i]) << "sample " << i;
        }

        // Identical per-block meter readings show that the engine's analysis kept running through
        // the bypass.
        EXPECT_EQ (sometimesIntegrity, neverIntegrity);
        EXPECT_EQ (sometimesLevel, neverLevel);
    }
}

TEST (ProcessorBypass, NothingHeardBeforeTheBypassReturnsWhenItEnds)
{
    constexpr int block = 512;
    const auto note = pluckSignal (24000);

    for (const int mode : { modePlay, modeStudio })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        VornelAudioProcessor p;
        prepare (p, 2, 2, block, mode);

        // A note, bypass on during it with the input falling silent, then bypass off: silence.
        const int noteLength = 12000, bypassEnd = 48000 + 24000, length = bypassEnd + 96000;
        std::vector<float> input ((size_t) length, 0.0f);
        std::copy_n (note.begin(), noteLength, input.begin());

        const auto output = run (p, { input, input }, block, [&] (int start)
                                 { return start >= noteLength && start < bypassEnd; });

        EXPECT_GT (peakOf (output[0], 0, (size_t) noteLength), 0.05f) << "the note sounds before the bypass";
        // Whatever the engine held of the note when bypass began must not be heard once bypass
        // ends.
        EXPECT_LT (peakOf (output[0], (size_t) bypassEnd, (size_t) length), 1e-5f) << "-100 dBFS";
        EXPECT_LT (peakOf (output[1], (size_t) bypassEnd, (size_t) length), 1e-5f);
    }
}

TEST (ProcessorBypass, UnpreparedItPassesTheInputAsItIs)
{
    VornelAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, -0.5f);
    }

    // No prepare call comes first, so the samples must pass unchanged and the latency must stay 0.
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 63), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 63), -0.5f);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (ProcessorBypass, AChannelMissingFromBlocksCountsAsSilence)
{
    // A direct caller may hand a stereo processor one-channel blocks for longer than the delay ring.
    constexpr int block = 480;
    // 24000 samples in 480-sample blocks: 50 stereo blocks.
    const auto noise = noiseChannels (2, 24000);

    for (const int mode : { modePlay, modeStudio })
    {
        for (const bool bypassedThrough : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (bypassedThrough ? ", bypassed" : ", playing") << " through the one-channel blocks");
            VornelAudioProcessor p;
            prepare (p, 2, 2, block, mode);
            juce::MidiBuffer midi;

            // Sends one block down the bypassed or the normal path.
            const auto process = [&] (juce::AudioBuffer<float>& buffer, bool bypassed)
            {
                if (bypassed)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
            };

            // Stereo noise, then a second of one-channel silence, then stereo silence, which
            // must come out as silence on both channels.
            for (int start = 0; start < (int) noise[0].size(); start += block)
            {
                juce::AudioBuffer<float> stereo (2, block);

                for (int c = 0; c < 2; ++c)
                    stereo.copyFrom (c, 0, noise[(size_t) c].data() + start, block);

                // The noise always goes through the bypassed path, so the delay holds noise on
                // both channels when the one-channel blocks start.
                process (stereo, true);
            }

            // 100 blocks of 480 samples, 48000 in all, each carrying only the first channel.
            for (int start = 0; start < 48000; start += block)
            {
                juce::AudioBuffer<float> mono (1, block);
                mono.clear();
                process (mono, bypassedThrough);
            }

            float peaks[2] = {};

            for (int start = 0; start < 24000; start += block)
            {
                juce::AudioBuffer<float> stereo (2, block);
                stereo.clear();
                // Bypassed stereo silence: noise still held from before the one-channel blocks
                // would show up on the second channel here.
                process (stereo, true);

                for (int c = 0; c < 2; ++c)
                    peaks[c] = std::max (peaks[c], stereo.getMagnitude (c, 0, block));
            }

            // Exactly zero: the missing channel must have counted as silence.
            EXPECT_EQ (peaks[0], 0.0f);
            EXPECT_EQ (peaks[1], 0.0f);
        }
    }
}
