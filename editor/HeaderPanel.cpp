/*
 * Paints the animated top strip: two layered sine waves whose height follows the processor's
 * output level, a shaded left zone carrying the logo text and caption, and a gradient rule along
 * the bottom edge. A 24 Hz timer advances a shared phase, eases a smoothed level toward the latest
 * output reading, then asks for a repaint. Paint reads both values and builds the wave paths
 * through makeWavePath and strokeWave. The processor is only read, through the load of its output
 * level, and it must outlive the panel because only a raw pointer to it is kept.
 */
#include "editor/HeaderPanel.h"

#include "editor/Fonts.h"
#include "processor/VornelAudioProcessor.h"

namespace
{
const juce::Colour purple (0xff9b6bff);
const juce::Colour cyan (0xff45d4e0);

// Added to phase on every tick. Each wave scales it by its own speed factor, so at 24 Hz the broad
// wave (speed 1) moves 1.32 rad a second.
constexpr float phaseStep = 0.055f;
// Deliberately not 2 pi: the phase runs for over an hour before it is reduced.
constexpr float phaseWrap = 6283.0f;
// Output levels map linearly from silentDb (0) to silentDb + levelRangeDb = -6 dB (1) before the
// curve is applied. For example, -32 dB gives 0.5, and 0.5^1.3 is about 0.41.
constexpr float silentDb = -58.0f;
constexpr float levelRangeDb = 52.0f;
constexpr float levelCurve = 1.3f;
// Per-tick smoothing of the shown level: it closes 35 % of the gap when rising and 6 % when
// falling. A drop to silence therefore halves in about 11 ticks, roughly 0.47 s.
constexpr float riseFactor = 0.35f;
constexpr float fallFactor = 0.06f;
// Wave centre line, as a fraction of the height measured from the top.
constexpr float baselineFraction = 0.6f;
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;
} // namespace

HeaderPanel::HeaderPanel (VornelAudioProcessor& p)
    : processor (&p)
{
    // Neither the panel nor any child takes clicks, so clicks go to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    // Drives the animation; each tick also samples the output level.
    startTimerHz (24);
}

HeaderPanel::~HeaderPanel() = default;

void HeaderPanel::timerCallback()
{
    phase += phaseStep;

    if (phase > phaseWrap)
        phase -= phaseWrap;

    // The level is clamped to 0..1 and bent by the curve so low levels stay small. Anything at or
    // below silentDb reads as 0.
    const auto level = processor->outputLevelDb.load();
    auto t = juce::jlimit (0.0f, 1.0f, (level - silentDb) / levelRangeDb);
    t = std::pow (t, levelCurve);

    // One-pole smoothing with a separate rate for each direction. For example, moving from 0
    // toward 1 shows 0.35 after one tick and about 0.58 after the next.
    shownLevel += (t - shownLevel) * (t > shownLevel ? riseFactor : fallFactor);

    repaint();
}

juce::Path HeaderPanel::makeWavePath (float cycles, float amplitude, float speed, float offset) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Path path;

    // A zero width has no wave to draw.
    if (w <= 0.0f)
        return path;

    // Samples every 3 px, from 0 up to the last multiple of 3 not past the width (w = 100 ends at
    // x = 99). u runs from 0 to 1 across the panel.
    for (int x = 0; (float) x <= w; x += 3)
    {
        const auto u = (float) x / w;
        // sin(u·π) is 0 at both ends and 1 at mid-width, so each wave tapers to the baseline at
        // the edges. Phase times speed sets how fast the wave travels.
        const auto y = std::sin (u * cycles * twoPi + speed * phase + offset) * (std::sin (u * pi) * amplitude)
                       + baselineFraction * h;

        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    return path;
}

