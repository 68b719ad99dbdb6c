#include "tests/editor/WidgetTestSupport.h"

#include "processor/VornelAudioProcessor.h"

#include <tuple>

using namespace widgettest;

namespace
{
const juce::Colour purple (0xff9b6bff);
const juce::Colour cyan (0xff45d4e0);

struct HeaderFixture : ::testing::Test
{
    HeaderFixture() { header.setBounds (0, 0, 780, 76); }

    /** How far the visible waves reach from their baseline at 45.6, right of the logo's shade. */
    static float waveReach (const juce::Image& image)
    {
        float reach = 0.0f;
        for (int x = 420; x < 770; ++x)
            for (int y = 0; y < 70; ++y)
            {
                const auto p = image.getPixelAt (x, y);
                // The narrow strokes: clearly blue, well above the dark background.
                if (p.getBlue() > 0x70 && brightness (p) > 0x70)
                    reach = juce::jmax (reach, std::abs ((float) y + 0.5f - 45.6f));
            }
        return reach;
    }

    VornelAudioProcessor processor;
    HeaderPanel header { processor };
};
} // namespace

TEST_F (HeaderFixture, LevelShapingRiseAndFall)
{
    processor.outputLevelDb = -6.0f;
    const float rising[] = { 0.35f, 0.5775f, 0.725375f };
    for (auto expected : rising)
    {
        WidgetTestAccess::tick (header);
        EXPECT_NEAR (header.getShownLevel(), expected, 1e-5f);
    }

    // Silence: falls by 6 % of its value per tick.
    processor.outputLevelDb = -100.0f;
    auto level = header.getShownLevel();
    for (int n = 0; n < 5; ++n)
    {
        WidgetTestAccess::tick (header);
        level *= 0.94f;
        EXPECT_NEAR (header.getShownLevel(), level, 1e-5f);
    }

    struct Case
    {
        float db, shaped;
    };

    const Case cases[] = { { -32.0f, 0.40613f }, { -58.0f, 0.0f }, { -70.0f, 0.0f }, { 0.0f, 1.0f }, { 12.0f, 1.0f } };

    for (const auto& c : cases)
    {
        HeaderPanel fresh (processor);
        processor.outputLevelDb = c.db;
        WidgetTestAccess::tick (fresh);
        EXPECT_NEAR (fresh.getShownLevel(), c.shaped * 0.35f, 1e-4f) << c.db;
    }
}

TEST_F (HeaderFixture, PhaseAdvancesAndWrapsAt6283)
{
    WidgetTestAccess::tick (header);
    EXPECT_FLOAT_EQ (header.getPhase(), 0.055f);

    WidgetTestAccess::setPhase (header, 6282.95f);
    WidgetTestAccess::tick (header);
    EXPECT_NEAR (header.getPhase(), 6283.005f - 6283.0f, 1e-3f);

    // Below the wrap value it keeps growing: no reduction at 2 pi.
    WidgetTestAccess::setPhase (header, 6282.9f);
    WidgetTestAccess::tick (header);
    EXPECT_NEAR (header.getPhase(), 6282.955f, 1e-3f);
    WidgetTestAccess::setPhase (header, 6.28f);
    WidgetTestAccess::tick (header);
    EXPECT_NEAR (header.getPhase(), 6.335f, 1e-5f);
}

TEST_F (HeaderFixture, WavesFollowTheLevel)
{
    const auto quiet = waveReach (render (header));
    // Idle: broad amplitude 5 + 16a with a between 0.14 and 0.20, plus the stroke's half width.
    EXPECT_GT (quiet, 3.0f);
    EXPECT_LT (quiet, 10.0f);

    WidgetTestAccess::setShownLevel (header, 1.0f);
    const auto loud = waveReach (render (header));
    // a = 1: broad amplitude 21.
    EXPECT_GT (loud, 17.0f);
    EXPECT_LT (loud, 24.0f);
}

TEST_F (HeaderFixture, LogoTextAndAccentAreVisible)
{
    processor.outputLevelDb = -12.0f;
    for (int n = 0; n < 30; ++n)
        WidgetTestAccess::tick (header);

    const auto image = render (header);

    // The bottom accent runs from purple to cyan.
    EXPECT_TRUE (near (image.getPixelAt (1, 75), over (purple.withAlpha (0.85f), image.getPixelAt (1, 68)), 30));
    EXPECT_GT (image.getPixelAt (778, 75).getGreen(), image.getPixelAt (1, 75).getGreen() + 30);
    EXPECT_LT (image.getPixelAt (778, 75).getRed(), image.getPixelAt (1, 75).getRed() - 40);

    // The logo: light purple glyph fill between x = 20 and the text block, around the baseline at 49.
    int logoPixels = 0;
    for (int y = 20; y < 50; ++y)
        for (int x = 20; x < 160; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getBlue() > 0xe0 && p.getRed() > 0x90 && p.getGreen() < p.getRed())
                ++logoPixels;
        }
    EXPECT_GT (logoPixels, 300);

    // Nothing is drawn near the top left except the shade: the panel's own dark gradient.
    EXPECT_LT (brightness (image.getPixelAt (5, 5)), 0x30);

    bool self = true, children = true;
    header.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    savePng (header, "widget-header");
}

TEST_F (HeaderFixture, WavePointsEveryThreeUnitsPinnedToTheBaseline)
{
    WidgetTestAccess::setPhase (header, 1.234f);
    const auto baseline = 0.6f * 76.0f;

    for (auto [cycles, amplitude, speed, offset] : { std::tuple { 5.0f, 12.0f, 1.7f, 0.0f }, { 2.5f, 21.0f, 1.0f, 0.9f } })
    {
        const auto path = WidgetTestAccess::wave (header, cycles, amplitude, speed, offset);
        std::vector<juce::Point<float>> points;
        for (juce::Path::Iterator it (path); it.next();)
        {
            ASSERT_TRUE (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo);
            EXPECT_EQ (it.elementType == juce::Path::Iterator::startNewSubPath, points.empty());
            points.push_back ({ it.x1, it.y1 });
        }

        ASSERT_EQ (points.size(), 261u);
        EXPECT_EQ (points.front(), juce::Point<float> (0.0f, baseline));
        EXPECT_FLOAT_EQ (points.back().x, 780.0f);
        EXPECT_NEAR (points.back().y, baseline, 1e-4f);

        // The envelope lets the middle swing by up to the full amplitude, never more.
        float reach = 0.0f;
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_FLOAT_EQ (points[i].x, 3.0f * (float) i);
            reach = juce::jmax (reach, std::abs (points[i].y - baseline));
        }
        EXPECT_LE (reach, amplitude + 1e-4f);
        EXPECT_GT (reach, 0.6f * amplitude);
    }

    // A header squeezed to no width has no wave to draw, and paints without one.
    header.setBounds (0, 0, 0, 76);
    EXPECT_TRUE (WidgetTestAccess::wave (header, 5.0f, 12.0f, 1.7f, 0.0f).isEmpty());
    auto image = makeCanvas (8, 76);
    juce::Graphics g (image);
    header.paint (g);
}
