/*
 * Builds and lays out the plug-in window. The constructor styles twelve knobs bound to parameters
 * by SliderAttachment, and adds the header, meter, two segmented choice controls, latency label,
 * preset menu and A/B buttons to the editor. It then moves all of them except the tooltip window
 * into one content component. Content always keeps the 780 x 560 design size and is laid out by
 * layoutContent through its onResized callback; window resizes only change the scale transform
 * applied to it, and a constrainer keeps the window at that aspect ratio. setSize comes last, so
 * the first layout runs only after every widget exists.
 */
#include "editor/VornelAudioProcessorEditor.h"

#include "editor/Fonts.h"

namespace
{
constexpr double fixedAspectRatio = 1.3928571428571428; // 780 / 560
// The limits are 0.75x (585 x 420) and 1.6x (1248 x 896) of the design size, and both keep the
// aspect ratio.
constexpr int minimumWidth = 585;
constexpr int minimumHeight = 420;
constexpr int maximumWidth = 1248;
constexpr int maximumHeight = 896;
// Tooltips appear after the pointer has rested this long over a widget.
constexpr int tooltipDelayMs = 700;
// The latency text refreshes four times a second, so a mode change shows within 250 ms.
constexpr int latencyLabelHz = 4;
// Used as the divisor when the processor reports an implausibly low rate.
constexpr double fallbackSampleRate = 48000.0;
constexpr double minimumPlausibleSampleRate = 1000.0;

const juce::Colour cyan { 0xff45d4e0 };
const juce::Colour captionColour { 0xffb9b9c8 };

const char* const abTooltip = "A/B compare. Each slot holds a full setting; click to flip between them. Dial in A, "
                              "click B, dial a variation, then A/B to pick the winner.";
} // namespace

//==============================================================================
VornelAudioProcessorEditor::ContentComp::~ContentComp()
{
    // The callbacks capture the editor, so they are dropped here, before the Component base is
    // destroyed.
    onResized = nullptr;
    onPaint = nullptr;
}

void VornelAudioProcessorEditor::ContentComp::paint (juce::Graphics& g)
{
    // Unset callbacks are skipped, so a paint or resize before the editor wires them does nothing.
    if (onPaint)
        onPaint (g);
}

void VornelAudioProcessorEditor::ContentComp::resized()
{
    if (onResized)
        onResized();
}

//==============================================================================
VornelAudioProcessorEditor::LatencyLabel::LatencyLabel()
{
    // Ticks start at once, but updateText does nothing until the editor sets processor.
    startTimerHz (latencyLabelHz);
}

VornelAudioProcessorEditor::LatencyLabel::~LatencyLabel() = default;

void VornelAudioProcessorEditor::LatencyLabel::timerCallback()
{
    updateText();
}

void VornelAudioProcessorEditor::LatencyLabel::updateText()
{
    if (processor == nullptr)
        return;

    auto sampleRate = processor->getSampleRate();

    // Before preparation JUCE reports 0 Hz.
    if (sampleRate < minimumPlausibleSampleRate)
        sampleRate = fallbackSampleRate;

    // The audio thread reports a mode's latency as it changes; the base class's copy is no atomic.
    const auto ms = (double) processor->getReportedLatencySamples() * 1000.0 / sampleRate;
    // Example: 5376 samples at 48 kHz gives 112 ms.
    setText (juce::String (ms, 0) + " ms latency", juce::dontSendNotification);
}

