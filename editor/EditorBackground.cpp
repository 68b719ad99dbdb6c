/*
 * Paints the editor's backdrop in the content component's coordinates, from back to front: a dark
 * vertical base, a purple and a cyan radial glow, a faint dot grid, a darkening vignette, one card
 * per entry of cardBounds, the mono-safe badge and the footer strip. Each layer covers the earlier
 * ones, so the cards and the footer are not dimmed by the vignette. Cards take their title and
 * accent colour from cardStyles by position, so cardBounds holds no more entries than the four
 * styles.
 */
#include "editor/VornelAudioProcessorEditor.h"

#include "editor/Fonts.h"

namespace
{
const juce::Colour purple { 0xff9b6bff };
const juce::Colour cyan { 0xff45d4e0 };
const juce::Colour green { 0xff4cc98a };

struct CardStyle
{
    const char* title;
    juce::uint32 accent;
};

constexpr CardStyle cardStyles[] = {
    { "TRACK", 0xff9b6bff },
    { "STRING", 0xff7f7bff },
    { "BODY", 0xff5fa4ea },
    { "DRIVE", 0xff45d4e0 },
};

constexpr float cardCorner = 11.0f;
constexpr int footerHeight = 30;

// Takes either an int or a float rectangle, so one helper fills both the whole content and a
// single card.
template <typename Area>
void fillGradient (juce::Graphics& g, juce::ColourGradient gradient, Area area)
{
    g.setGradientFill (std::move (gradient));
    g.fillRect (area);
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> bounds, const CardStyle& style)
{
    const auto x = (float) bounds.getX();
    const auto y = (float) bounds.getY();
    const auto w = (float) bounds.getWidth();
    const auto h = (float) bounds.getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Colour accent (style.accent);
    const juce::Rectangle<float> card (x, y, w, h);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // Two shadow layers, each wider than the card and shifted down, overlap so the shadow is
    // darkest next to the card.
    g.fillRoundedRectangle (x - 1.0f, y + 2.0f, w + 2.0f, h + 2.0f, 12.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (x - 2.0f, y + 4.0f, w + 4.0f, h + 4.0f, 13.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222230), x, y, juce::Colour (0xff181820), x, y + h, false));
    g.fillRoundedRectangle (card, cardCorner);

    {
        // The glows are clipped to the card's rounded shape, and the saved state restores the clip
        // when this block ends, so the outline and title below are drawn unclipped.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (x, y, w, h, cardCorner, cardCorner);
        g.reduceClipRegion (clip);

        // The last argument makes this gradient radial: an accent glow centred near the top-left
        // corner that fades to nothing by 62% across and 85% down.
        fillGradient (g,
                      juce::ColourGradient (accent.withAlpha (0.1f),
                                            x + 30.0f,
                                            y + 6.0f,
                                            accent.withAlpha (0.0f),
                                            x + 0.62f * w,
                                            y + 0.85f * h,
                                            true),
                      card);
        fillGradient (g,
                      juce::ColourGradient (juce::Colours::white.withAlpha (0.028f),
                                            x,
                                            y,
                                            juce::Colour (0x00ffffff),
                                            x + 0.55f * w,
                                            y + h,
                                            false),
                      card);
    }

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawLine (x + 10.0f, y + 1.0f, x + w - 10.0f, y + 1.0f, 1.2f);

    g.setColour (juce::Colour (0xff30303e));
    // Inset by half a pixel so the 1-pixel outline falls inside the card's bounds.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), cardCorner, 1.0f);

    g.setColour (accent.withAlpha (0.28f));
    g.drawLine (x + 14.0f, y + 0.6f, x + 90.0f, y + 0.6f, 1.2f);

    g.setColour (accent.withAlpha (0.22f));
    // A translucent 5 x 13 pill with a solid 3 x 11 pill one pixel inside it; the title starts at
    // x + 24, to the right of both.
    g.fillRoundedRectangle (x + 12.0f, y + 10.0f, 5.0f, 13.0f, 2.5f);
    g.setColour (accent);
    g.fillRoundedRectangle (x + 13.0f, y + 11.0f, 3.0f, 11.0f, 1.5f);

