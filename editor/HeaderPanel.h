#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VornelAudioProcessor;

/** The animated strip across the top of the window: waves following the output level, the logo and the
    product line. Takes no mouse clicks. */
class HeaderPanel final : public juce::Component
    , private juce::Timer
{
public:
    explicit HeaderPanel (VornelAudioProcessor& processor);
    ~HeaderPanel() override;

    void paint (juce::Graphics&) override;

    float getPhase() const noexcept { return phase; }
    float getShownLevel() const noexcept { return shownLevel; }

private:
    void timerCallback() override;

    juce::Path makeWavePath (float cycles, float amplitude, float speed, float offset) const;
    void strokeWave (juce::Graphics&, const juce::Path&, float thickness, float alpha) const;

    VornelAudioProcessor* processor;
    float phase = 0.0f;
    float shownLevel = 0.0f;

    friend struct WidgetTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
};
