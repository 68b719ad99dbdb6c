#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A row of equal segments bound to a choice parameter; the segment of the current choice is highlighted
    and a click on a segment selects that choice as one complete gesture. Create it with makeSegmentedControl. */
class SegmentedControl final : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    SegmentedControl (juce::RangedAudioParameter& parameter, juce::StringArray segmentLabels);
    ~SegmentedControl() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getNumSegments() const noexcept { return labels.size(); }

private:
    friend std::unique_ptr<SegmentedControl> makeSegmentedControl (juce::RangedAudioParameter&, juce::StringArray);

    void parameterChanged (float newValue);

    const juce::StringArray labels;
    int selectedIndex = 0;
    juce::ParameterAttachment attachment;

    friend struct WidgetTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};

/** Builds a control on the parameter and shows its current choice at once. */
std::unique_ptr<SegmentedControl> makeSegmentedControl (juce::RangedAudioParameter& parameter,
                                                        juce::StringArray labels);
