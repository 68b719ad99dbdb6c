#pragma once

#include <cstdint>

/** Tuning values the engine is prepared with. The processor passes a default-constructed record. */
struct EngineSettings
{
    /** A block is voiced only when its frame level is above this (-38 dB). */
    double voicingLevelThreshold = 0.012589254117941675;

    /** A block is harmonic when its harmonic-energy ratio is above this. */
    double harmonicityThreshold = 0.65;

    /** Corner of the Butterworth high-pass that opens the path equalisers. */
    double highPassHz = 20.0;

    double initialTone = 0.35;
    double initialMassDb = 2.0;
    int32_t initialVoice = 0;
    double initialMix = 1.0;
};