//==============================================================================
VornelAudioProcessorEditor::VornelAudioProcessorEditor (VornelAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , attackMeter (p)
    , tooltipWindow (this, tooltipDelayMs)
{
    // Each knob gets its style, caption, parameter attachment and default reset here. Every widget
    // is added to the editor for now and moved into content further down.
    setupKnob (massKnob, "mass", "MASS");
    setupKnob (densityKnob, "density", "DENSITY");
    setupKnob (sustainKnob, "sustain", "SUSTAIN");
    setupKnob (pluckKnob, "pluck", "PLUCK");
    setupKnob (subKnob, "sub", "SUB");
    setupKnob (tightKnob, "tight", "TIGHT");
    setupKnob (gateKnob, "gate", "GATE");
    setupKnob (mixKnob, "mix", "MIX");
    setupKnob (toneKnob, "tone", "TONE");
    setupKnob (driveKnob, "drive", "DRIVE");
    setupKnob (gritKnob, "grit", "GRIT");
    setupKnob (outputKnob, "output", "OUTPUT");

    densityKnob.slider.setTooltip (
        "Rebuilds the bass harmonic ladder (H2-H5) that an octave-down guitar loses - the dense, full low end a "
        "real bass has. 1.0 = the measured real-bass profile.");
    massKnob.slider.setTooltip ("Weight of the fundamental (low shelf @40 Hz). Adds sub foundation without mud.");
    sustainKnob.slider.setTooltip (
        "String mass over time: sustain bloom + faster high-partial decay, like heavy bass strings (shifted "
        "guitar 'shimmers' too long). 0 = natural, as played.");
    pluckKnob.slider.setTooltip (
        "The attack, reshaped after the shift. Left = finger/thump (rounder, darker), centre = as played, right = "
        "hard pick. Palm mutes stay tight automatically.");
    subKnob.slider.setTooltip (
        "A -24 octave layer under 120 Hz, derived from your actual signal (never synthesized). The 'blend two "
        "octaves for beef' trick, band-limited and phase-coherent. Studio mode.");
    tightKnob.slider.setTooltip (
        "Excursion control: the low end compresses when you dig in, like real strings and real speakers - the "
        "'takes compression like a bass' feel.");
    gateKnob.slider.setTooltip (
        "Input noise gate. DI hiss shifted an octave down is warbly between-note garbage - raise until the "
        "silence is silent. 0 = off.");
    mixKnob.slider.setTooltip (
        "Wet/dry. Full right = the bass track (wet only). Blend left to layer the dry guitar over the bass - "
        "phase-coherent octaver doubling on one track.");
    driveKnob.slider.setTooltip ("Tube-style saturation on the mids/highs (lows stay clean). 0 = clean conversion.");
    gritKnob.slider.setTooltip ("A hotter parallel stage on top of Drive - Quorvane-style metal-bass bite.");

    // The header reads the processor's output level on its own timer.
    header = std::make_unique<HeaderPanel> (processorRef);
    addAndMakeVisible (*header);

    addAndMakeVisible (attackMeter);

    // Segments follow the parameter's choice order, so index 0 is MONITOR. The "tier" and "voice"
    // parameters must exist, because the result of getParameter is dereferenced.
    modeSelector = makeSegmentedControl (*processorRef.apvts.getParameter ("tier"), { "MONITOR", "PLAY", "STUDIO" });
    modeSelector->setTooltip (
        "Monitor: octave off, ~0 latency - track tight to a click, convert on playback. Play: hear the bass while "
        "you play (~65 ms). Studio: full-quality render (~112 ms, PDC-compensated).");
    addAndMakeVisible (*modeSelector);

    voiceSelector = makeSegmentedControl (*processorRef.apvts.getParameter ("voice"), { "P", "J", "MODERN" });
    voiceSelector->setTooltip (
        "Body voicing. P = classic thump (flat, the reference voice). J = mid growl. Modern = scooped, "
        "piano-string.");
    addAndMakeVisible (*voiceSelector);

    // The pointer is set before the first updateText, so the label shows a value at once instead
    // of after the first tick.
    latencyLabel.processor = &processorRef;
    latencyLabel.setFont (makeFont (11.0f));
    latencyLabel.setColour (juce::Label::textColourId, cyan);
    latencyLabel.setJustificationType (juce::Justification::centredLeft);
    latencyLabel.updateText();
    addAndMakeVisible (latencyLabel);

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff26262e));
    presetBox.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    presetBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3a44));
    presetBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9b6bff));
    presetBox.onChange = [this]
    { presetMenuChanged(); };
    rebuildPresetMenu();
    addAndMakeVisible (presetBox);

    // Both slots start from the current state. createCopy is a deep copy, so later edits to one
    // slot leave the other untouched.
    slotA = processorRef.apvts.copyState();
    slotB = slotA.createCopy();

    for (auto* button : { &buttonA, &buttonB })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c38));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff9b6bff));
        addAndMakeVisible (*button);
    }

    buttonA.setTooltip (abTooltip);
    // B shows the same tooltip text as A.
    buttonB.setTooltip (buttonA.getTooltip());

    buttonA.onClick = [this]
    { selectSlot (true); };
    buttonB.onClick = [this]
    { selectSlot (false); };

    updateSlotButtons();

    // Content paints the background and lays out the widgets through these callbacks. They must be
    // set before setSize below triggers the first resize.
    content.onPaint = [this] (juce::Graphics& g)
    { paintBackground (g); };
    content.onResized = [this]
    { layoutContent(); };

    // This takes a copy of the child list, because moving each child into content removes it from
    // the editor's own list during the loop.
    const auto children = getChildren();

    for (auto* child : children)
        if (child != &tooltipWindow)
            content.addChildComponent (child);

    addAndMakeVisible (content);
    tooltipWindow.toFront (false);

    // The host can resize the window; no corner resizer of its own is added.
    setResizable (true, false);

    if (auto* boundsConstrainer = getConstrainer())
    {
        boundsConstrainer->setFixedAspectRatio (fixedAspectRatio);
        boundsConstrainer->setMinimumSize (minimumWidth, minimumHeight);
        boundsConstrainer->setMaximumSize (maximumWidth, maximumHeight);
    }

    // Reset to nullptr in the destructor, before the lookAndFeel member is destroyed.
    setLookAndFeel (&lookAndFeel);
    // The last step: it triggers resized, which sizes content and runs layoutContent with every
    // widget in place.
    setSize (designWidth, designHeight);
}

