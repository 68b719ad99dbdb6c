#include "editor/VornelAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

/** The window's latency label polls the latency while the audio thread reports a new one on every
    mode change, playing and bypassed, as a host's parameter queue hands the modes over. Under
    ThreadSanitizer any unsynchronised access between the two ends the run. */
TEST (LatencyRace, TheLabelReadsWhileTheAudioThreadSwitchesModes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    VornelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    VornelAudioProcessorEditor::LatencyLabel label;
    label.processor = &processor;

    const juce::StringArray texts { juce::String (0.0, 0) + " ms latency",
                                    juce::String (processor.engine.latencyPlay * 1000.0 / rate, 0) + " ms latency",
                                    juce::String (processor.engine.latencyStudio * 1000.0 / rate, 0) + " ms latency" };

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    auto* mode = processor.apvts.getRawParameterValue ("tier");

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;

                           for (int b = 0; running; ++b)
                           {
                               buffer.clear();
                               mode->store ((float) (b % 3));

                               if (b % 4 < 2)
                                   processor.processBlock (buffer, midi);
                               else
                                   processor.processBlockBypassed (buffer, midi);

                               ++blocks;
                           } });

    int reads = 0;

    while (blocks < 600)
    {
        label.updateText();
        EXPECT_TRUE (texts.contains (label.getText())) << label.getText();
        ++reads;
    }

    running = false;
    audio.join();
    EXPECT_GT (reads, 0);
}
