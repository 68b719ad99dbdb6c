/*
 * Prepares a processor and runs one cleared stereo block with no MIDI, expecting complete silence
 * to come out.
 */
#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Sanitized, ProcessorBuildsAndRuns)
{
    VornelAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}
