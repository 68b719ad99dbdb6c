/*
 * Tests the plugin editor against a fixed 780x560 design, reaching private members through
 * EditorTestAccess. The checks cover exact child bounds and z-order, size limits, the pure scale
 * transform applied on resize, knob bindings and double-click defaults, latency label text, how
 * the background paints cards and badge, and pixels of rendered snapshots. Each test builds its
 * own editor with openEditor, so no editor state carries between tests. Painting tests render the
 * background several times with private bounds edited in between, then compare the images with
 * sameIn or changedCentreY.
 */
#include "tests/editor/EditorTestSupport.h"

namespace
{
using Access = EditorTestAccess;

// One expected-layout row: a name for failure messages, a getter that finds the component in a
// given editor, and the bounds it must have inside the content component.
struct ExpectedBounds
{
    const char* item;
    // A getter rather than a component reference, so the table can be built before any editor
    // exists and applied to whichever editor a test opens.
    std::function<juce::Component&(VornelAudioProcessorEditor&)> get;
    juce::Rectangle<int> bounds;
};

// Looks up a knob's slider by parameter identifier in Access::knobs, so the table can name knobs
// by id instead of by member.
juce::Component& knobSlider (VornelAudioProcessorEditor& e, const char* id)
{
    for (auto& k : Access::knobs (e))
        if (juce::String (k.parameterId) == id)
            return *k.slider;

    // An identifier missing from the knob list escapes as an exception, which gtest reports as a
    // failure of the running test.
    throw std::runtime_error ("no knob");
}

// Same lookup as knobSlider, returning the caption label that sits above the knob.
juce::Component& knobCaption (VornelAudioProcessorEditor& e, const char* id)
{
    for (auto& k : Access::knobs (e))
        if (juce::String (k.parameterId) == id)
            return *k.caption;

    throw std::runtime_error ("no knob");
}

// Builds the full design table: eight single widgets, then a caption row and a slider row for each
// of the twelve knobs, 32 rows in all.
std::vector<ExpectedBounds> layoutTable()
{
    using R = juce::Rectangle<int>;
    std::vector<ExpectedBounds> rows {
        { "header", [] (auto& e) -> juce::Component&
          { return Access::header (e); },
          R (0, 0, 780, 76) },
        { "buttonA", [] (auto& e) -> juce::Component&
          { return Access::buttonA (e); },
          R (518, 25, 28, 26) },
        { "buttonB", [] (auto& e) -> juce::Component&
          { return Access::buttonB (e); },
          R (550, 25, 28, 26) },
        { "presetBox", [] (auto& e) -> juce::Component&
          { return Access::presetBox (e); },
          R (584, 25, 180, 26) },
        { "modeSelector", [] (auto& e) -> juce::Component&
          { return Access::modeSelector (e); },
          R (30, 118, 338, 26) },
        { "attackMeter", [] (auto& e) -> juce::Component&
          { return Access::attackMeter (e); },
          R (30, 154, 338, 38) },
        { "latencyLabel", [] (auto& e) -> juce::Component&
          { return Access::latencyLabel (e); },
          R (30, 210, 200, 18) },
        { "voiceSelector", [] (auto& e) -> juce::Component&
          { return Access::voiceSelector (e); },
          R (58, 343, 282, 28) },
    };

    // Caption and slider bounds for one knob. Each caption sits directly above its slider, e.g.
    // mass caption (412,122,84,15) ends at y 137 and its slider starts at y 139.
    struct KnobRow
    {
        const char* id;
        R caption, slider;
    };

    // Listed in layout order, not member order. The table is matched by id, so order here does not
    // matter.
    const KnobRow knobRows[] = {
        { "gate", R (240, 204, 128, 14), R (244, 218, 120, 69) },
        { "mass", R (412, 122, 84, 15), R (414, 139, 80, 146) },
        { "density", R (496, 122, 84, 15), R (498, 139, 80, 146) },
        { "sustain", R (580, 122, 84, 15), R (582, 139, 80, 146) },
        { "pluck", R (664, 122, 84, 15), R (666, 139, 80, 146) },
        { "tone", R (30, 377, 112, 15), R (32, 394, 108, 114) },
        { "sub", R (142, 377, 112, 15), R (144, 394, 108, 114) },
        { "tight", R (254, 377, 112, 15), R (256, 394, 108, 114) },
        { "drive", R (412, 345, 84, 15), R (414, 362, 80, 146) },
        { "grit", R (496, 345, 84, 15), R (498, 362, 80, 146) },
        { "mix", R (580, 345, 84, 15), R (582, 362, 80, 146) },
        { "output", R (664, 345, 84, 15), R (666, 362, 80, 146) },
    };

    for (const auto& k : knobRows)
    {
        // Copies the pointer so each lambda captures it by value. It points at a string literal,
        // so it stays valid after knobRows goes out of scope.
        const auto* id = k.id;
        rows.push_back ({ id, [id] (auto& e) -> juce::Component&
                          { return knobCaption (e, id); },
                          k.caption });
        rows.push_back ({ id, [id] (auto& e) -> juce::Component&
                          { return knobSlider (e, id); },
                          k.slider });
    }

    return rows;
}

// Clipped to the editor's local bounds at scale 1.0, so the image is the window's size in pixels,
// e.g. 585x420 when the window is at minimum size.
juce::Image renderEditor (VornelAudioProcessorEditor& e)
{
    return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
}

void writePng (const juce::Image& image, const juce::File& file)
{
    // Deletes the old file first because JUCE's FileOutputStream appends to an existing file and
    // would leave stale bytes after a shorter PNG.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    // An ASSERT here returns only from this helper, but it still marks the calling test as failed.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

// Compares only red, green and blue, each within tolerance; alpha is ignored. A tolerance of 0
// demands an exact match.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
}
// Paints only the editor's own background into a cleared 780x560 ARGB image, without children, so
// card and badge drawing can be isolated.
juce::Image paintBackgroundOnly (VornelAudioProcessorEditor& e)
{
    juce::Image image (juce::Image::ARGB, 780, 560, true);
    juce::Graphics g (image);
    Access::paintBackground (e, g);
    return image;
}

// Exact ARGB comparison over a rectangle. Stops at the first differing pixel.
bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

/** Every pixel a card can touch: the shadows grow it by 2 and move it down by up to 6. */
juce::Rectangle<int> cardReach (juce::Rectangle<int> card)
{
    // For the first card (14,86,370,211) this gives (11,85,376,221), one extra pixel on each side
    // beyond the growth and offset the shadows need.
    return { card.getX() - 3, card.getY() - 1, card.getWidth() + 6, card.getHeight() + 10 };
}

/** Vertical centre of what painting changed in the given columns, weighted by the change. */
double changedCentreY (const juce::Image& painted, const juce::Image& under, juce::Range<int> columns)
{
    // Each pixel's weight d is its summed RGB difference from the unpainted image, so strongly
    // changed pixels pull the centre toward them.
    double sum = 0.0, weight = 0.0;

    for (int y = 0; y < painted.getHeight(); ++y)
    {
        for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        {
            const auto p = painted.getPixelAt (x, y);
            const auto u = under.getPixelAt (x, y);
            const auto d = std::abs (p.getRed() - u.getRed()) + std::abs (p.getGreen() - u.getGreen())
                           + std::abs (p.getBlue() - u.getBlue());
            // Adds 0.5 so a pixel counts at its centre: a change confined to row 239 yields
            // exactly 239.5.
            sum += (y + 0.5) * d;
            weight += d;
        }
    }

    // Returns -1 when nothing changed. That is far from any expected centre, so a dot that never
    // painted fails the check.
    return weight > 0.0 ? sum / weight : -1.0;
}
} // namespace