VornelAudioProcessorEditor::~VornelAudioProcessorEditor()
{
    // Detaches the member look-and-feel before the members are destroyed; JUCE asserts if a
    // LookAndFeel is deleted while still in use.
    setLookAndFeel (nullptr);
}

void VornelAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Covers any pixels that the scaled content leaves uncovered.
    g.fillAll (juce::Colours::black);
}

void VornelAudioProcessorEditor::resized()
{
    // The content keeps its design size; only the transform follows the window, so nothing is re-laid.
    content.setTransform (juce::AffineTransform());
    content.setBounds (0, 0, designWidth, designHeight);

    // The scale follows the width alone, since the constrainer keeps the height in ratio. For
    // example, a 1092 px wide window gives 1.4 and draws the content at 1092 x 784.
    const auto scale = (float) getWidth() / (float) designWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
}

//==============================================================================
void VornelAudioProcessorEditor::setupKnob (Knob& knob, const juce::String& parameterId, const juce::String& captionText)
{
    constexpr int textBoxWidth = 62;
    constexpr int textBoxHeight = 15;

    // The knob turns on either horizontal or vertical drag, and its value text sits in a 62 x 15
    // box below it.
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    knob.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    knob.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (knob.slider);

    knob.caption.setText (captionText, juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setFont (makeFont (10.5f, true));
    knob.caption.setColour (juce::Label::textColourId, captionColour);
    addAndMakeVisible (knob.caption);

    // The attachment sets the slider's range and value from the parameter and keeps the two in
    // step.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts,
                                                                                              parameterId,
                                                                                              knob.slider);

    // A double-click, or a click with Alt held, resets the knob to its default. getDefaultValue is
    // normalised 0..1, so it is converted to the parameter's own range first.
    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
        knob.slider.setDoubleClickReturnValue (true,
                                               (double) parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                               juce::ModifierKeys::altModifier);

    // Refreshes the text box so it shows the attached value immediately.
    knob.slider.updateText();
}

