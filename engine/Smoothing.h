#pragma once

#include <cmath>

/** Retention c of y = c * y + (1 - c) * x for a time constant of t seconds. */
inline double smoothingCoef (double sampleRate, double seconds) noexcept
{
    return std::exp (-1.0 / (sampleRate * seconds));
}

/** Step k of y += (x - y) * k for a time constant of t seconds. */
inline double smoothingStep (double sampleRate, double seconds) noexcept
{
    return 1.0 - smoothingCoef (sampleRate, seconds);
}

/** Peak envelope of a rectified value a: the attack coefficient while a is above the envelope,
    the release coefficient otherwise. */
inline void followEnvelope (double& envelope, double a, double attackCoef, double releaseCoef) noexcept
{
    const double c = a > envelope ? attackCoef : releaseCoef;
    envelope = envelope * c + (1.0 - c) * a;
}
