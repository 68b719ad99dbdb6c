/*
 * Tests the attack integrity meter by rendering it into images and reading pixels at segment
 * centres, the glow row above them, the readout corner and the title area. A fixture owns a
 * processor and a meter that reads from it. Tests set the processor's conversionActive and
 * attackIntegrity, advance the meter with WidgetTestAccess::tick, and then either let the
 * smoothing run or force the shown value before rendering. Expected segment counts, colours and
 * readouts come from a 0 to 1.2 scale split into 30 segments, with the green zone starting at 0.6.
 */
#include "tests/editor/WidgetTestSupport.h"

#include "editor/Fonts.h"
#include "processor/VornelAudioProcessor.h"

using namespace widgettest;

namespace
{
const juce::Colour green (0xff4cc98a);
const juce::Colour amber (0xffe0a24a);
const juce::Colour unlitGreenZone (0xff23302a);
const juce::Colour unlit (0xff23232c);
const juce::Colour barFill (0xff141419);

// The meter's 338 x 38 layout: segments 7.1333 wide at a pitch of 9.1333 from x = 3, rows 23.5 ... 32.5.
constexpr float segmentWidth = (272.0f - 58.0f) / 30.0f;
constexpr float segmentPitch = segmentWidth + 2.0f;

// Truncates to a pixel inside the segment: i = 0 gives 3 + 3.567 = 6.57, so x = 6, and i = 29
// gives 271.43, so x = 271.
int segmentCentreX (int i)
{
    return (int) (3.0f + (float) i * segmentPitch + segmentWidth / 2.0f);
}

struct MeterFixture : ::testing::Test
{
    MeterFixture() { meter.setBounds (30, 154, 338, 38); }

    /** Active, showing exactly v (as if smoothed there). */
    juce::Image showActive (float v)
    {
        // The tick makes the meter active, since an untouched meter renders greyed. setShownValue
        // then replaces whatever the tick smoothed towards, so the render shows exactly v.
        processor.conversionActive = true;
        processor.attackIntegrity = v;
        WidgetTestAccess::tick (meter);
        WidgetTestAccess::setShownValue (meter, v);
        return render (meter);
    }

    // Row 28 lies inside the segment rows. A segment counts as lit only when its centre pixel
    // matches neither unlit colour exactly.
    static int countLit (const juce::Image& image)
    {
        int lit = 0;
        for (int i = 0; i < 30; ++i)
        {
            const auto pixel = image.getPixelAt (segmentCentreX (i), 28);
            if (pixel != unlit && pixel != unlitGreenZone)
                ++lit;
        }
        return lit;
    }

    static juce::Colour expectedLitColour (int i)
    {
        // Segment centre on the 0 to 1.2 scale. For i = 14 it is 14.5 / 30 * 1.2 = 0.58, below
        // 0.6, so amber blended 0.58 / 0.6 = 0.9667 of the way to green. For i = 15 it is 0.62,
        // which is plain green.
        const auto centre = ((float) i + 0.5f) / 30.0f * 1.2f;
        return centre >= 0.6f ? green : lerp (amber, green, centre / 0.6f);
    }

    /** The readout as it should look: the text alone, drawn at the right of the meter's bottom rows. */
    static juce::Image expectedReadout (const juce::String& text, juce::Colour colour)
    {
        // Same size as the meter, so readoutMatches can compare the two images pixel for pixel at
        // the same coordinates.
        auto image = makeCanvas (338, 38);
        juce::Graphics g (image);
        g.setColour (colour);
        g.setFont (makeFont (15.0f, true));
        g.drawText (text, juce::Rectangle<float> (284.0f, 18.0f, 54.0f, 20.0f), juce::Justification::centredRight, true);
        return image;
    }

    // Checks the readout corner with a tolerance of 2 per pixel. It also fails when the reference
    // has fewer than 10 inked pixels, so a readout that drew no text cannot pass by matching an
    // empty canvas.
    static ::testing::AssertionResult readoutMatches (const juce::Image& image, const juce::Image& expected)
    {
        int inked = 0;
        for (int y = 16; y < 38; ++y)
            for (int x = 279; x < 338; ++x)
            {
                if (distance (image.getPixelAt (x, y), expected.getPixelAt (x, y)) > 2)
                    return ::testing::AssertionFailure() << "readout differs at " << x << ", " << y;
                inked += expected.getPixelAt (x, y) != backdrop ? 1 : 0;
            }

        if (inked < 10)
            return ::testing::AssertionFailure() << "reference readout is empty";
        return ::testing::AssertionSuccess();
    }

    VornelAudioProcessor processor;
    AttackIntegrityMeter meter { processor };
};
} // namespace

