#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <dlfcn.h>

#include "editor/VornelAudioProcessorEditor.h"
#include "tests/PrivateHome.h"
#include "tests/editor/WidgetTestSupport.h"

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

namespace editortest
{
/** Makes a bare virtual display fit for dialogs, before JUCE opens it:
    - Xvfb without a window manager lacks atoms such as WM_PROTOCOLS, which JUCE 7 looks up once
      and uses as if they existed (X error BadAtom on the first desktop window). They are made on a
      connection kept open, so that the server cannot reset and forget them.
    - X errors are ignored, as JUCE's own standalone apps do: a closed dialog's window can still be
      asked about once (BadWindow), and Xlib's default handler would end the process. */
inline bool prepareVirtualDisplay()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    const auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));

    if (openDisplay == nullptr || internAtom == nullptr || setErrorHandler == nullptr)
        return false;

    setErrorHandler ([] (void*, void*)
                     { return 0; });

    auto* display = openDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);

    return true;
}

inline const bool virtualDisplayPrepared = prepareVirtualDisplay();
} // namespace editortest

/** Points HOME at a fresh temporary folder for each test, so user presets never touch the real home. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home.emplace ("vornel-editor-home");
        tempHome = home->folder;
        ASSERT_TRUE (tempHome.isDirectory());
        ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getParentDirectory(),
                   tempHome);

        processor = std::make_unique<VornelAudioProcessor>();
    }

    void TearDown() override
    {
        closeDialogs();
        editor.reset();
        processor.reset();
        home.reset();
    }

    /** Dismisses any dialog a test left open, as Cancel or the escape key would, and runs its callback. */
    static void closeDialogs()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int attempt = 0; attempt < 10 && modal.getNumModalComponents() > 0; ++attempt)
        {
            modal.cancelAllModalComponents();
            widgettest::pumpMessages();
        }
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
    std::optional<privatehome::PrivateHome> home;
};

inline const juce::StringArray allParameterIds { "tier", "sub", "tight", "gate", "mass", "density", "sustain", "pluck", "voice", "tone", "drive", "grit", "mix", "output" };