using EditorWindow = EditorFixture;

// Checks the window size, that every table row is a direct child of content with its exact bounds,
// and the private card and badge rectangles.
TEST_F (EditorWindow, LayoutMatchesTheDesignTable)
{
    auto& e = openEditor();
    auto& content = Access::content (e);

    EXPECT_EQ (e.getWidth(), 780);
    EXPECT_EQ (e.getHeight(), 560);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 780, 560));

    for (const auto& row : layoutTable())
    {
        auto& c = row.get (e);
        EXPECT_EQ (c.getParentComponent(), &content) << row.item;
        EXPECT_EQ (c.getBounds(), row.bounds) << row.item << " is " << c.getBounds().toString();
    }

    // A 2x2 grid of 370x211 cards with 12-unit gaps: 384 to 396 across and 297 to 309 down.
    const std::array<juce::Rectangle<int>, 4> cards { juce::Rectangle<int> (14, 86, 370, 211),
                                                      juce::Rectangle<int> (396, 86, 370, 211),
                                                      juce::Rectangle<int> (14, 309, 370, 211),
                                                      juce::Rectangle<int> (396, 309, 370, 211) };
    EXPECT_EQ (Access::cardBounds (e), cards);
    EXPECT_EQ (Access::monoSafeBadgeBounds (e), juce::Rectangle<int> (30, 232, 200, 16));

    // The footer strip holds no control.
    for (auto* child : content.getChildren())
        EXPECT_LE (child->getBottom(), 530) << child->getName();
}

