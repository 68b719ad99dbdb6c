#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "editor/VornelAudioProcessorEditor.h"

/** Reaches the editor's private widgets and handlers for the tests. */
struct EditorTestAccess
{
    using Editor = VornelAudioProcessorEditor;

    static juce::Component& content (Editor& e) { return e.content; }
    static std::function<void()>& contentOnResized (Editor& e) { return e.content.onResized; }
    static HeaderPanel& header (Editor& e) { return *e.header; }
    static std::array<juce::Rectangle<int>, 4>& cardBounds (Editor& e) { return e.cardBounds; }
    static juce::Rectangle<int>& monoSafeBadgeBounds (Editor& e) { return e.monoSafeBadgeBounds; }
    static void paintBackground (Editor& e, juce::Graphics& g) { e.paintBackground (g); }
    static SegmentedControl& modeSelector (Editor& e) { return *e.modeSelector; }
    static SegmentedControl& voiceSelector (Editor& e) { return *e.voiceSelector; }
    static AttackIntegrityMeter& attackMeter (Editor& e) { return e.attackMeter; }
    static Editor::LatencyLabel& latencyLabel (Editor& e) { return e.latencyLabel; }
    static juce::ComboBox& presetBox (Editor& e) { return e.presetBox; }
    static juce::TextButton& buttonA (Editor& e) { return e.buttonA; }
    static juce::TextButton& buttonB (Editor& e) { return e.buttonB; }
    static juce::TooltipWindow& tooltipWindow (Editor& e) { return e.tooltipWindow; }
    static juce::ValueTree& slotA (Editor& e) { return e.slotA; }
    static juce::ValueTree& slotB (Editor& e) { return e.slotB; }
    static bool isA (Editor& e) { return e.isA; }
    static const juce::String& currentUserPresetName (Editor& e) { return e.currentUserPresetName; }

    struct KnobView
    {
        const char* parameterId;
        juce::Slider* slider;
        juce::Label* caption;
    };

    /** The twelve knobs in member order, with the identifiers they are bound to. */
    static std::vector<KnobView> knobs (Editor& e)
    {
        return { { "mass", &e.massKnob.slider, &e.massKnob.caption },
                 { "density", &e.densityKnob.slider, &e.densityKnob.caption },
                 { "sustain", &e.sustainKnob.slider, &e.sustainKnob.caption },
                 { "pluck", &e.pluckKnob.slider, &e.pluckKnob.caption },
                 { "sub", &e.subKnob.slider, &e.subKnob.caption },
                 { "tight", &e.tightKnob.slider, &e.tightKnob.caption },
                 { "gate", &e.gateKnob.slider, &e.gateKnob.caption },
                 { "mix", &e.mixKnob.slider, &e.mixKnob.caption },
                 { "tone", &e.toneKnob.slider, &e.toneKnob.caption },
                 { "drive", &e.driveKnob.slider, &e.driveKnob.caption },
                 { "grit", &e.gritKnob.slider, &e.gritKnob.caption },
                 { "output", &e.outputKnob.slider, &e.outputKnob.caption } };
    }

    static void rebuildPresetMenu (Editor& e) { e.rebuildPresetMenu(); }
    static void savePresetDialogFinished (Editor& e, int result, const juce::String& typed)
    {
        e.savePresetDialogFinished (result, typed);
    }
    static void selectSlot (Editor& e, bool toA) { e.selectSlot (toA); }
};

/** Points HOME at a fresh temporary folder for each test, so user presets never touch the real home. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv ("HOME"))
        {
            hadHome = true;
            savedHome = home;
        }

        tempHome = juce::File::createTempFile ("vornel-editor-home");
        ASSERT_TRUE (tempHome.createDirectory().wasOk());
        ::setenv ("HOME", tempHome.getFullPathName().toRawUTF8(), 1);
        ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getParentDirectory(),
                   tempHome);

        processor = std::make_unique<VornelAudioProcessor>();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();

        if (hadHome)
            ::setenv ("HOME", savedHome.c_str(), 1);
        else
            ::unsetenv ("HOME");

        tempHome.deleteRecursively();
    }

    VornelAudioProcessorEditor& openEditor()
    {
        editor = std::make_unique<VornelAudioProcessorEditor> (*processor);
        return *editor;
    }

    float paramValue (const juce::String& id) const
    {
        auto* p = processor->apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setParam (const juce::String& id, float realValue)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    std::unique_ptr<VornelAudioProcessor> processor;
    std::unique_ptr<VornelAudioProcessorEditor> editor;
    juce::File tempHome;

private:
    bool hadHome = false;
    std::string savedHome;
};

inline const juce::StringArray allParameterIds { "tier", "sub", "tight", "gate", "mass", "density", "sustain", "pluck", "voice", "tone", "drive", "grit", "mix", "output" };
