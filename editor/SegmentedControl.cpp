#include "editor/SegmentedControl.h"

SegmentedControl::SegmentedControl (juce::RangedAudioParameter& parameter, juce::StringArray segmentLabels)
    : labels (std::move (segmentLabels))
    , attachment (
          parameter,
          [this] (float v)
          { parameterChanged (v); },
          nullptr)
{
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::parameterChanged (float newValue)
{
    selectedIndex = juce::roundToInt (newValue);
    repaint();
}

void SegmentedControl::mouseDown (const juce::MouseEvent&)
{
}

void SegmentedControl::paint (juce::Graphics&)
{
}

std::unique_ptr<SegmentedControl> makeSegmentedControl (juce::RangedAudioParameter& parameter,
                                                        juce::StringArray labels)
{
    auto control = std::make_unique<SegmentedControl> (parameter, std::move (labels));
    control->attachment.sendInitialUpdate();
    return control;
}