TEST_F (MeterFixture, LitSegmentsColoursAndGlow)
{
    struct Case
    {
        float value;
        int lit;
        const char* readout;
    };

    // The values straddle segment boundaries: 0.59 and 0.6 differ by one segment, 0.02 still
    // lights none, and 1.16 is the lowest value here that lights all 30.
    const Case cases[] = {
        { 0.02f, 0, "0.02" },
        { 0.0f, 0, "0.00" },
        { 0.59f, 15, "0.59" },
        { 0.6f, 16, "0.60" },
        { 1.0f, 26, "1.00" },
        { 1.16f, 30, "1.16" },
        { 1.2f, 30, "1.20" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto image = showActive (c.value);
        EXPECT_EQ (countLit (image), c.lit);

        for (int i = 0; i < 30; ++i)
        {
            const auto pixel = image.getPixelAt (segmentCentreX (i), 28);
            // Unlit segments from index 15 up, whose centres reach 0.6, keep a green-zone tint
            // rather than the plain unlit colour.
            const auto zoneColour = ((float) i + 0.5f) / 30.0f * 1.2f >= 0.6f ? unlitGreenZone : unlit;
            EXPECT_TRUE (near (pixel, i < c.lit ? expectedLitColour (i) : zoneColour, 3)) << "segment " << i;
        }

        // The glow shows above the last lit segment only.
        for (int i = 0; i < 30; ++i)
        {
            const auto above = image.getPixelAt (segmentCentreX (i), 22);
            // When nothing is lit, c.lit - 1 is -1 and matches no segment, so every position must
            // show bare barFill.
            const auto expected = i == c.lit - 1 ? over (expectedLitColour (i).withAlpha (0.45f), barFill) : barFill;
            EXPECT_TRUE (near (above, expected, 3)) << "above segment " << i;
        }

        // The text turns green at the same 0.6 threshold as the segments and is dimmed white below
        // it.
        const auto textColour = c.value >= 0.6f ? green : juce::Colours::white.withAlpha (0.9f);
        EXPECT_TRUE (readoutMatches (image, expectedReadout (c.readout, textColour)));
    }

    // Segment 14's glow: amber blended 0.967 of the way to green.
    const auto at059 = showActive (0.59f);
    EXPECT_TRUE (near (at059.getPixelAt (segmentCentreX (14), 28), lerp (amber, green, 0.9667f), 3));
    EXPECT_GT (at059.getPixelAt (segmentCentreX (14), 28).getGreen(), at059.getPixelAt (segmentCentreX (0), 28).getGreen());
}

TEST_F (MeterFixture, GreyedUntilFirstTickAndInMonitor)
{
    // A greyed meter shows every segment plain unlit, even in the green zone. Its readout is a dim
    // "--", and its title is dim but still brighter than the backdrop.
    auto checkGreyed = [this] (const juce::Image& image)
    {
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE (near (image.getPixelAt (segmentCentreX (i), 28), unlit, 1)) << i;

        EXPECT_TRUE (readoutMatches (image, expectedReadout ("--", juce::Colours::white.withAlpha (0.35f))));

        int titleMax = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 150; ++x)
                titleMax = juce::jmax (titleMax, brightness (image.getPixelAt (x, y)));
        EXPECT_LT (titleMax, 0x70);
        EXPECT_GT (titleMax, brightness (backdrop) + 0x10);
    };

    {
        SCOPED_TRACE ("before the first tick");
        checkGreyed (render (meter));
    }

    // An inactive reading must still grey the meter after a tick, unlike showActive.
    processor.conversionActive = false;
    processor.attackIntegrity = 0.9f;
    WidgetTestAccess::tick (meter);
    {
        SCOPED_TRACE ("monitor");
        const auto image = render (meter);
        checkGreyed (image);
        savePng (meter, "widget-meter-monitor");
    }

    // The value keeps moving while greyed and continues from there.
    EXPECT_NEAR (meter.getShownValue(), 1.0f + (0.9f - 1.0f) * 0.15f, 1e-6f);
}

TEST_F (MeterFixture, TargetMarkInBothStates)
{
    // Drawn in both states. The neighbours at x = 138 and 140 staying backdrop confine the mark to
    // one pixel column.
    const auto markColour = over (juce::Colours::white.withAlpha (0.3f), backdrop);

    for (auto active : { false, true })
    {
        const auto image = active ? showActive (0.3f) : render (meter);
        EXPECT_TRUE (near (image.getPixelAt (139, 19), markColour, 3)) << active;
        EXPECT_TRUE (near (image.getPixelAt (139, 36), markColour, 3)) << active;
        EXPECT_EQ (image.getPixelAt (138, 19), backdrop) << active;
        EXPECT_EQ (image.getPixelAt (140, 36), backdrop) << active;
    }
}

