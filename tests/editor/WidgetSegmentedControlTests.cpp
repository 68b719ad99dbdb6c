/*
 * Tests a segmented control bound to the processor's "tier" and "voice" choice parameters. The
 * tests check which segment it lights after each way the value can change, and what a click sends
 * to the host. The fixture builds two controls on a real processor and attaches a listener that
 * counts value changes and gesture begins and ends. The highlight is read back by rendering the
 * control and sampling one pixel near each segment's top-left corner. Clicks are mouseDown events
 * built at a chosen x and the control's mid-height. Changes that come from another thread or from
 * a state restore are followed by pumpMessages before the highlight is read.
 */
#include "tests/editor/WidgetTestSupport.h"

#include "editor/Fonts.h"
#include "processor/VornelAudioProcessor.h"

#include <thread>

using namespace widgettest;

namespace
{
// The colour of an unlit segment, which highlighted() and the no-labels test both expect.
const juce::Colour well (0xff141419);

/** Counts what the host would receive from the processor while a test runs. */
struct HostSpy final : juce::AudioProcessorListener
{
    // Counts every value change the processor reports to its listeners, whether it comes from a
    // click or from setChoice.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    // Called right before the action under test, so counts from setup or from setChoice are not
    // mixed in.
    void reset() { changes = begins = ends = 0; }

    int changes = 0, begins = 0, ends = 0;
};

struct SegmentedFixture : ::testing::Test
{
    SegmentedFixture()
    {
        // At width 338 with three labels each segment is 338 / 3 ≈ 112.67 wide.
        mode = makeSegmentedControl (*processor.apvts.getParameter ("tier"), { "MONITOR", "PLAY", "STUDIO" });
        mode->setBounds (30, 118, 338, 26);
        voice = makeSegmentedControl (*processor.apvts.getParameter ("voice"), { "P", "J", "MODERN" });
        voice->setBounds (58, 343, 282, 28);
        // The destructor removes the listener before the members are destroyed.
        processor.addListener (&spy);
    }

    ~SegmentedFixture() override { processor.removeListener (&spy); }

    void setChoice (const char* id, int index)
    {
        auto* p = processor.apvts.getParameter (id);
        // convertTo0to1 turns the choice index into the normalised value, and
        // setValueNotifyingHost also reaches the spy, so tests reset the spy after calling this.
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    }

    // The raw value holds the choice index as a float, rounded here to an int.
    int choice (const char* id) { return juce::roundToInt (processor.apvts.getRawParameterValue (id)->load()); }

    void click (SegmentedControl& c, float x)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        // y is fixed at mid-height so only x decides the segment.
        const juce::Point<float> pos (x, (float) c.getHeight() / 2.0f);
        const juce::MouseEvent e (source,
                                  pos,
                                  juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY,
                                  &c,
                                  &c,
                                  juce::Time(),
                                  pos,
                                  juce::Time(),
                                  1,
                                  false);
        // mouseDown is called directly, without desktop dispatch; the event's component is c, so
        // pos is in c's own coordinates.
        c.mouseDown (e);
    }

    /** Which segments a user sees highlighted: the purple fill just inside each segment's top-left corner. */
    static std::vector<int> highlighted (SegmentedControl& c)
    {
        const auto image = render (c);
        const auto sw = (float) c.getWidth() / (float) c.getNumSegments();
        std::vector<int> result;

        for (int i = 0; i < c.getNumSegments(); ++i)
        {
            // The pixel sits 7 right of each segment's left edge and 5 down; for segment 1 at
            // width 338 that is x = 112 + 7 = 119.
            const auto pixel = image.getPixelAt ((int) ((float) i * sw) + 7, 5);

            // A pixel within 16 per channel of the lit colour counts as highlighted; any other
            // pixel must be the well colour within 2, otherwise the check fails.
            if (near (pixel, juce::Colour (0xffa77bfd), 16))
                result.push_back (i);
            else
                EXPECT_TRUE (near (pixel, well, 2)) << "segment " << i << " neither lit nor dark";
        }

        return result;
    }

    VornelAudioProcessor processor;
    std::unique_ptr<SegmentedControl> mode, voice;
    HostSpy spy;
};

