#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VornelAudioProcessor;

/** Shows the smoothed attack-integrity ratio as 30 segments over 0 ... 1.2 with a mark at 0.6 and a readout;
    greyed while the processor does no conversion. Polls the processor 24 times a second. */
class AttackIntegrityMeter final : public juce::Component
    , public juce::SettableTooltipClient
    , private juce::Timer
{
public:
    explicit AttackIntegrityMeter (VornelAudioProcessor& processor);
    ~AttackIntegrityMeter() override;

    void paint (juce::Graphics&) override;

    float getShownValue() const noexcept { return shownValue; }
    bool isActive() const noexcept { return active; }

private:
    void timerCallback() override;

    VornelAudioProcessor* processor;
    float shownValue = 1.0f;
    bool active = false;

    friend struct WidgetTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AttackIntegrityMeter)
};