TEST_F (MeterFixture, SmoothingPerTick)
{
    processor.conversionActive = true;
    processor.attackIntegrity = 0.5f;

    // Each tick closes 15 % of the gap from the shown value, which starts at 1.0, to the reading.
    // After one tick that gives 0.5 + 0.5 * 0.85 = 0.925.
    for (int n = 1; n <= 40; ++n)
    {
        WidgetTestAccess::tick (meter);
        if (n == 1 || n == 5 || n == 20 || n == 40)
            EXPECT_NEAR (meter.getShownValue(), 0.5 + 0.5 * std::pow (0.85, n), 2e-6) << n;
    }
    EXPECT_TRUE (meter.isActive());

    // A reading of 1.0 held from the start stays exactly at 1.0: 26 segments, green 1.00.
    AttackIntegrityMeter fresh (processor);
    fresh.setBounds (0, 0, 338, 38);
    processor.attackIntegrity = 1.0f;
    for (int n = 0; n < 10; ++n)
        WidgetTestAccess::tick (fresh);
    // With no gap to close, the value must stay at 1.0 exactly, not merely near it.
    EXPECT_EQ (fresh.getShownValue(), 1.0f);
    const auto image = render (fresh);
    EXPECT_EQ (countLit (image), 26);
    EXPECT_TRUE (readoutMatches (image, expectedReadout ("1.00", green)));

    int titleMax = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 150; ++x)
            titleMax = juce::jmax (titleMax, brightness (image.getPixelAt (x, y)));
    // Compared with the greyed case, where the title stays below 0x70.
    EXPECT_GT (titleMax, 0xc0);

    savePng (fresh, "widget-meter-active");
}

TEST_F (MeterFixture, ProcessorValuesOutsideTheScaleAreClamped)
{
    processor.conversionActive = true;
    // Clamped to 1.2 before smoothing. From 1.0, ten ticks reach 1.2 - 0.2 * 0.85^10 = 1.1606,
    // which is the first value to pass 1.16.
    processor.attackIntegrity = 7.5f;

    for (int n = 0; n < 9; ++n)
        WidgetTestAccess::tick (meter);
    EXPECT_EQ (countLit (render (meter)), 29); // 1.2 - 0.2 * 0.85^9 = 1.153, short of segment 29 at 1.16

    WidgetTestAccess::tick (meter);
    EXPECT_EQ (countLit (render (meter)), 30);

    for (int n = 0; n < 200; ++n)
        WidgetTestAccess::tick (meter);
    EXPECT_NEAR (meter.getShownValue(), 1.2f, 1e-5f);
    EXPECT_TRUE (readoutMatches (render (meter), expectedReadout ("1.20", green)));

    // Clamped to 0, and the smoothing approaches it from above without ever going negative.
    processor.attackIntegrity = -3.0f;
    for (int n = 0; n < 200; ++n)
        WidgetTestAccess::tick (meter);
    EXPECT_NEAR (meter.getShownValue(), 0.0f, 1e-5f);
    EXPECT_GE (meter.getShownValue(), 0.0f);
    EXPECT_EQ (countLit (render (meter)), 0);
}

TEST_F (MeterFixture, Tooltip)
{
    EXPECT_EQ (meter.getTooltip(),
               "Attack Integrity: how much of your DI's pick-attack sharpness survives the octave-down (output attack "
               "sharpness / input, measured per note). Green (>= 0.6) = punch intact for an octave-down; Drive/Grit "
               "raise it, smeary settings lower it. Greyed in Monitor - the octave is off, so there is no converted "
               "attack to meter.");
}

TEST_F (MeterFixture, TooNarrowForSegmentsDrawsOnlyTheEmptyBar)
{
    // 124 wide leaves a 58-unit segment area (segments of zero width); 110 leaves 44 (negative width).
    for (auto width : { 124, 110 })
    {
        meter.setBounds (0, 0, width, 38);
        const auto image = showActive (1.0f);
        // For the normal 338 width this gives 275, which is 3 plus the 272 in segmentWidth. For
        // 124 it gives 61, spanning the 58-unit area.
        const auto segmentAreaRight = width - 60 - 3;

        for (int y = 23; y < 33; ++y)
            for (int x = 3; x < segmentAreaRight; ++x)
                ASSERT_TRUE (near (image.getPixelAt (x, y), barFill, 1)) << width << ": " << x << ", " << y;
    }
}