// Expects all 24 knob widgets first, each slider followed by its caption in Access::knobs order,
// then the eight other widgets, all visible.
TEST_F (EditorWindow, ChildrenOrderAndTooltipWindowOnTop)
{
    auto& e = openEditor();
    auto& content = Access::content (e);

    std::vector<juce::Component*> expected;

    for (auto& k : Access::knobs (e))
    {
        expected.push_back (k.slider);
        expected.push_back (k.caption);
    }

    for (juce::Component* c : std::initializer_list<juce::Component*> { &Access::header (e),
                                                                        &Access::attackMeter (e),
                                                                        &Access::modeSelector (e),
                                                                        &Access::voiceSelector (e),
                                                                        &Access::latencyLabel (e),
                                                                        &Access::presetBox (e),
                                                                        &Access::buttonA (e),
                                                                        &Access::buttonB (e) })
        expected.push_back (c);

    const auto& children = content.getChildren();
    // ASSERT rather than EXPECT, because the indexed loop below would read past the end of
    // children if the counts differed.
    ASSERT_EQ ((size_t) children.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (children[(int) i], expected[i]) << "child " << i;
        EXPECT_TRUE (children[(int) i]->isVisible()) << "child " << i;
    }

    // Exactly two editor children, with the tooltip window added last so it paints above the
    // scaled content.
    ASSERT_EQ (e.getNumChildComponents(), 2);
    EXPECT_EQ (e.getChildComponent (0), &content);
    EXPECT_EQ (e.getChildComponent (1), &Access::tooltipWindow (e));
}

