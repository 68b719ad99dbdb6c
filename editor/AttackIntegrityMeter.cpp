/*
 * A timer reads the processor's conversion flag and attack-integrity value, clamps the value to 0
 * ... 1.2 and moves the shown value a fixed share of the way towards it before asking for a
 * repaint. paint uses only the state the timer left. It draws a title line, a bar of segments lit
 * from the left up to the shown value, a glow on the last lit segment, a tick at the target and a
 * readout. While conversion is off, nothing is lit and the text is dimmed.
 */
#include "editor/AttackIntegrityMeter.h"

#include "editor/Fonts.h"
#include "processor/VornelAudioProcessor.h"

namespace
{
constexpr int numSegments = 30;
constexpr float maxValue = 1.2f;
constexpr float targetValue = 0.6f;
constexpr float minimumLitValue = 0.02f;
// One step per tick shrinks the gap to the target by a factor of 0.85, so after 14 ticks (a little
// under 0.6 s at 24 a second) about a tenth of it is left.
constexpr float smoothing = 0.15f;
constexpr int ticksPerSecond = 24;

const juce::Colour green (0xff4cc98a);
const juce::Colour amber (0xffe0a24a);
const juce::Colour unlitGreenZone (0xff23302a);
const juce::Colour unlit (0xff23232c);
const juce::Colour barFill (0xff141419);
const juce::Colour barOutline (0xff30303c);
const juce::Colour grey (0xff808080);

juce::Colour litColour (float centreValue)
{
    // Below the target the colour blends from amber towards green in proportion: a centre of 0.3
    // is halfway.
    return centreValue >= targetValue ? green : amber.interpolatedWith (green, centreValue / targetValue);
}
} // namespace

AttackIntegrityMeter::AttackIntegrityMeter (VornelAudioProcessor& p)
    : processor (&p)
{
    setTooltip ("Attack Integrity: how much of your DI's pick-attack sharpness survives the octave-down "
                "(output attack sharpness / input, measured per note). Green (>= 0.6) = punch intact for an "
                "octave-down; Drive/Grit raise it, smeary settings lower it. Greyed in Monitor - the octave is "
                "off, so there is no converted attack to meter.");
    startTimerHz (ticksPerSecond);
}

AttackIntegrityMeter::~AttackIntegrityMeter() = default;

void AttackIntegrityMeter::timerCallback()
{
    active = processor->conversionActive.load();

    const auto v = processor->attackIntegrity.load();
    // Negative readings show as 0 and anything above 1.2 shows as 1.2.
    const auto target = v < 0.0f ? 0.0f : juce::jmin (maxValue, v);
    // shownValue starts at 1.0, so a new meter eases from there to the first reading.
    shownValue = shownValue + (target - shownValue) * smoothing;

    repaint();
}

void AttackIntegrityMeter::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();

    auto titleLine = bounds.removeFromTop (15.0f);
    g.setColour (juce::Colours::white.withAlpha (active ? 0.88f : 0.32f));
    g.setFont (makeFont (10.5f, true));
    g.drawText ("ATTACK INTEGRITY", titleLine.removeFromLeft (150.0f), juce::Justification::centredLeft, true);
    g.setColour (grey.withAlpha (active ? 0.6f : 0.3f));
    g.setFont (makeFont (9.0f));
    g.drawText ("your pick attack, metered", titleLine, juce::Justification::centredRight, true);

    bounds.removeFromTop (3.0f);
    const auto readoutArea = bounds.removeFromRight (54.0f);
    bounds.removeFromRight (6.0f);

    const auto bar = bounds.withSizeKeepingCentre (bounds.getWidth(), 15.0f);
    g.setColour (barFill);
    g.fillRoundedRectangle (bar, 4.0f);
    g.setColour (barOutline);
    g.drawRoundedRectangle (bar.reduced (0.5f), 4.0f, 1.0f);

    const auto shown = shownValue < 0.0f ? 0.0f : juce::jmin (maxValue, shownValue);
    const juce::Rectangle<float> segmentArea (bar.getX() + 3.0f, bar.getY() + 3.0f, juce::jmax (0.0f, bar.getWidth() - 6.0f), 9.0f);
    // Thirty segments share the width with 29 two-pixel gaps: 300 px gives segments of about 8.07
    // px on a 10.07 px pitch.
    const auto segmentWidth = (segmentArea.getWidth() - 2.0f * (numSegments - 1)) / (float) numSegments;
    const auto pitch = segmentWidth + 2.0f;

    auto segmentRect = [&] (int i)
    { return juce::Rectangle<float> (segmentArea.getX() + (float) i * pitch, segmentArea.getY(), segmentWidth, 9.0f); };

    int lastLit = -1;

    // Too narrow for thirty segments and their gaps: leave the bar empty.
    for (int i = 0; i < (segmentWidth > 0.0f ? numSegments : 0); ++i)
    {
        const auto start = (float) i / (float) numSegments * maxValue;
        const auto centre = ((float) i + 0.5f) / (float) numSegments * maxValue;
        // Segment i lights once the shown value reaches its lower edge, i * 0.04, so 0.65 lights
        // segments 0 to 16; at 0.02 or below none light, although segment 0 starts at 0.
        const auto lit = active && shown >= start && shown > minimumLitValue;

        if (lit)
        {
            g.setColour (litColour (centre));
            lastLit = i;
        }
        else
        {
            // While active, unlit segments from 15 up (centres 0.62 and above) keep a dark green
            // tint, so the target zone stays visible.
            g.setColour (active && centre >= targetValue ? unlitGreenZone : unlit);
        }

        g.fillRoundedRectangle (segmentRect (i), 1.5f);
    }

    if (lastLit >= 0)
    {
        const auto centre = ((float) lastLit + 0.5f) / (float) numSegments * maxValue;
        g.setColour (litColour (centre).withAlpha (0.45f));
        g.fillRoundedRectangle (segmentRect (lastLit).expanded (2.0f), 2.5f);
    }

    // 0.6 of the 1.2 range puts the tick halfway along the segments, drawn as 2-pixel marks above
    // and below the bar.
    const auto markX = (int) (segmentArea.getX() + segmentArea.getWidth() * targetValue / maxValue);
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.drawVerticalLine (markX, bar.getY() - 2.0f, bar.getY());
    g.drawVerticalLine (markX, bar.getY() + 15.0f, bar.getY() + 17.0f);

    if (active)
        g.setColour (shown >= targetValue ? green : juce::Colours::white.withAlpha (0.9f));
    else
        g.setColour (juce::Colours::white.withAlpha (0.35f));

    g.setFont (makeFont (15.0f, true));
    g.drawText (active ? juce::String (shownValue, 2) : juce::String ("--"),
                readoutArea,
                juce::Justification::centredRight,
                true);
}
