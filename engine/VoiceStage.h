#pragma once

#include "engine/Filters.h"

#include <vector>

/** Voice equaliser and comb, then drive and grit on the band above 250 Hz. */
struct VoiceStage
{
    static constexpr int combRingSize = 512;

    FilterTriple eq;
    Biquad crossoverLow[2];
    Biquad crossoverHigh[2];
    Biquad dcBlock;
    int voice = 0;
    double drive = 0.0;
    double grit = 0.0;
    std::vector<double> combRing;
    int combDelay = 0;
    int combPos = 0;
    double combGain = 0.0;

    /** Sizes and clears the comb ring, designs the crossover and DC sections, clears every state,
        then sets the initial voice. The only call that allocates. */
    void prepare (double sampleRate, int initialVoice);

    void setVoice (int newVoice, double sampleRate);
    double process (double x) noexcept;
};