void VornelAudioProcessorEditor::layoutKnobRow (juce::Rectangle<int> card, Knob* const* knobs, int count, int top)
{
    // count must be at least 1, since the column width divides by it.
    jassert (count >= 1);

    // The card is inset 16 x 10 px, then the title row of height top is removed.
    auto row = card.reduced (16, 10).withTrimmedTop (top);
    // Integer division leaves spare pixels unused at the right. For example, a 338 px row gives
    // four 84 px columns and 2 spare px.
    const auto columnWidth = row.getWidth() / count;

    for (int i = 0; i < count; ++i)
    {
        auto column = row.removeFromLeft (columnWidth);
        // A 15 px caption sits above; the slider fills the rest with a 2 px margin.
        knobs[i]->caption.setBounds (column.removeFromTop (15));
        knobs[i]->slider.setBounds (column.reduced (2));
    }
}

void VornelAudioProcessorEditor::layoutContent()
{
    constexpr int footerHeight = 30;
    constexpr int headerHeight = 76;
    constexpr int cardGap = 12;
    constexpr int knobTitleRow = 26;

    // Works in design units, because resized only ever gives content the 780 x 560 size.
    auto r = content.getLocalBounds();
    const auto w = r.getWidth();

    // jmin keeps the footer trim within the available height.
    r.removeFromBottom (juce::jmin (footerHeight, r.getHeight()));

    header->setBounds (0, 0, w, headerHeight);
    // The preset menu ends 16 px from the right edge, with B 6 px and A 4 px further left, all on
    // one 26 px row over the header strip. They were added after the header, so they sit above it.
    presetBox.setBounds (w - 196, 25, 180, 26);
    buttonB.setBounds (w - 230, 25, 28, 26);
    buttonA.setBounds (w - 262, 25, 28, 26);

    // At design size this leaves a 752 x 434 area at (14, 86), giving four 370 x 211 cards with 12
    // px gaps.
    const auto area = r.withTrimmedTop (headerHeight).reduced (14, 10);
    const auto cw = (area.getWidth() - cardGap) / 2;
    const auto ch = (area.getHeight() - cardGap) / 2;

    const auto track = area.withSize (cw, ch);
    // Card order is top-left, top-right, bottom-left, bottom-right.
    cardBounds[0] = track;
    cardBounds[1] = track.translated (cw + cardGap, 0);
    cardBounds[2] = track.translated (0, ch + cardGap);
    cardBounds[3] = track.translated (cw + cardGap, ch + cardGap);

    {
        auto t = cardBounds[0].reduced (16, 10).withTrimmedTop (22);
        modeSelector->setBounds (t.removeFromTop (26));
        t.removeFromTop (10);
        attackMeter.setBounds (t.removeFromTop (38));
        t.removeFromTop (12);

        // The gate knob takes a 128 px column at the right of the first card. The latency label
        // and mono badge stack in what remains to its left, 10 px away.
        auto gateColumn = t.removeFromRight (128);
        gateKnob.caption.setBounds (gateColumn.removeFromTop (14));
        gateKnob.slider.setBounds (gateColumn.reduced (4, 0));

        t.removeFromRight (10);
        t = t.withTrimmedTop (6);
        latencyLabel.setBounds (t.removeFromTop (18));
        t.removeFromTop (4);
        // Only a rectangle is kept here; no widget is placed in it.
        monoSafeBadgeBounds = t.removeFromTop (16);
    }

    {
        Knob* const knobs[] = { &massKnob, &densityKnob, &sustainKnob, &pluckKnob };
        layoutKnobRow (cardBounds[1], knobs, 4, knobTitleRow);
    }

    {
        auto b = cardBounds[2].reduced (16, 10).withTrimmedTop (24);
        // The voice selector is narrowed by 28 px on each side.
        voiceSelector->setBounds (b.removeFromTop (28).reduced (28, 0));
        b.removeFromTop (6);

        // Three equal columns for tone, sub and tight, laid out like layoutKnobRow but below the
        // selector.
        const auto cw3 = b.getWidth() / 3;

        for (auto* knob : { &toneKnob, &subKnob, &tightKnob })
        {
            auto column = b.removeFromLeft (cw3);
            knob->caption.setBounds (column.removeFromTop (15));
            knob->slider.setBounds (column.reduced (2));
        }
    }

    {
        Knob* const knobs[] = { &driveKnob, &gritKnob, &mixKnob, &outputKnob };
        layoutKnobRow (cardBounds[3], knobs, 4, knobTitleRow);
    }
}