using Ints = std::vector<int>;
} // namespace

TEST_F (SegmentedFixture, InitialUpdateShowsCurrentChoice)
{
    // Defaults: Studio and P.
    EXPECT_EQ (highlighted (*mode), Ints { 2 });
    EXPECT_EQ (highlighted (*voice), Ints { 0 });

    setChoice ("tier", 1);
    // A control made after the value changed must show the current choice as soon as it is built.
    auto later = makeSegmentedControl (*processor.apvts.getParameter ("tier"), { "MONITOR", "PLAY", "STUDIO" });
    later->setBounds (0, 0, 338, 26);
    EXPECT_EQ (highlighted (*later), Ints { 1 });

    // savePng renders at twice the size and writes the image to the test output directory.
    savePng (*mode, "widget-mode-switch");
    savePng (*voice, "widget-voice-switch");
}

TEST_F (SegmentedFixture, HighlightFollowsEverySource)
{
    // Host automation arrives on another thread and is delivered on the message thread.
    std::thread host ([this]
                      { setChoice ("tier", 0); });
    // join guarantees the change has been made; pumpMessages then delivers the update queued for
    // the control.
    host.join();
    pumpMessages();
    EXPECT_EQ (highlighted (*mode), Ints { 0 });

    // Factory presets carry the voice.
    const auto& presets = VornelAudioProcessor::getFactoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        processor.loadFactoryPreset (i);
        pumpMessages();
        // The expected segment is read back from the parameter after the load, so no preset's
        // voice is written into the test.
        EXPECT_EQ (highlighted (*voice), Ints { choice ("voice") }) << presets[(size_t) i].name;
    }

    // A host restoring a saved state.
    setChoice ("tier", 1);
    setChoice ("voice", 2);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    setChoice ("tier", 0);
    setChoice ("voice", 0);
    // When the change is made on the test's own thread, the highlight must follow without a
    // message pump.
    EXPECT_EQ (highlighted (*mode), Ints { 0 });
    // Restores tier 1 and voice 2 from the saved block.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages();
    EXPECT_EQ (highlighted (*mode), Ints { 1 });
    EXPECT_EQ (highlighted (*voice), Ints { 2 });
}

TEST_F (SegmentedFixture, OutOfRangeIndexHighlightsNothing)
{
    // Values go straight to the control, skipping the parameter's range: 3 is one past the last
    // index and -1 is below the first.
    for (auto value : { 3.0f, -1.0f, 7.6f })
    {
        WidgetTestAccess::deliver (*mode, value);
        EXPECT_TRUE (highlighted (*mode).empty()) << value;
    }

    // Every label then in the dim colour: no white text anywhere.
    const auto image = render (*mode);
    // brightness is the largest channel, so any pixel at or above 0xa0 would mean a bright label
    // somewhere.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_LT (brightness (image.getPixelAt (x, y)), 0xa0) << x << ", " << y;
}

TEST_F (SegmentedFixture, ClickSelectsSegmentWithClamps)
{
    const auto sw = 338.0f / 3.0f;

    struct Case
    {
        float x;
        int expected;
    };

    // Boundaries are half-open: x = sw starts segment 1, sw - 0.01 is still 0. Positions past the
    // width clamp to 2 and negative ones to 0; 150 / 112.67 ≈ 1.33 falls in 1.
    const Case cases[] = {
        { 0.0f, 0 },
        { sw - 0.01f, 0 },
        { sw, 1 },
        { 2.0f * sw - 0.01f, 1 },
        { 2.0f * sw, 2 },
        { 337.9f, 2 },
        { 338.0f, 2 },
        { 500.0f, 2 },
        { -0.5f, 0 },
        { -200.0f, 0 },
        { 150.0f, 1 },
    };

    for (const auto& c : cases)
    {
        // Start from a choice the click must move away from.
        const auto other = c.expected == 1 ? 0 : 1;
        setChoice ("tier", other);
        spy.reset();
        click (*mode, c.x);
        EXPECT_EQ (choice ("tier"), c.expected) << "x = " << c.x;
        EXPECT_EQ (mode->getSelectedIndex(), c.expected) << "x = " << c.x;
        // Each effective click must send exactly one gesture begin and one gesture end.
        EXPECT_EQ (spy.begins, 1) << "x = " << c.x;
        EXPECT_EQ (spy.ends, 1) << "x = " << c.x;
        EXPECT_EQ (highlighted (*mode), Ints { c.expected }) << "x = " << c.x;
    }
}

