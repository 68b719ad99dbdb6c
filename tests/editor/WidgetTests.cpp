#include "tests/editor/WidgetTestSupport.h"

#include "editor/Fonts.h"
#include "editor/VornelLookAndFeel.h"
#include "processor/VornelAudioProcessor.h"

using namespace widgettest;

namespace
{
const juce::Colour purple (0xff9b6bff);
const juce::Colour cyan (0xff45d4e0);
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

/** A knob slider set up as the window sets up its knobs: rotary, value box of 62 x 15 below. */
struct KnobFixture
{
    explicit KnobFixture (int w = 80, int h = 146)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 15);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, w, h);
    }

    ~KnobFixture() { slider.setLookAndFeel (nullptr); }

    VornelLookAndFeel lookAndFeel;
    juce::Slider slider;
};

/** The rotary area of an 80-wide knob above its 15-high value box: radius 36 around (40, 65.5). */
struct KnobGeometry
{
    float cx = 40.0f, cy = 65.5f;

    juce::Colour at (const juce::Image& image, float radius, float fraction) const
    {
        const auto angle = startAngle + fraction * (endAngle - startAngle);
        return image.getPixelAt ((int) std::floor (cx + radius * std::sin (angle)), (int) std::floor (cy - radius * std::cos (angle)));
    }
};

juce::Image drawKnob (float sliderPos, int w = 80, int h = 131)
{
    KnobFixture knob;
    auto image = makeCanvas (w, h);
    juce::Graphics g (image);
    knob.lookAndFeel.drawRotarySlider (g, 0, 0, w, h, sliderPos, startAngle, endAngle, knob.slider);
    return image;
}

bool isValueArcColour (juce::Colour c)
{
    // Purple through cyan: strongly blue, clearly brighter than the dark track.
    return c.getBlue() > 0xb0 && brightness (c) > 0xb0;
}
} // namespace

TEST (KnobDrawing, MinimumShowsNoArcAndPurplePointerAtStart)
{
    const KnobGeometry k;
    const auto image = drawKnob (0.0f);
    constexpr float arcRadius = 28.0f; // large knob: R - 8

    for (auto f : { 0.02f, 0.25f, 0.5f, 0.75f, 0.98f })
        EXPECT_LT (brightness (k.at (image, arcRadius, f)), 0x40) << "arc lit at " << f;

    // Tip dot: cap radius 36 - 12 - 2.2, tip 3.2 inside it.
    EXPECT_TRUE (near (k.at (image, 21.8f - 3.2f, 0.0f), purple, 8));
}

TEST (KnobDrawing, ValueArcGrowsFromStartWithPurpleToCyanColours)
{
    const KnobGeometry k;
    constexpr float arcRadius = 28.0f;

    struct Case
    {
        float pos;
        std::vector<float> lit, dark;
    };

    const Case cases[] = {
        { 0.5f, { 0.03f, 0.2f, 0.45f }, { 0.55f, 0.8f, 0.97f } },
        { 0.1f, { 0.03f, 0.08f }, { 0.15f, 0.5f } },
        { 1.0f, { 0.03f, 0.5f, 0.97f }, {} },
    };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (c.pos);

        for (auto f : c.lit)
        {
            const auto pixel = k.at (image, arcRadius, f);
            EXPECT_TRUE (isValueArcColour (pixel)) << "pos " << c.pos << " f " << f << " " << pixel.toDisplayString (false);
            // Each segment is coloured by its position within the whole travel, scaled by 0.8.
            EXPECT_TRUE (near (pixel, lerp (purple, cyan, 0.8f * f), 14)) << "pos " << c.pos << " f " << f;
        }

        for (auto f : c.dark)
            EXPECT_LT (brightness (k.at (image, arcRadius, f)), 0x40) << "pos " << c.pos << " f " << f;
    }

    // The arc appears once it would span more than 0.015 rad: 0.0029 of the 1.6 pi travel is below, 0.0031 above.
    const auto atStart = k.at (drawKnob (0.0f), arcRadius, 0.0015f);
    EXPECT_EQ (k.at (drawKnob (0.0029f), arcRadius, 0.0015f), atStart);
    EXPECT_GT (k.at (drawKnob (0.0031f), arcRadius, 0.0015f).getBlue(), atStart.getBlue() + 20);
}