// Checks the resize constrainer's limits and ratio, then that the content is scaled uniformly by
// window width over 780.
TEST_F (EditorWindow, SizeLimitsAspectRatioAndWidthDrivenScale)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 585);
    EXPECT_EQ (constrainer->getMinimumHeight(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1248);
    EXPECT_EQ (constrainer->getMaximumHeight(), 896);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 780.0 / 560.0);

    const juce::Rectangle<int> screen (0, 0, 4000, 4000);

    struct Request
    {
        int w, h, expectedW, expectedH;
    };

    // Requests outside the limits clamp to them while keeping the ratio: 2000x1436 becomes the
    // 1248x896 maximum, 300x215 the 585x420 minimum.
    for (const auto& r : { Request { 2000, 1436, 1248, 896 }, Request { 300, 215, 585, 420 } })
    {
        juce::Rectangle<int> bounds (0, 0, r.w, r.h);
        // Stretching bottom and right only, as a host would when the corner is dragged.
        constrainer->checkBounds (bounds, e.getBounds(), screen, false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), r.expectedW);
        EXPECT_EQ (bounds.getHeight(), r.expectedH);
    }

    struct Size
    {
        int w, h;
        float scale;
    };

    // The scale is width over 780: 585/780 = 0.75 and 1248/780 = 1.6. The transform must have no
    // shear or translation.
    for (const auto& s : { Size { 585, 420, 0.75f }, Size { 1248, 896, 1.6f }, Size { 780, 560, 1.0f } })
    {
        e.setSize (s.w, s.h);
        const auto t = Access::content (e).getTransform();
        EXPECT_FLOAT_EQ (t.mat00, s.scale) << s.w;
        EXPECT_FLOAT_EQ (t.mat11, s.scale) << s.w;
        EXPECT_FLOAT_EQ (t.mat01, 0.0f);
        EXPECT_FLOAT_EQ (t.mat10, 0.0f);
        EXPECT_FLOAT_EQ (t.mat02, 0.0f);
        EXPECT_FLOAT_EQ (t.mat12, 0.0f);
        EXPECT_EQ (Access::content (e).getBoundsInParent().getWidth(), s.w) << s.w;
    }
}

// Counts calls to content's onResized while the window is resized. Any call would mean a size
// change re-ran the layout instead of only changing the transform.
TEST_F (EditorWindow, ResizingNeverReLaysTheContent)
{
    auto& e = openEditor();
    auto& content = Access::content (e);
    const auto cardsBefore = Access::cardBounds (e);
    const auto presetBefore = Access::presetBox (e).getBounds();

    int layouts = 0;
    auto& onResized = Access::contentOnResized (e);
    // Captures the previous callback by value, so the wrapper calls the original and never itself.
    onResized = [&layouts, original = onResized]
    {
        ++layouts;
        original();
    };

    // The 700x700 entry breaks the aspect ratio on purpose. Content still stays at 780x560.
    for (auto [w, h] : { std::pair { 585, 420 }, { 1248, 896 }, { 1000, 718 }, { 700, 700 }, { 780, 560 } })
    {
        e.setSize (w, h);
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 780, 560));
    }

    EXPECT_EQ (layouts, 0);
    EXPECT_EQ (Access::cardBounds (e), cardsBefore);
    EXPECT_EQ (Access::presetBox (e).getBounds(), presetBefore);
}

// For each knob: slider style and text box, double-click default, caption style, that the knob
// drives its own parameter, and which knobs carry a tooltip.
TEST_F (EditorWindow, KnobsAreBoundAndConfigured)
{
    auto& e = openEditor();

    for (auto& k : Access::knobs (e))
    {
        SCOPED_TRACE (k.parameterId);
        auto* parameter = processor->apvts.getParameter (k.parameterId);
        ASSERT_NE (parameter, nullptr);

        auto& s = *k.slider;
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (s.getTextBoxWidth(), 62);
        EXPECT_EQ (s.getTextBoxHeight(), 15);
        EXPECT_TRUE (s.isTextBoxEditable());

        // The slider's text box is its Label child. It must be 62x15 and sit flush with the
        // slider's bottom edge.
        for (auto* child : s.getChildren())
        {
            if (dynamic_cast<juce::Label*> (child) != nullptr)
            {
                EXPECT_EQ (child->getWidth(), 62);
                EXPECT_EQ (child->getHeight(), 15);
                EXPECT_EQ (child->getBottom(), s.getHeight()) << "below the knob, inside the slider";
            }
        }

        // The double-click return value must equal the parameter default in real units, not the
        // 0..1 normalised value.
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_TRUE (s.isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), (double) defaultValue);

        EXPECT_EQ (k.caption->getText(), juce::String (k.parameterId).toUpperCase());
        EXPECT_FLOAT_EQ (k.caption->getFont().getHeight(), 10.5f);
        EXPECT_TRUE (k.caption->getFont().isBold());
        EXPECT_EQ (k.caption->findColour (juce::Label::textColourId), juce::Colour (0xffb9b9c8));
        EXPECT_TRUE (k.caption->getTooltip().isEmpty());

        // Turning the knob moves its own parameter, and the text box shows the parameter's value text.
        s.setValue (s.getMaximum(), juce::sendNotificationSync);
        // A synchronous notification lets the slider's binding update the parameter before this
        // line reads it back.
        EXPECT_FLOAT_EQ (paramValue (k.parameterId), (float) s.getMaximum());
        EXPECT_EQ (s.getTextFromValue (s.getValue()), parameter->getCurrentValueAsText());

        // Only tone and output have no slider tooltip; every other knob must have one.
        const auto noTooltip = juce::String (k.parameterId) == "tone" || juce::String (k.parameterId) == "output";
        EXPECT_EQ (s.getTooltip().isEmpty(), noTooltip);
    }

    EXPECT_FALSE (Access::buttonA (e).getTooltip().isEmpty());
    EXPECT_EQ (Access::buttonA (e).getTooltip(), Access::buttonB (e).getTooltip());
    EXPECT_FALSE (Access::modeSelector (e).getTooltip().isEmpty());
    EXPECT_FALSE (Access::voiceSelector (e).getTooltip().isEmpty());
    EXPECT_FALSE (Access::attackMeter (e).getTooltip().isEmpty());
}

