#pragma once

#include <cstdint>

/** Measures how sharply notes begin: steepest envelope rise over the peak in a short window after each onset. */
struct AttackSharpnessMeter
{
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    float average = 0.0f;
    float previousEnvelope = 0.0f;
    bool measuring = false;
    int windowRemaining = 0;
    int windowSamples = 0;
    int refractorySamples = 0;
    int64_t sampleCount = 0;
    int64_t lastOnset = -1000000;
    float maxRise = 0.0f;
    float peak = 0.0f;
    float value = 0.0f;
    bool hasValue = false;

    void prepare (double sampleRate);
    void process (float x) noexcept;
};
