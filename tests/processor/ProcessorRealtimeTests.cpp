#include "RealtimeProbe.h"
#include "processor/VornelAudioProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using processortest::setReal;

TEST (RealtimeProbe, SeesHeapCallsAndLocksOfThisThread)
{
    realtime_probe::begin();
    // Called through pointers the compiler cannot see through, so no pair is optimised away.
    void* (*volatile allocate) (size_t) = std::malloc;
    void (*volatile release) (void*) = std::free;
    void* (*volatile allocateObject) (size_t) = ::operator new;
    void (*volatile releaseObject) (void*) = ::operator delete;

    release (allocate (64));
    releaseObject (allocateObject (64));
    {
        juce::CriticalSection lock;
        const juce::ScopedLock sl (lock);
    }
    const auto counts = realtime_probe::end();

    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
    EXPECT_EQ (counts.locks, 1);
}

TEST (ProcessorRealtime, ProcessingPlayingOrBypassedAllocatesNothingAndLocksOnlyToReportLatency)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 4096;
    const int blockSizes[] = { 1, 7, 333, 4096 };

    struct HostListener final : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    // Listening as a plug-in wrapper does, so the latency report reaches somebody.
    HostListener listener;
    VornelAudioProcessor p;
    p.addListener (&listener);
    p.setRateAndBufferSizeDetails (rate, prepared);
    p.prepareToPlay (rate, prepared);

    // What the base class's latency report takes by itself, with nobody listening.
    realtime_probe::begin();
    p.setLatencySamples (p.getLatencySamples() + 1);
    const auto reportCost = realtime_probe::end();
    p.prepareToPlay (rate, prepared);

    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    int64_t position = 0;
    int blocks = 0, bypassedBlocks = 0;

    // Each step changes something between blocks, as a host or the window would.
    const std::function<void()> changes[] = {
        [] {},
        [&]
        { setReal (p, "tier", 1.0f); },
        [&]
        { setReal (p, "tone", 0.8f); },
        [&]
        { setReal (p, "mass", -2.0f); },
        [&]
        { setReal (p, "voice", 2.0f); },
        [&]
        { setReal (p, "output", 6.0f); },
        [&]
        { setReal (p, "tier", 0.0f); },
        [&]
        { setReal (p, "drive", 0.7f); setReal (p, "grit", 0.5f); setReal (p, "gate", 0.4f); },
        [&]
        { setReal (p, "tier", 2.0f); setReal (p, "sub", 0.8f); setReal (p, "sustain", 0.6f); },
        [&]
        { setReal (p, "voice", 1.0f); setReal (p, "density", 1.4f); setReal (p, "tight", 0.9f); },
        [&]
        { setReal (p, "pluck", 0.9f); setReal (p, "mix", 0.5f); setReal (p, "output", -12.0f); },
        [&]
        { setReal (p, "tier", 1.0f); },
        [&]
        { setReal (p, "tier", 2.0f); },
        // Values no parameter may hold, as a misbehaving host or writer could leave them.
        [&]
        {
            p.apvts.getRawParameterValue ("density")->store (std::numeric_limits<float>::quiet_NaN());
            p.apvts.getRawParameterValue ("mass")->store (std::numeric_limits<float>::infinity());
            p.apvts.getRawParameterValue ("voice")->store (std::numeric_limits<float>::quiet_NaN());
            p.apvts.getRawParameterValue ("output")->store (1.0e9f);
        },
        [&]
        { setReal (p, "density", 1.0f); setReal (p, "mass", 3.0f); setReal (p, "voice", 0.0f); setReal (p, "output", 0.0f); },
    };

    for (int step = 0; step < (int) std::size (changes); ++step)
    {
        const auto& change = changes[step];

        for (const int size : blockSizes)
        {
            change();
            const bool modeChanges = (int) p.apvts.getRawParameterValue ("tier")->load() != p.engine.mode;

            // Enough blocks of this size to cross the engine's analysis and shifter boundaries.
            const int count = std::max (1, 12000 / size);
            for (int b = 0; b < count; ++b)
            {
                buffer.setSize (2, size, false, false, true);
                realtime_probe::fillPlucked (buffer, position, rate);

                // Bypass comes and goes as a host switches it, a few blocks at a time; every other
                // step starts bypassed, so that mode changes are reported from both paths.
                const bool bypassed = (b / 3 + step) % 2 == 1;

                realtime_probe::begin();
                if (bypassed)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
                const auto counts = realtime_probe::end();
                ++blocks;
                bypassedBlocks += bypassed ? 1 : 0;

                const bool reported = modeChanges && b == 0;
                ASSERT_EQ (counts.allocations, 0) << "block size " << size << ", block " << b;
                ASSERT_EQ (counts.frees, 0) << "block size " << size << ", block " << b;
                ASSERT_EQ (counts.locks, reported ? reportCost.locks : 0) << "block size " << size << ", block " << b;
            }
        }
    }

    EXPECT_GT (blocks, 1000);
    EXPECT_GT (bypassedBlocks, 300);
    EXPECT_GT (reportCost.locks, 0) << "the probe must see the listener lock";
    p.removeListener (&listener);
}
