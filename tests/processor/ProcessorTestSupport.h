#pragma once

#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Driving the processor as a host does: layouts, preparation, blocks, parameters in real units.
namespace processortest
{
constexpr double rate = 48000.0;
constexpr int modeMonitor = 0;
constexpr int modePlay = 1;
constexpr int modeStudio = 2;

inline void setReal (VornelAudioProcessor& p, const char* id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

// Plucked low notes: a decaying tone with two harmonics, re-struck every half second.
inline std::vector<float> pluckSignal (int length, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) length);
    constexpr int period = 24000;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    for (int i = 0; i < length; ++i)
    {
        const double t = (i % period) / rate;
        const double f = (i / period) % 2 == 0 ? 110.0 : 146.8;
        const double tone = std::sin (twoPi * f * t) + 0.4 * std::sin (twoPi * 2 * f * t) + 0.2 * std::sin (twoPi * 3 * f * t);
        x[(size_t) i] = (float) (amplitude * std::exp (-4.0 * t) * tone / 1.6);
    }

    return x;
}

inline void prepare (VornelAudioProcessor& p, int inputs, int outputs, int blockSize, int mode = modeStudio, double sampleRate = rate)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    EXPECT_TRUE (p.setBusesLayout (layout));
    setReal (p, "tier", (float) mode);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

/** Called before each block with the block's first sample; true runs the block bypassed. */
using BlockHook = std::function<bool (int start)>;

// Runs the whole signal through in blocks of the given size; every channel of the input gets
// the channel's own signal, and the output of each channel is returned.
inline std::vector<std::vector<float>> run (VornelAudioProcessor& p, const std::vector<std::vector<float>>& input, int blockSize, const BlockHook& beforeBlock = {})
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int length = (int) input[0].size();
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();

        for (int c = 0; c < (int) input.size() && c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);

        if (beforeBlock != nullptr && beforeBlock (start))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].data() + start);
    }

    return output;
}

inline void processEmpty (VornelAudioProcessor& p)
{
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
}

inline double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace processortest
