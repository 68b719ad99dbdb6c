#include "editor/VornelLookAndFeel.h"

VornelLookAndFeel::~VornelLookAndFeel() = default;

void VornelLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void VornelLookAndFeel::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
}
