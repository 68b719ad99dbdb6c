#include "editor/HeaderPanel.h"

#include "processor/VornelAudioProcessor.h"

HeaderPanel::HeaderPanel (VornelAudioProcessor& p)
    : processor (&p)
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (24);
}

HeaderPanel::~HeaderPanel() = default;

void HeaderPanel::timerCallback()
{
}

juce::Path HeaderPanel::makeWavePath (float, float, float, float) const
{
    return {};
}

void HeaderPanel::strokeWave (juce::Graphics&, const juce::Path&, float, float) const
{
}

void HeaderPanel::paint (juce::Graphics&)
{
}