// Moves each parameter to 90% of its normalised range, delivers a synthetic double-click, and
// expects the parameter and the text box back at the default.
TEST_F (EditorWindow, KnobsReturnToTheirDefaultOnDoubleClick)
{
    auto& e = openEditor();

    for (auto& k : Access::knobs (e))
    {
        SCOPED_TRACE (k.parameterId);
        auto* parameter = processor->apvts.getParameter (k.parameterId);
        setParam (k.parameterId, parameter->convertFrom0to1 (0.9f));

        auto& slider = *k.slider;
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // A click count of 2 at the slider centre, built by hand and passed straight to
        // mouseDoubleClick, so no real mouse or window focus is needed.
        const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(),
                                            centre,
                                            {},
                                            0.0f,
                                            0.0f,
                                            0.0f,
                                            0.0f,
                                            0.0f,
                                            &slider,
                                            &slider,
                                            now,
                                            centre,
                                            now,
                                            2,
                                            false);
        slider.mouseDoubleClick (doubleClick);

        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_FLOAT_EQ (paramValue (k.parameterId), defaultValue);

        // The text box shows the default's value text.
        juce::Label* textBox = nullptr;

        // Keeps the last Label child found. The layout test shows a slider's only Label child is
        // its 62x15 text box.
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                textBox = label;

        ASSERT_NE (textBox, nullptr);
        EXPECT_EQ (textBox->getText(), parameter->getCurrentValueAsText());
    }

    // Spot-checks three defaults in real units, so a wrong default cannot pass just by agreeing
    // with itself.
    EXPECT_FLOAT_EQ (paramValue ("mass"), 2.0f);
    EXPECT_FLOAT_EQ (paramValue ("density"), 1.0f);
    EXPECT_FLOAT_EQ (paramValue ("tone"), 0.35f);
}

//==============================================================================
TEST_F (EditorWindow, LatencyLabelTexts)
{
    // Text expected from a sample rate and a latency in samples: 5280 samples at 48000 Hz is 0.11
    // s, i.e. 110 ms; 5632 gives 117.333 ms.
    struct Case
    {
        double sampleRate;
        int latency;
        const char* text;
    };

    const Case cases[] = {
        { 0.0, 0, "0 ms latency" }, // never prepared
        { 48000.0, 5280, "110 ms latency" }, // whole number
        { 48000.0, 5632, "117.333 ms latency" },
        { 0.0, 4800, "100 ms latency" }, // below 1000 Hz counts as 48 kHz
        { 500.0, 2400, "50 ms latency" },
        { 44100.0, 4410, "100 ms latency" },
    };

    for (const auto& c : cases)
    {
        // Rate 0 and 500 both fall below 1000 Hz and count as 48000: 4800 samples gives 100 ms,
        // 2400 gives 50 ms.
        processor->setRateAndBufferSizeDetails (c.sampleRate, 512);
        processor->setReportedLatency (c.latency);

        // A fresh label per case with no processor. updateText must leave the text empty and not
        // fail.
        VornelAudioProcessorEditor::LatencyLabel label;
        label.updateText();
        EXPECT_EQ (label.getText(), "") << "does nothing without a processor";

        label.processor = processor.get();
        label.updateText();
        EXPECT_EQ (label.getText(), c.text);
        // After a processor is set, the label keeps its text current from a 250 ms timer.
        EXPECT_TRUE (label.isTimerRunning());
        EXPECT_EQ (label.getTimerInterval(), 250);
    }
}

