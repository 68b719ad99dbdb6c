/*
 * Draws the editor's rotary knobs and button backgrounds. drawRotarySlider works from the slider's
 * bounds alone: it insets them 4 px and takes a radius from the smaller side. It then paints, in
 * order, an optional tick ring, a recessed track, a value arc built from short overlapping
 * segments blended from purple toward cyan, a shaded body and cap, a pointer with a coloured dot,
 * and a hub. drawButtonBackground picks the on or off colour from the button's toggle state and
 * adds press and hover brightening, a glow when on, a gradient body and a top highlight. Angles
 * are measured clockwise from 12 o'clock, as in JUCE's arcs.
 */
#include "editor/VornelLookAndFeel.h"

namespace
{
const juce::Colour purple (0xff9b6bff);
const juce::Colour cyan (0xff45d4e0);

// Knobs with a smaller radius are drawn without ticks and with a tighter track and body.
constexpr float largeKnobRadius = 24.0f;
// Value arcs shorter than this many radians are not drawn.
constexpr float minimumArcAngle = 0.015f;
// Each segment reaches this far past the next segment's start, so the butt-capped pieces overlap
// without seams.
constexpr float segmentOverlap = 0.03f;
// The fraction of the purple-to-cyan blend reached at the end of the full span; the colour never
// becomes pure cyan.
constexpr float colourTravel = 0.8f;

// Angle 0 points straight up and angles grow clockwise because screen y points down. For example,
// π/2 gives (cx + radius, cy).
juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

juce::Path makeArc (float cx, float cy, float radius, float from, float to)
{
    juce::Path p;
    // Starts a new subpath, so each arc is a separate open stroke.
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return p;
}
} // namespace

VornelLookAndFeel::~VornelLookAndFeel() = default;

void VornelLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPos,
                                          float rotaryStartAngle,
                                          float rotaryEndAngle,
                                          juce::Slider&)
{
    // Applies a 4 px margin on every side, never below zero. For example, an 80 x 90 box gives 72
    // x 82 and a radius of 36, centred in the box, which counts as large.
    const auto w = juce::jmax (0.0f, (float) width - 8.0f);
    const auto h = juce::jmax (0.0f, (float) height - 8.0f);
    const auto radius = juce::jmin (w, h) / 2.0f;
    const auto cx = (float) x + 4.0f + w / 2.0f;
    const auto cy = (float) y + 4.0f + h / 2.0f;
    const auto span = rotaryEndAngle - rotaryStartAngle;
    // sliderPos is the 0..1 proportion, so valueAngle runs from the start angle to the end angle.
    const auto valueAngle = rotaryStartAngle + sliderPos * span;
    const auto large = radius >= largeKnobRadius;

    if (large)
    {
        // Eleven ticks at tenths of the span; the start, middle and end ticks are longer, thicker
        // and brighter.
        for (int i = 0; i <= 10; ++i)
        {
            const auto angle = rotaryStartAngle + (float) i * span / 10.0f;
            const auto major = i == 0 || i == 5 || i == 10;
            const auto inner = pointAt (cx, cy, radius - (major ? 4.5f : 3.2f), angle);
            const auto outer = pointAt (cx, cy, radius - 0.5f, angle);
            g.setColour (juce::Colours::white.withAlpha (major ? 0.26f : 0.12f));
            g.drawLine ({ inner, outer }, major ? 1.4f : 1.0f);
        }
    }

    // Small knobs have no tick ring to clear, so their arc and body radii shrink less.
    const auto arcRadius = large ? radius - 8.0f : radius - 4.0f;
    const auto track = makeArc (cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle);
    const juce::PathStrokeType trackStroke (
        5.2f,
        juce::PathStrokeType::curved,
        juce::PathStrokeType::rounded);
    g.setColour (juce::Colour (0xff15151b));
    // The track is drawn in two passes: a wide dark groove, then a thin lighter line along it.
    g.strokePath (track, trackStroke);
    g.setColour (juce::Colour (0xff2b2b35));
    g.strokePath (track, juce::PathStrokeType (0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto travelled = valueAngle - rotaryStartAngle;

    if (travelled > minimumArcAngle)
    {
        // The segment count grows with the travelled angle, with a minimum of 6. For example, 4
        // rad gives 40 segments and 0.3 rad gives 6.
        const auto n = juce::jmax (6, (int) (travelled * 10.0f));

        for (int i = 0; i < n; ++i)
        {
            const auto a0 = rotaryStartAngle + (float) i * travelled / (float) n;
            const auto a1 = rotaryStartAngle + (float) (i + 1) * travelled / (float) n + segmentOverlap;
            // The colour comes from the segment's midpoint as a fraction of the whole span, so a
            // given angle keeps the same colour whatever the value. At full travel the last
            // segment is near 0.8 of the blend.
            const auto t = ((a0 + a1) / 2.0f - rotaryStartAngle) / span * colourTravel;
            const auto colour = purple.interpolatedWith (cyan, t);
            // The end is clamped to valueAngle so the overlap never draws past the current value.
            const auto segment = makeArc (cx, cy, arcRadius, a0, juce::jmin (valueAngle, a1));

            // Each segment gets a wide faint glow pass, then a narrow solid pass.
            g.setColour (colour.withAlpha (0.28f));
            g.strokePath (segment, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            g.setColour (colour);
            g.strokePath (segment, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
    }

    // The body radius sits 4 px inside the arc radius for both sizes.
    const auto knob = large ? radius - 12.0f : radius - 8.0f;
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // A shadow: the body circle offset 2.5 px down, drawn before the body itself.
    g.fillEllipse (cx - knob, cy - knob + 2.5f, 2.0f * knob, 2.0f * knob);
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff585866),
        cx,
        cy - knob,
        juce::Colour (0xff20202a),
        cx,
        cy + knob,
        false));
    g.fillEllipse (cx - knob, cy - knob, 2.0f * knob, 2.0f * knob);

    // The cap sits 2.2 px inside the body. It is filled with a radial gradient centred up and left
    // of its middle, then outlined, then given a faint gloss over its upper part.
    const auto cap = knob - 2.2f;
    const juce::Rectangle<float> capArea (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3c49),
                                             cx - 0.45f * cap,
                                             cy - 0.55f * cap,
                                             juce::Colour (0xff1b1b22),
                                             cx + 0.8f * cap,
                                             cy + 0.95f * cap,
                                             true));
    g.fillEllipse (capArea);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawEllipse (capArea, 1.1f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.09f),
                                             cx,
                                             cy - 0.95f * cap,
                                             juce::Colour (0x00ffffff),
                                             cx,
                                             cy - 0.05f * cap,
                                             false));
    g.fillEllipse (cx - 0.7f * cap, cy - 0.95f * cap, 1.4f * cap, 0.8f * cap);

    // Uses the same 0.8-limited blend as the arc, so the dot roughly matches the arc's end colour.
    const auto pointerColour = purple.interpolatedWith (cyan, sliderPos * colourTravel);
    // The pointer runs from 38 % of the cap radius out to 3.2 px short of its edge. A dark copy
    // offset down and right is drawn first as its shadow.
    const auto inner = pointAt (cx, cy, 0.38f * cap, valueAngle);
    const auto tip = pointAt (cx, cy, cap - 3.2f, valueAngle);
    const juce::Point<float> shadowOffset (0.8f, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawLine ({ inner + shadowOffset, tip + shadowOffset }, 2.6f);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.drawLine ({ inner, tip }, 2.2f);
    g.setColour (pointerColour.withAlpha (0.5f));
    // The dot at the tip is a faint 9 px halo with a solid 4 px core.
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (tip));
    g.setColour (pointerColour);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (tip));

    // A 7 px hub with a faint ring at the knob's centre.
    const auto centre = juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ cx, cy });
    g.setColour (juce::Colour (0xff14141a));
    g.fillEllipse (centre);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawEllipse (centre, 1.0f);
}

void VornelLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                              juce::Button& button,
                                              const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted,
                                              bool shouldDrawButtonAsDown)
{
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    const auto on = button.getToggleState();

    // The backgroundColour argument is ignored. Colours come from the button's buttonOnColourId or
    // buttonColourId, which the editor sets for each button.
    auto base = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

    // A press brightens more than a hover, and wins when both apply.
    if (shouldDrawButtonAsDown)
        base = base.brighter (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.08f);

    // Toggled-on buttons get a glow reaching 2 px beyond their edge.
    if (on)
    {
        g.setColour (base.withAlpha (0.3f));
        g.fillRoundedRectangle (r.expanded (2.0f), 8.0f);
    }

    // The body gradient runs from slightly lighter at the top to darker at the bottom.
    g.setGradientFill (juce::ColourGradient (
        base.brighter (0.12f),
        r.getX(),
        r.getY(),
        base.darker (0.15f),
        r.getX(),
        r.getBottom(),
        false));
    g.fillRoundedRectangle (r, 6.0f);

    // A highlight line along the top, stronger when the button is on.
    g.setColour (juce::Colours::white.withAlpha (on ? 0.3f : 0.08f));
    g.drawLine (r.getX() + 4.0f, r.getY() + 1.2f, r.getRight() - 4.0f, r.getY() + 1.2f, 1.0f);

    // The border is a brighter shade of the base colour when on, and a fixed colour when off.
    g.setColour (on ? base.brighter (0.35f) : juce::Colour (0xff3a3a46));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}