TEST_F (SegmentedFixture, ClickOnSelectedSegmentSendsNothing)
{
    setChoice ("voice", 1);
    spy.reset();
    // 282 / 3 = 94 per segment, so x = 141 is the middle of the already-selected segment 1.
    click (*voice, 282.0f / 2.0f);
    EXPECT_EQ (spy.begins, 0);
    EXPECT_EQ (spy.ends, 0);
    EXPECT_EQ (spy.changes, 0);
    EXPECT_EQ (choice ("voice"), 1);
}

TEST (SegmentedControl, NoLabelsPaintsOnlyTheWellAndIgnoresClicks)
{
    VornelAudioProcessor processor;
    auto* tier = processor.apvts.getParameter ("tier");
    const auto before = tier->getValue();
    // An empty label list gives zero segments.
    auto empty = makeSegmentedControl (*tier, {});
    empty->setBounds (0, 0, 120, 26);

    const auto image = render (*empty);
    // The centre must be exactly the well colour; the bottom row must show a different fixed
    // colour within 2.
    EXPECT_TRUE (near (image.getPixelAt (60, 13), well, 0));
    EXPECT_TRUE (near (image.getPixelAt (60, 25), juce::Colour (0xff30303c), 2));

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, { 10.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, empty.get(), empty.get(), juce::Time(), { 10.0f, 10.0f }, juce::Time(), 1, false);
    empty->mouseDown (e);
    // With no segments the click must leave the parameter unchanged.
    EXPECT_EQ (tier->getValue(), before);
}

TEST_F (SegmentedFixture, ZeroWidthControlClampsInsteadOfDividingByZero)
{
    mode->setBounds (0, 0, 0, 26);

    // With width 0: x = 0 gives 0, any positive x gives the last index 2, and any negative x gives
    // 0.
    for (auto [x, expected] : { std::pair { 0.0f, 0 }, { 5.0f, 2 }, { -5.0f, 0 } })
    {
        setChoice ("tier", 1);
        click (*mode, x);
        EXPECT_EQ (choice ("tier"), expected) << x;
    }
}

TEST_F (SegmentedFixture, LabelWiderThanItsSegmentEndsInAnEllipsis)
{
    // 90 / 3 = 30 per segment, too narrow for the labels at this font.
    mode->setBounds (0, 0, 90, 26);
    WidgetTestAccess::deliver (*mode, 5.0f); // no highlight: every label in the dim colour
    const auto image = render (*mode);

    // Builds a reference image with each label centred in its own 30-wide segment, with or without
    // drawText's ellipsis flag.
    auto expected = [] (bool ellipsis)
    {
        auto reference = makeCanvas (90, 26);
        juce::Graphics g (reference);
        g.fillAll (well);
        g.setColour (juce::Colour (0xff8a8a97));
        g.setFont (makeFont (11.0f, true, 0.08f));
        const char* texts[] = { "MONITOR", "PLAY", "STUDIO" };
        for (int i = 0; i < 3; ++i)
            g.drawText (texts[i], juce::Rectangle<float> (30.0f * (float) i, 0.0f, 30.0f, 26.0f), juce::Justification::centred, ellipsis);
        return reference;
    };

    auto differences = [&image] (const juce::Image& reference)
    {
        // Rows clear of the rounded corners, the shadow line and the outline.
        int count = 0;
        // Compares rows 7 to 19 and columns 2 to 87, counting pixels whose largest channel
        // difference is above 2.
        for (int y = 7; y < 20; ++y)
            for (int x = 2; x < 88; ++x)
                count += distance (image.getPixelAt (x, y), reference.getPixelAt (x, y)) > 2 ? 1 : 0;
        return count;
    };

    // Matching the ellipsis reference while differing from the plain one shows the labels really
    // are cut with an ellipsis.
    EXPECT_EQ (differences (expected (true)), 0);
    EXPECT_GT (differences (expected (false)), 0);
}
