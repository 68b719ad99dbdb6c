/*
 * Designs biquad coefficients for peak, shelf, Butterworth and first-order high-pass filters from
 * a corner, gain, Q or slope, and the sample rate. Every design first passes its corner through
 * limitCorner, and each result is normalised to a0 = 1. setTone and setMass rewrite fixed sections
 * of a FilterTriple and leave the filter states alone.
 */
#include "engine/Filters.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr double toneShelfHz = 550.0;
constexpr double toneShelfCutDb = -9.0;
constexpr double tonePeakHz = 2600.0;
constexpr double tonePeakCutDb = -5.0;
constexpr double tonePeakQ = 0.9;

// Divides every term by a0, which is then dropped from the stored set.
BiquadCoefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
} // namespace

BiquadCoefficients makePeak (double hz, double gainDb, double q, double sampleRate)
{
    // A is the square root of the linear gain; for -9 dB, A = 10^(-0.225) ≈ 0.596.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * limitCorner (hz, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cosW0 = std::cos (w0);

    return normalise (1.0 + alpha * A,
                      -2.0 * cosW0,
                      1.0 - alpha * A,
                      1.0 + alpha / A,
                      -2.0 * cosW0,
                      1.0 - alpha / A);
}

BiquadCoefficients makeShelf (double hz, double gainDb, double sampleRate, bool high, double slope)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * limitCorner (hz, sampleRate) / sampleRate;
    const double c = std::cos (w0);
    // The slope term vanishes at slope 1; at the engine's 0.9 it adds (A + 1/A) × 0.111 under the
    // root.
    const double alpha = (std::sin (w0) / 2.0) * std::sqrt ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double beta = 2.0 * std::sqrt (A) * alpha;

    // The high and low shelves differ only in the signs of their cosine terms.
    if (high)
        return normalise (A * ((A + 1.0) + (A - 1.0) * c + beta),
                          -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                          A * ((A + 1.0) + (A - 1.0) * c - beta),
                          (A + 1.0) - (A - 1.0) * c + beta,
                          2.0 * ((A - 1.0) - (A + 1.0) * c),
                          (A + 1.0) - (A - 1.0) * c - beta);

    return normalise (A * ((A + 1.0) - (A - 1.0) * c + beta),
                      2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                      A * ((A + 1.0) - (A - 1.0) * c - beta),
                      (A + 1.0) + (A - 1.0) * c + beta,
                      -2.0 * ((A - 1.0) + (A + 1.0) * c),
                      (A + 1.0) + (A - 1.0) * c - beta);
}

namespace
{
struct ButterworthTerms
{
    double K, K2, r, a0;
};

ButterworthTerms butterworthTerms (double hz, double sampleRate)
{
    // Pre-warps the corner by tan, so the digital corner falls at hz; r = √2 gives the Butterworth
    // damping.
    const double K = std::tan (pi * limitCorner (hz, sampleRate) / sampleRate);
    const double r = std::sqrt (2.0);
    return { K, K * K, r, 1.0 + r * K + K * K };
}
} // namespace

BiquadCoefficients makeButterworthLowPass (double hz, double sampleRate)
{
    const auto t = butterworthTerms (hz, sampleRate);
    return { t.K2 / t.a0, 2.0 * t.K2 / t.a0, t.K2 / t.a0, 2.0 * (t.K2 - 1.0) / t.a0, (1.0 - t.r * t.K + t.K2) / t.a0 };
}

BiquadCoefficients makeButterworthHighPass (double hz, double sampleRate)
{
    const auto t = butterworthTerms (hz, sampleRate);
    return { 1.0 / t.a0, -2.0 / t.a0, 1.0 / t.a0, 2.0 * (t.K2 - 1.0) / t.a0, (1.0 - t.r * t.K + t.K2) / t.a0 };
}

BiquadCoefficients makeFirstOrderHighPass (double hz, double sampleRate)
{
    const double K = std::tan (pi * limitCorner (hz, sampleRate) / sampleRate);
    // b2 and a2 are zero, so the Biquad runs as a one-pole, one-zero filter.
    return { 1.0 / (1.0 + K), -1.0 / (1.0 + K), 0.0, (K - 1.0) / (K + 1.0), 0.0 };
}

void setTone (FilterTriple& chain, double tone, double sampleRate)
{
    // tone is clamped to 0..1, and the cuts scale with u = 1 - t. Tone 0.35 gives a -5.85 dB shelf
    // and a -3.25 dB peak; tone 1 makes both flat.
    double t = tone > 1.0 ? 1.0 : tone;
    t = t < 0.0 ? 0.0 : t;
    const double u = 1.0 - t;

    chain.sections[1].setCoefficients (makeShelf (toneShelfHz, toneShelfCutDb * u, sampleRate, true, shelfSlope));
    chain.sections[2].setCoefficients (makePeak (tonePeakHz, tonePeakCutDb * u, tonePeakQ, sampleRate));
}

BiquadCoefficients makeMassShelf (double massDb, double sampleRate)
{
    return makeShelf (massShelfHz, massDb, sampleRate, false, shelfSlope);
}

void setMass (FilterTriple& chain, double massDb, double sampleRate)
{
    chain.sections[0].setCoefficients (makeMassShelf (massDb, sampleRate));
}