void HeaderPanel::strokeWave (juce::Graphics& g, const juce::Path& path, float thickness, float alpha) const
{
    // Horizontal gradient from purple at the left edge to cyan at the right, both at the given
    // alpha.
    g.setGradientFill (
        juce::ColourGradient (purple.withAlpha (alpha), 0.0f, 0.0f, cyan.withAlpha (alpha), (float) getWidth(), 0.0f, false));
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void HeaderPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Vertical background gradient over the whole panel.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1d1d27), 0.0f, 0.0f, juce::Colour (0xff14141b), 0.0f, h, false));
    g.fillRect (getLocalBounds());

    // Wave height is the larger of the smoothed level and a slow idle breathing between 0.14 and
    // 0.20 (period about 326 ticks, roughly 13.6 s), so the waves never go flat in silence. For
    // example, a shown level of 0.5 makes the broad amplitude 13 px.
    const auto a = juce::jmax (0.14f + 0.06f * (0.5f + 0.5f * std::sin (0.35f * phase)), shownLevel);
    const auto fine = makeWavePath (5.0f, 3.0f + 9.0f * a, 1.7f, 0.0f);
    const auto broad = makeWavePath (2.5f, 5.0f + 16.0f * a, 1.0f, 0.9f);
    // Each wave is stroked twice: a wide faint pass as a glow, then a thin brighter pass on top.
    // The broad wave goes first so the fine one lies over it.
    strokeWave (g, broad, 8.0f, 0.10f);
    strokeWave (g, broad, 2.6f, 0.60f);
    strokeWave (g, fine, 5.0f, 0.08f);
    strokeWave (g, fine, 1.3f, 0.45f);

    const juce::Colour shade (0xff191922);
    // This shade fades from 85 % to clear over the left 400 px, dimming the waves behind the logo
    // and caption.
    g.setGradientFill (juce::ColourGradient (shade.withAlpha (0.85f), 0.0f, 0.0f, shade.withAlpha (0.0f), 400.0f, 0.0f, false));
    g.fillRect (0, 0, 400, (int) h);

    // The logo text becomes a path so it can be stroked for a glow and then gradient-filled. Its
    // right edge places the text that follows it.
    juce::GlyphArrangement logoGlyphs;
    logoGlyphs.addLineOfText (makeFont (32.0f, true, 0.02f), "VORNEL", 20.0f, 0.5f * h + 11.0f);
    juce::Path logo;
    logoGlyphs.createPath (logo);
    const auto logoRight = logo.getBounds().getRight();

    g.setColour (purple.withAlpha (0.10f));
    g.strokePath (logo, juce::PathStrokeType (8.0f));
    g.setColour (purple.withAlpha (0.16f));
    g.strokePath (logo, juce::PathStrokeType (3.5f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffbe9dff), 20.0f, 0.5f * h - 18.0f, purple, 20.0f, 0.5f * h + 12.0f, false));
    g.fillPath (logo);

    // The caption block starts 18 px right of the logo and sits around the vertical middle of the
    // panel.
    const auto x0 = (int) logoRight + 18;
    const auto y0 = (int) (0.5f * h) - 12;
    const juce::Colour textColour (0xff9a9aa7);

    g.setFont (makeFont (12.5f));
    g.setColour (textColour);
    g.drawText ("guitar", juce::Rectangle<int> (x0, y0, 42, 15), juce::Justification::centredLeft, true);

    // A small arrow between the two words: a 16 px shaft starting just after the first 42 px text
    // box, with two 5 px head strokes meeting at its tip.
    const auto ax = (float) (x0 + 44);
    const auto ay = (float) (y0 + 8);
    g.setColour (cyan.withAlpha (0.9f));
    g.drawLine (ax, ay, ax + 16.0f, ay, 1.4f);
    g.drawLine (ax + 16.0f, ay, ax + 11.0f, ay - 3.5f, 1.4f);
    g.drawLine (ax + 16.0f, ay, ax + 11.0f, ay + 3.5f, 1.4f);

    g.setColour (textColour);
    // The second word starts 24 px after the shaft's start, leaving 8 px past the arrow tip.
    g.drawText ("bass", juce::Rectangle<int> (x0 + 68, y0, 40, 15), juce::Justification::centredLeft, true);

    g.setFont (makeFont (10.5f));
    g.setColour (juce::Colour (0xff64646f));
    g.drawText ("v1.0.0", juce::Rectangle<int> (x0 + 110, y0 + 1, 70, 15), juce::Justification::centredLeft, true);

    g.setFont (makeFont (9.0f, true, 0.32f));
    g.setColour (juce::Colour (0xff6f6f7d));
    g.drawText ("QUENMARK AUDIO", juce::Rectangle<int> (x0, y0 + 17, 170, 12), juce::Justification::centredLeft, true);

    // Bottom edge: a 2 px purple-to-cyan rule with a faint 4 px band just above it.
    g.setGradientFill (juce::ColourGradient (purple.withAlpha (0.85f), 0.0f, h, cyan.withAlpha (0.6f), w, h, false));
    g.fillRect (juce::Rectangle<float> (0.0f, h - 2.0f, w, 2.0f));
    g.setColour (purple.withAlpha (0.10f));
    g.fillRect (juce::Rectangle<float> (0.0f, h - 6.0f, w, 4.0f));
}