TEST (KnobDrawing, ArcStartsAtMinimumForRangesSpanningZero)
{
    // An output-like range: -24 ... +12, value 0 sits two thirds along the travel.
    KnobFixture knob;
    knob.slider.setRange (-24.0, 12.0);
    knob.slider.setValue (0.0, juce::dontSendNotification);
    const auto image = render (knob.slider);
    const KnobGeometry k;

    EXPECT_TRUE (isValueArcColour (k.at (image, 28.0f, 0.05f)));
    EXPECT_TRUE (isValueArcColour (k.at (image, 28.0f, 0.6f)));
    EXPECT_LT (brightness (k.at (image, 28.0f, 0.75f)), 0x40);

    knob.slider.setValue (-24.0, juce::dontSendNotification);
    const auto atMinimum = render (knob.slider);
    EXPECT_LT (brightness (k.at (atMinimum, 28.0f, 0.05f)), 0x40);

    knob.slider.setValue (-6.0, juce::dontSendNotification);
    savePng (knob.slider, "widget-knob");
}

TEST (KnobDrawing, TicksOnlyOnLargeKnobs)
{
    const auto backdropLevel = brightness (backdrop);

    // Large (R = 36): a major tick at the start angle and a minor one a tenth along.
    {
        const auto image = drawKnob (0.0f);
        const KnobGeometry k;
        EXPECT_GT (brightness (k.at (image, 33.5f, 0.0f)), backdropLevel + 20);
        EXPECT_GT (brightness (k.at (image, 34.3f, 0.1f)), backdropLevel + 8);
        EXPECT_EQ (k.at (image, 34.3f, 0.05f), backdrop); // between ticks
    }

    // Small: 48 x 48 gives R = 20, no ticks; its track sits at R - 4 = 16.
    {
        const auto image = drawKnob (0.0f, 48, 48);
        auto pixel = [&] (float radius, float f)
        {
            const auto angle = startAngle + f * (endAngle - startAngle);
            return image.getPixelAt ((int) std::floor (24.0f + radius * std::sin (angle)), (int) std::floor (24.0f - radius * std::cos (angle)));
        };

        for (auto f : { 0.0f, 0.1f, 0.5f, 1.0f })
            EXPECT_EQ (pixel (19.7f, f), backdrop) << f;

        EXPECT_NE (pixel (16.0f, 0.5f), backdrop);
        EXPECT_LT (brightness (pixel (16.0f, 0.5f)), 0x40);

        const auto lit = drawKnob (0.5f, 48, 48);
        const auto angle = startAngle + 0.25f * (endAngle - startAngle);
        EXPECT_TRUE (isValueArcColour (lit.getPixelAt ((int) std::floor (24.0f + 16.0f * std::sin (angle)),
                                                       (int) std::floor (24.0f - 16.0f * std::cos (angle)))));
    }
}

TEST (KnobDrawing, DisabledKnobLooksTheSame)
{
    KnobFixture knob;
    knob.slider.setValue (0.4, juce::dontSendNotification);
    const auto enabled = render (knob.slider);
    knob.slider.setEnabled (false);
    const auto disabled = render (knob.slider);

    // Compare the rotary area only; the value box is JUCE's own and dims when disabled.
    for (int y = 0; y < 131; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << x << ", " << y;
}

namespace
{
const juce::Colour offColour (0xff2a2a34);
const juce::Colour onColour (0xff6b4fc8);

struct ButtonFixture
{
    ButtonFixture()
    {
        button.setColour (juce::TextButton::buttonColourId, offColour);
        button.setColour (juce::TextButton::buttonOnColourId, onColour);
        button.setLookAndFeel (&lookAndFeel);
        button.setBounds (0, 0, 28, 26);
    }

    ~ButtonFixture() { button.setLookAndFeel (nullptr); }

    juce::Image draw (bool highlighted, bool down, juce::Colour argument = juce::Colours::red)
    {
        auto image = makeCanvas (28, 26);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, argument, highlighted, down);
        return image;
    }

    VornelLookAndFeel lookAndFeel;
    juce::TextButton button { "A" };
};
} // namespace

TEST (ButtonDrawing, ToggledAndUntoggled)
{
    ButtonFixture b;
    // The body's vertical gradient, lighter above and darker below, sampled at row 13 of 26.
    auto bodyAt = [] (juce::Colour c)
    { return lerp (c.brighter (0.12f), c.darker (0.15f), 13.0f / 25.0f); };

    const auto off = b.draw (false, false);
    // Left edge at mid-height: the grey outline; the middle: the base colour's gradient.
    EXPECT_TRUE (near (off.getPixelAt (0, 13), juce::Colour (0xff3a3a46), 3));
    EXPECT_TRUE (near (off.getPixelAt (14, 13), bodyAt (offColour), 4));

    b.button.setToggleState (true, juce::dontSendNotification);
    const auto on = b.draw (false, false);
    EXPECT_TRUE (near (on.getPixelAt (0, 13), onColour.brighter (0.35f), 3));
    EXPECT_TRUE (near (on.getPixelAt (14, 13), bodyAt (onColour), 4));
    // The glow reaches 1.5 units outside the body's rectangle.
    EXPECT_FALSE (near (on.getPixelAt (14, 0), backdrop, 4));

    // The top light is brighter on a toggled button.
    EXPECT_GT (brightness (on.getPixelAt (14, 1)), brightness (on.getPixelAt (14, 5)));

    savePng (b.button, "widget-button-on");
    b.button.setToggleState (false, juce::dontSendNotification);
    savePng (b.button, "widget-button-off");
}