    g.setFont (makeFont (10.5f, true, 0.22f));
    g.setColour (juce::Colour (0xffb2b2c0));
    g.drawText (style.title, (int) x + 24, (int) y + 9, 160, 15, juce::Justification::centredLeft, true);
}

void paintBadge (juce::Graphics& g, juce::Rectangle<int> badge)
{
    if (badge.getWidth() <= 0 || badge.getHeight() <= 0)
        return;

    const auto bx = (float) badge.getX();
    // Centres the 7-pixel dot on the badge's height; the 11-pixel halo starts 2 pixels up and to
    // the left so it sits centred on the dot.
    const auto dotTop = (float) (badge.getY() + badge.getHeight() / 2) - 3.5f;

    g.setColour (green.withAlpha (0.3f));
    g.fillEllipse (bx - 2.0f, dotTop - 2.0f, 11.0f, 11.0f);
    g.setColour (green);
    g.fillEllipse (bx, dotTop, 7.0f, 7.0f);

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.setFont (makeFont (9.5f, true));
    g.drawText ("MONO SAFE",
                badge.getX() + 13,
                badge.getY(),
                badge.getWidth() - 13,
                badge.getHeight(),
                juce::Justification::centredLeft,
                true);
}
} // namespace

void VornelAudioProcessorEditor::paintBackground (juce::Graphics& g)
{
    const auto W = (float) content.getWidth();
    const auto H = (float) content.getHeight();
    const auto all = content.getLocalBounds();

    fillGradient (g, juce::ColourGradient (juce::Colour (0xff17171e), 0.0f, 0.0f, juce::Colour (0xff0f0f14), 0.0f, H, false), all);
    // The purple glow sits at fixed pixels from the top-left and the cyan one at a fixed offset
    // from the bottom-right, so both keep their corners as the size changes.
    fillGradient (g,
                  juce::ColourGradient (purple.withAlpha (0.13f), 180.0f, 60.0f, purple.withAlpha (0.0f), 620.0f, 380.0f, true),
                  all);
    fillGradient (g,
                  juce::ColourGradient (cyan.withAlpha (0.08f),
                                        W - 160.0f,
                                        H - 120.0f,
                                        cyan.withAlpha (0.0f),
                                        W - 620.0f,
                                        H - 420.0f,
                                        true),
                  all);

    {
        constexpr int gridStep = 20;
        const auto width = content.getWidth();
        const auto height = content.getHeight();

        g.setColour (juce::Colours::white.withAlpha (0.025f));

        // One-pixel dots every 20 pixels, kept off the header and footer bands: a height of 500
        // gives twenty rows, at y = 84 to 464.
        for (int y = 84; y < height - 34; y += gridStep)
            for (int x = 10; x < width - 6; x += gridStep)
                g.fillRect (x, y, 1, 1);
    }

    // Clear at 50% across and 42% down, then darkening outwards to 32% black at the distance of
    // the bottom-left corner.
    fillGradient (g,
                  juce::ColourGradient (juce::Colours::transparentBlack,
                                        0.5f * W,
                                        0.42f * H,
                                        juce::Colours::black.withAlpha (0.32f),
                                        0.0f,
                                        H,
                                        true),
                  all);

    for (size_t i = 0; i < cardBounds.size(); ++i)
        paintCard (g, cardBounds[i], cardStyles[i]);

    paintBadge (g, monoSafeBadgeBounds);

    const auto width = content.getWidth();
    const auto height = content.getHeight();
    g.setColour (juce::Colour (0xff18181f));
    // Drawn last, over the grid and vignette, with a one-pixel purple line on its top edge.
    g.fillRect (0, height - footerHeight, width, footerHeight);
    g.setColour (purple.withAlpha (0.3f));
    g.fillRect (0, height - footerHeight - 1, width, 1);
}
