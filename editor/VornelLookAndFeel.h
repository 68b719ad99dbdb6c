/*
 * Supplies the editor's own drawing by overriding two LookAndFeel_V4 hooks, button backgrounds and
 * rotary sliders, while every other widget keeps the base class drawing. JUCE calls these
 * overrides itself whenever a component using this look-and-feel repaints, so nothing here is
 * called directly.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's knobs and button backgrounds; everything else stays LookAndFeel_V4's dark scheme. */
class VornelLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    VornelLookAndFeel() = default;
    ~VornelLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;
};
