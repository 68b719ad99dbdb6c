/*
 * Declares the plug-in editor and its helper types. Every widget is a member or owned pointer of
 * the editor and is parented to the ContentComp member. That member is declared first, so it is
 * built before and destroyed after every widget inside it. Knob pairs a slider, a caption and a
 * parameter attachment. LatencyLabel polls the processor's reported latency, the preset ids split
 * into factory, user and action values, and slotA and slotB hold the two A/B states.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "editor/AttackIntegrityMeter.h"
#include "editor/HeaderPanel.h"
#include "editor/SegmentedControl.h"
#include "editor/VornelLookAndFeel.h"
#include "processor/VornelAudioProcessor.h"

/** The plug-in window: a fixed 780 x 560 layout drawn scaled to the window's width. */
class VornelAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VornelAudioProcessorEditor (VornelAudioProcessor&);
    ~VornelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int designWidth = 780;
    static constexpr int designHeight = 560;

    /* Menu item ids: factory presets start at 1, user presets use 1000–8999, and the save and
       delete actions lie above the user range, so user and action ids never overlap. */
    static constexpr int firstFactoryPresetId = 1;
    static constexpr int firstUserPresetId = 1000;
    static constexpr int lastUserPresetId = 8999;
    static constexpr int savePresetItemId = 9001;
    static constexpr int deletePresetItemId = 9002;

    /** Shows the latency the processor reports, in milliseconds. */
    struct LatencyLabel final : public juce::Label
        , public juce::Timer
    {
        LatencyLabel();
        ~LatencyLabel() override;

        void timerCallback() override;
        void updateText();

        /* Null until the editor sets it; updateText does nothing while it is null. */
        VornelAudioProcessor* processor = nullptr;
    };

private:
    friend struct EditorTestAccess;

    /** The single child that holds every widget; it keeps design units and is scaled as a whole. */
    struct ContentComp final : public juce::Component
    {
        ~ContentComp() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        /* Set by the editor and cleared in the destructor. */
        std::function<void (juce::Graphics&)> onPaint;
        std::function<void()> onResized;
    };

    struct Knob
    {
        juce::Slider slider;
        juce::Label caption;
        /* Declared after the slider, so it is destroyed first and never outlives the slider it is
           bound to. */
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void setupKnob (Knob&, const juce::String& parameterId, const juce::String& captionText);
    void layoutContent();
    /* Static: it only positions the given knobs and touches no editor state. */
    static void layoutKnobRow (juce::Rectangle<int> card, Knob* const* knobs, int count, int top);
    void paintBackground (juce::Graphics&);

    void rebuildPresetMenu();
    void presetMenuChanged();
    void showSavePresetDialog();
    void userPresetLoadFailed (const juce::String& name);
    bool isListedUserPreset (const juce::String& name) const;
    void savePresetDialogFinished (int result, const juce::String& enteredName);
    void askToReplacePreset (const juce::String& name, const juce::String& cleanName);
    void saveUserPreset (const juce::String& name);
    void selectPresetByName (const juce::String& name);
    void selectSlot (bool toA);
    void updateSlotButtons();

    /* Declared first, so it is built before and destroyed after every widget parented to it. */
    ContentComp content;
    std::unique_ptr<HeaderPanel> header;
    /* Filled by layoutContent. */
    std::array<juce::Rectangle<int>, 4> cardBounds;
    juce::Rectangle<int> monoSafeBadgeBounds;

    VornelAudioProcessor& processorRef;
    VornelLookAndFeel lookAndFeel;

    Knob massKnob, densityKnob, sustainKnob, pluckKnob, subKnob, tightKnob, gateKnob, mixKnob, toneKnob,
        driveKnob, gritKnob, outputKnob;

    std::unique_ptr<SegmentedControl> modeSelector;
    std::unique_ptr<SegmentedControl> voiceSelector;
    AttackIntegrityMeter attackMeter;
    LatencyLabel latencyLabel;

    juce::ComboBox presetBox;
    juce::String currentUserPresetName;

    juce::TextButton buttonA { "A" };
    juce::TextButton buttonB { "B" };
    /* Full parameter-state copies for the A/B comparison; isA marks which slot is active. */
    juce::ValueTree slotA;
    juce::ValueTree slotB;
    bool isA = true;

    /* Declared last; its parent is the editor itself rather than content. */
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornelAudioProcessorEditor)
};