// Latency is set before the editor opens, so the right text must be there at once, without waiting
// for the timer.
TEST_F (EditorWindow, LatencyLabelIsReadyWhenTheWindowOpens)
{
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->setReportedLatency (5280);
    auto& e = openEditor();
    auto& label = Access::latencyLabel (e);

    EXPECT_EQ (label.getText(), "110 ms latency");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff45d4e0));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
    EXPECT_FALSE (label.getFont().isBold());
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
}

//==============================================================================
TEST_F (EditorWindow, BackgroundLeavesOutEmptyCardsAndBadge)
{
    // Renders three backgrounds: full, without badge (cardsOnly), and with neither cards nor badge
    // (bare). Each difference can then be pinned to one element.
    auto& e = openEditor();
    const auto cards = Access::cardBounds (e);
    const auto badge = Access::monoSafeBadgeBounds (e);
    const auto full = paintBackgroundOnly (e);

    Access::monoSafeBadgeBounds (e) = {};
    const auto cardsOnly = paintBackgroundOnly (e);

    Access::cardBounds (e) = {};
    const auto bare = paintBackgroundOnly (e); // as constructed: no card, no badge

    for (const auto& card : cards)
        EXPECT_FALSE (sameIn (full, bare, cardReach (card))) << card.toString();

    EXPECT_FALSE (sameIn (full, cardsOnly, badge));
    // Regions no card shadow reaches must match bare exactly: header band, footer, and the column
    // gap.
    EXPECT_TRUE (sameIn (full, bare, { 0, 0, 780, 84 })) << "header band";
    EXPECT_TRUE (sameIn (full, bare, { 0, 528, 780, 32 })) << "footer";
    EXPECT_TRUE (sameIn (full, bare, { 388, 84, 4, 440 })) << "gap between the columns of cards";

    // One card with a negative width, one with a zero height, and a badge of zero width.
    Access::cardBounds (e) = cards;
    // Degenerate sizes. Cards 1 and 2 must paint nothing. The badge lies inside card 0, so card 0
    // matching cardsOnly proves the zero-width badge paints nothing either.
    Access::cardBounds (e)[1].setWidth (-5);
    Access::cardBounds (e)[2].setHeight (0);
    Access::monoSafeBadgeBounds (e) = badge.withWidth (0);
    const auto partial = paintBackgroundOnly (e);

    EXPECT_TRUE (sameIn (partial, bare, cardReach (cards[1])));
    EXPECT_TRUE (sameIn (partial, bare, cardReach (cards[2])));
    EXPECT_TRUE (sameIn (partial, cardsOnly, cardReach (cards[0])));
    EXPECT_TRUE (sameIn (partial, cardsOnly, cardReach (cards[3])));
}

