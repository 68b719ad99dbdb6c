#pragma once

/** Five normalised coefficients of a second-order section (a0 = 1, not stored). */
struct BiquadCoefficients
{
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** Second-order section in transposed direct form II. Zero everywhere until designed. */
struct Biquad
{
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    /** Loads a design; the two states are kept so a running signal is not interrupted. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    BiquadCoefficients getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

    void reset() noexcept
    {
        s1 = 0.0;
        s2 = 0.0;
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** Three sections in series. In a mass/tone chain: 0 mass shelf, 1 tone shelf, 2 tone peak. */
struct FilterTriple
{
    Biquad sections[3];

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    double process (double x) noexcept
    {
        const double y0 = sections[0].process (x);
        const double y1 = sections[1].process (y0);
        return sections[2].process (y1);
    }
};

/** Highest corner a design is given, as a share of the sample rate. At rates so low that a corner
    reaches half the rate the designs turn unstable; such corners move just below it instead. */
constexpr double highestCornerShare = 0.45;

inline double limitCorner (double hz, double sampleRate) noexcept
{
    const double highest = highestCornerShare * sampleRate;
    return hz < highest ? hz : highest;
}

/** Slope every shelf of the engine uses. */
constexpr double shelfSlope = 0.9;
constexpr double massShelfHz = 40.0;

/** Corner of every first-order DC blocker. */
constexpr double dcBlockHz = 8.0;

BiquadCoefficients makePeak (double hz, double gainDb, double q, double sampleRate);
BiquadCoefficients makeShelf (double hz, double gainDb, double sampleRate, bool high, double slope);
BiquadCoefficients makeButterworthLowPass (double hz, double sampleRate);
BiquadCoefficients makeButterworthHighPass (double hz, double sampleRate);
BiquadCoefficients makeFirstOrderHighPass (double hz, double sampleRate);

/** Rewrites the coefficients of sections 1 and 2 (tone shelf and peak); states and section 0 stay. */
void setTone (FilterTriple& chain, double tone, double sampleRate);

/** The 40 Hz low shelf of the mass control, massDb unclamped. */
BiquadCoefficients makeMassShelf (double massDb, double sampleRate);

/** Writes the mass shelf into section 0, keeping its states. */
void setMass (FilterTriple& chain, double massDb, double sampleRate);
