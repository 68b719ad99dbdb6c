/*
 * Shows a choice parameter as a row of equal labelled segments and lets a click pick one. The
 * ParameterAttachment pushes each parameter change into parameterChanged, which rounds it to
 * selectedIndex and repaints. A click maps its x position to a segment index and writes it back
 * through the same attachment as a whole gesture, so the highlight follows the parameter rather
 * than the click. The current value only arrives after sendInitialUpdate, which
 * makeSegmentedControl calls once the control exists.
 */
#include "editor/SegmentedControl.h"

#include "editor/Fonts.h"

// No undo manager is given, so clicks are not recorded for undo.
SegmentedControl::SegmentedControl (juce::RangedAudioParameter& parameter, juce::StringArray segmentLabels)
    : labels (std::move (segmentLabels))
    , attachment (
          parameter,
          [this] (float value)
          { parameterChanged (value); },
          nullptr)
{
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::parameterChanged (float newValue)
{
    // The attachment hands over the real parameter value, so for a choice parameter this is the
    // choice index (for example, 2.0 gives 2). An index outside the labels highlights no segment.
    selectedIndex = juce::roundToInt (newValue);
    repaint();
}

void SegmentedControl::mouseDown (const juce::MouseEvent& event)
{
    const auto n = labels.size();

    if (n <= 0)
        return;

    // Example: a width of 300 with three labels makes 100 px segments, so a click at x = 250 gives
    // 2.5 and picks index 2.
    const auto segmentWidth = (float) getWidth() / (float) n;
    const auto position = event.position.x / segmentWidth;

    // Clamped as a float first: a zero width would otherwise turn an infinity into an int.
    int index = 0;

    // A click left of the control fails both tests and stays at index 0. So does x = 0 on a zero
    // width, where 0/0 is NaN.
    if (position >= (float) (n - 1))
        index = n - 1;
    else if (position > 0.0f)
        index = (int) position;

    // Does nothing when that choice is already set, so the host sees no gesture.
    attachment.setValueAsCompleteGesture ((float) index);
}

void SegmentedControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The corner radius follows the height, so the shape keeps its proportions at any size.
    const auto corner = 0.24f * h;
    const auto n = labels.size();

    g.setColour (juce::Colour (0xff141419));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // A dark line just inside the top edge, inset by the corner radius.
    g.drawLine (corner, 1.0f, w - corner, 1.0f, 1.2f);

    g.setColour (juce::Colour (0xff30303c));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), corner, 1.0f);

    // jmax stops an empty label list from dividing by zero; the loop then draws nothing.
    const auto segmentWidth = w / (float) juce::jmax (1, n);
    const auto labelWidth = juce::jmax (0.0f, segmentWidth);

    g.setFont (makeFont (11.0f, true, 0.08f));

    for (int i = 0; i < n; ++i)
    {
        const auto sx = (float) i * segmentWidth;
        auto labelColour = juce::Colour (0xff8a8a97);

        if (i == selectedIndex)
        {
            // The highlight is inset 2.5 px inside its segment, and its size is kept from going
            // below zero.
            const juce::Rectangle<float> q (
                sx + 2.5f,
                2.5f,
                juce::jmax (0.0f, labelWidth - 5.0f),
                juce::jmax (0.0f, h - 5.0f));

            g.setColour (juce::Colour (0xff9b6bff).withAlpha (0.3f));
            // A soft glow 1.5 px larger than the highlight, drawn behind it.
            g.fillRoundedRectangle (q.expanded (1.5f), corner);

            g.setGradientFill (juce::ColourGradient (
                juce::Colour (0xffac82ff),
                q.getX(),
                q.getY(),
                juce::Colour (0xff8656f2),
                q.getX(),
                q.getBottom(),
                false));
            // Very low controls would make the corner negative.
            g.fillRoundedRectangle (q, juce::jmax (0.0f, corner - 1.5f));

            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.drawLine (q.getX() + 4.0f, q.getY() + 1.0f, q.getRight() - 4.0f, q.getY() + 1.0f, 1.0f);

            labelColour = juce::Colours::white;
        }

        g.setColour (labelColour);
        // Each label is centred in its whole segment: white on the selected segment, grey
        // elsewhere.
        g.drawText (labels[i], juce::Rectangle<float> (sx, 0.0f, labelWidth, h), juce::Justification::centred, true);
    }
}

std::unique_ptr<SegmentedControl> makeSegmentedControl (juce::RangedAudioParameter& parameter,
                                                        juce::StringArray labels)
{
    auto control = std::make_unique<SegmentedControl> (parameter, std::move (labels));
    // Fetches the parameter's current value through parameterChanged, so selectedIndex is correct
    // before the first paint. A control made by the constructor alone shows index 0 until the
    // parameter next changes.
    control->attachment.sendInitialUpdate();
    return control;
}