// Measures the badge dot's vertical centre from the pixels painting changed, with cards and badge
// cleared from the reference.
TEST_F (EditorWindow, BadgeDotSitsHalfAUnitHighForAnOddHeight)
{
    auto& e = openEditor();
    Access::cardBounds (e) = {};
    Access::monoSafeBadgeBounds (e) = {};
    const auto bare = paintBackgroundOnly (e);

    struct Case
    {
        int height;
        double dotCentreY;
    };

    // The dot and its glow are centred 3.5 below the top y + h / 2, with h / 2 truncated.
    for (const auto& c : { Case { 16, 240.0 }, Case { 15, 239.0 } })
    {
        // With top 232: height 16 gives 232 + 8 = 240. Height 15 truncates 7.5 to 7 and gives 239,
        // half a unit above the true middle 239.5.
        Access::monoSafeBadgeBounds (e) = { 30, 232, 200, c.height };
        const auto painted = paintBackgroundOnly (e);
        // Columns 27 to 39 take in the dot and its glow next to the badge's left edge at x 30.
        EXPECT_NEAR (changedCentreY (painted, bare, { 27, 40 }), c.dotCentreY, 0.15) << c.height;
    }
}

//==============================================================================
TEST_F (EditorWindow, ScreenshotsAtDesignSmallestAndLargestSize)
{
    // Writes snapshots at design, minimum and maximum size, and checks that the footer colour
    // shows at every scale.
    auto& e = openEditor();
    const auto outDir = utf8path::file (VORNEL_TEST_OUTPUT_DIR);

    struct Shot
    {
        int w, h;
        const char* file;
    };

    for (const auto& s : { Shot { 780, 560, "editor-780x560.png" },
                           Shot { 585, 420, "editor-585x420.png" },
                           Shot { 1248, 896, "editor-1248x896.png" } })
    {
        e.setSize (s.w, s.h);
        const auto image = renderEditor (e);
        ASSERT_EQ (image.getWidth(), s.w);
        ASSERT_EQ (image.getHeight(), s.h);
        writePng (image, outDir.getChildFile (s.file));

        // The footer strip spans the bottom 30 design units at every scale, below its purple top line.
        const auto scale = (float) s.w / 780.0f;
        // Design y 545 is the middle of the 530 to 560 footer. At 585 wide it maps to
        // round(408.75) = 409; at 1248 wide, to 872.
        expectColourNear (image.getPixelAt (s.w / 2, juce::roundToInt (545.0f * scale)), juce::Colour (0xff18181f));
        expectColourNear (image.getPixelAt (5, juce::roundToInt (545.0f * scale)), juce::Colour (0xff18181f));

        if (s.w == 780)
        {
            // Setting this environment variable also copies the design-size snapshot into the
            // source tree's docs folder.
            if (std::getenv ("VORNEL_UPDATE_SCREENSHOT") != nullptr)
                writePng (image, utf8path::file (VORNEL_SOURCE_DIR).getChildFile ("docs/screenshot.png"));

            // Between the cards only the window background shows: nothing of the black editor fill.
            const auto gap = image.getPixelAt (390, 200);
            EXPECT_GT (gap.getBrightness(), 0.02f);
            EXPECT_LT (gap.getBrightness(), 0.2f);
        }
    }
}

// At 780 wide the scale stays 1.0, so content covers only y 0 to 560. y 650 must be the editor's
// black fill and y 545 still the footer.
TEST_F (EditorWindow, TallerWindowShowsBlackBelowTheContent)
{
    auto& e = openEditor();
    e.setSize (780, 700); // a host ignoring the aspect ratio
    const auto image = renderEditor (e);

    expectColourNear (image.getPixelAt (390, 650), juce::Colours::black, 0);
    expectColourNear (image.getPixelAt (390, 545), juce::Colour (0xff18181f));
}

TEST_F (EditorWindow, ProcessorOpensThisWindow)
{
    ASSERT_TRUE (processor->hasEditor());
    // createEditor returns an owning raw pointer; unique_ptr deletes it when the test ends.
    std::unique_ptr<juce::AudioProcessorEditor> opened (processor->createEditor());
    auto* window = dynamic_cast<VornelAudioProcessorEditor*> (opened.get());
    ASSERT_NE (window, nullptr);
    // The window must be bound to this processor and open at the 780x560 design size.
    EXPECT_EQ (&window->processor, processor.get());
    EXPECT_EQ (window->getWidth(), 780);
    EXPECT_EQ (window->getHeight(), 560);
}