TEST (ButtonDrawing, PressAndHoverBrightenAndArgumentIsIgnored)
{
    ButtonFixture b;
    const auto plain = b.draw (false, false);
    const auto hover = b.draw (true, false);
    const auto down = b.draw (true, true);

    EXPECT_GT (brightness (hover.getPixelAt (14, 13)), brightness (plain.getPixelAt (14, 13)));
    EXPECT_GT (brightness (down.getPixelAt (14, 13)), brightness (hover.getPixelAt (14, 13)));
    EXPECT_TRUE (near (down.getPixelAt (14, 13), offColour.brighter (0.15f), 10));

    const auto other = b.draw (false, false, juce::Colours::yellow);
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 28; ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), other.getPixelAt (x, y));

    b.button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff406080));
    EXPECT_TRUE (near (b.draw (false, false).getPixelAt (14, 13), juce::Colour (0xff406080), 10));

    // Toggled on and pressed: the outline brightens the already brightened colour.
    b.button.setToggleState (true, juce::dontSendNotification);
    const auto onDown = b.draw (true, true);
    EXPECT_TRUE (near (onDown.getPixelAt (0, 13), onColour.brighter (0.15f).brighter (0.35f), 3));
    EXPECT_TRUE (near (onDown.getPixelAt (14, 13), lerp (onColour.brighter (0.15f).brighter (0.12f), onColour.brighter (0.15f).darker (0.15f), 13.0f / 25.0f), 4));
}

TEST (Fonts, DefaultTypefaceHasEveryGlyphTheWindowShows)
{
    juce::StringArray texts { "ATTACK INTEGRITY", "your pick attack, metered", "0123456789.-", "MONITOR PLAY STUDIO", "P J MODERN", "VORNEL guitar bass v1.0.0", "QUENMARK AUDIO", "ms latency", "TRACK STRING BODY DRIVE MONO SAFE", "Presets A B", "Green (>= 0.6) = punch; Drive/Grit" };

    // What the processor hands the window: preset names, parameter names and value texts.
    VornelAudioProcessor processor;
    for (const auto& preset : VornelAudioProcessor::getFactoryPresets())
        texts.add (preset.name);
    for (auto* p : processor.getParameters())
    {
        texts.add (p->getName (64) + p->getLabel());
        for (auto v : { 0.0f, 0.37f, 0.5f, 1.0f })
            texts.add (p->getText (v, 64));
    }

    for (auto bold : { false, true })
    {
        const auto font = makeFont (12.0f, bold);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.isBold(), bold);

        auto outline = [&font] (juce::juce_wchar c)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
            juce::Path p;
            glyphs.createPath (p);
            return p.getBounds();
        };

        // A code point no font maps: whatever shape it gets is the missing-glyph box. A CJK character, which the
        // default typeface lacks, must look the same, or this check could not see a missing glyph at all.
        const auto missing = outline ((juce::juce_wchar) 0x10fffd);
        EXPECT_EQ (outline ((juce::juce_wchar) 0x4e2d), missing);

        for (const auto& text : texts)
            for (auto c : text)
                if (c != ' ')
                    EXPECT_NE (outline (c), missing) << "no glyph for '" << juce::String::charToString (c) << "' in " << text << ", bold " << bold;
    }
}

TEST (Fonts, HeightBoldAndKerning)
{
    const auto plain = makeFont (15.0f);
    const auto wide = makeFont (15.0f, true, 0.32f);

    EXPECT_FLOAT_EQ (plain.getHeight(), 15.0f);
    EXPECT_FALSE (plain.isBold());
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);
    EXPECT_TRUE (wide.isBold());
    EXPECT_FLOAT_EQ (wide.getExtraKerningFactor(), 0.32f);
    EXPECT_EQ (plain.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_GT (wide.getStringWidthFloat ("QUENMARK"), makeFont (15.0f, true).getStringWidthFloat ("QUENMARK"));
}
