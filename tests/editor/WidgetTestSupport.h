/*
 * Shared helpers for the widget tests. WidgetTestAccess runs a widget's timer step, sets its shown
 * state or feeds it a value directly, so each frame is fixed by the test. Images are painted onto
 * an opaque backdrop canvas and can be saved as PNGs for inspection. Colours are compared channel
 * by channel: distance is the largest channel difference, near turns it into an assertion with a
 * readable message, and brightness is the largest channel. pumpMessages runs queued messages so
 * async updates arrive before the next check.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

#include "editor/AttackIntegrityMeter.h"
#include "editor/HeaderPanel.h"
#include "editor/SegmentedControl.h"
#include "tests/Utf8Path.h"

#include "VornelTestPaths.h"

namespace juce
{
// JUCE's own message pump step (defined in juce_events); lets a test deliver queued async updates.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Reaches the widgets' timer ticks and state, which only JUCE's timer and the widgets themselves touch. */
struct WidgetTestAccess
{
    // Runs one timer step at once, without waiting for JUCE's timer.
    static void tick (AttackIntegrityMeter& m) { m.timerCallback(); }
    static void tick (HeaderPanel& h) { h.timerCallback(); }
    static void setShownValue (AttackIntegrityMeter& m, float v) { m.shownValue = v; }
    static void setPhase (HeaderPanel& h, float p) { h.phase = p; }
    static void setShownLevel (HeaderPanel& h, float l) { h.shownLevel = l; }
    // Hands the raw value to the control, with no range limit applied by a parameter.
    static void deliver (SegmentedControl& c, float v) { c.parameterChanged (v); }
    static juce::Path wave (const HeaderPanel& h, float cycles, float amplitude, float speed, float offset)
    {
        return h.makeWavePath (cycles, amplitude, speed, offset);
    }
};

namespace widgettest
{
// A card-like backdrop so the widgets are seen as in the window.
inline const juce::Colour backdrop (0xff1d1d28);

inline juce::Image makeCanvas (int w, int h)
{
    // A cleared software ARGB image, so its pixels can be read back; filling it with the opaque
    // backdrop gives every pixel full alpha.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (backdrop);
    return image;
}

inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    // The canvas is the component's size times scale, rounded; 338 × 26 at scale 2 gives 676 × 52.
    auto image = makeCanvas (juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale));
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Passing false means the component's own alpha level is applied while painting.
    c.paintEntireComponent (g, false);
    return image;
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto dir = utf8path::file (VORNEL_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    // FileOutputStream writes at the end of an existing file, so the old file is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // On failure this returns from the function, so no image is written.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void savePng (juce::Component& c, const juce::String& name)
{
    savePng (render (c, 2.0f), name);
}

/** Straight alpha compositing of an opaque-or-translucent colour over an opaque one, channel by channel. */
inline juce::Colour over (juce::Colour top, juce::Colour below)
{
    // The result is opaque; for example, red 200 at alpha 0.5 over red 100 gives 150.
    const auto a = top.getFloatAlpha();
    auto mix = [a] (juce::uint8 t, juce::uint8 b)
    { return (juce::uint8) std::lround (t * a + b * (1.0f - a)); };
    return juce::Colour (mix (top.getRed(), below.getRed()), mix (top.getGreen(), below.getGreen()), mix (top.getBlue(), below.getBlue()));
}

inline juce::Colour lerp (juce::Colour a, juce::Colour b, float t)
{
    auto mix = [t] (juce::uint8 x, juce::uint8 y)
    { return (juce::uint8) std::lround (x + (y - x) * t); };
    return juce::Colour (mix (a.getRed(), b.getRed()), mix (a.getGreen(), b.getGreen()), mix (a.getBlue(), b.getBlue()));
}

inline int distance (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored, and the result runs from 0 to 255.
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (false) << " expected "
                                         << expected.toDisplayString (false) << " within " << tolerance;
}

inline int brightness (juce::Colour c)
{
    return juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
}

inline void pumpMessages()
{
    // Stops once the queue is empty or after 100 messages, so messages that keep posting new ones
    // cannot loop forever.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace widgettest
