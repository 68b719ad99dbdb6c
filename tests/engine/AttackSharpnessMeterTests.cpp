/*
 * Tests AttackSharpnessMeter by calling process one sample at a time and reading its public state
 * afterwards. The feed helper counts an onset whenever lastOnset changes, and a measurement
 * whenever measuring goes from true to false during a call. The tests cover the rate-dependent
 * values from prepare, silence, steps of either sign, the refractory gap between onsets, a slow
 * ramp, the blending of later measurements into the value, and a second prepare during a window.
 */
#include "engine/AttackSharpnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;

struct Run
{
    int onsets = 0;
    int measurements = 0;
};

/** Feeds signal(n) for n in [0, length) and counts the windows started and completed. */
Run feed (AttackSharpnessMeter& m, int length, const std::function<float (int)>& signal)
{
    Run r;

    for (int n = 0; n < length; ++n)
    {
        // State is taken before each call so that changes are seen one sample at a time.
        const bool wasMeasuring = m.measuring;
        const auto onsetBefore = m.lastOnset;
        m.process (signal (n));

        if (m.lastOnset != onsetBefore)
            ++r.onsets;

        if (wasMeasuring && ! m.measuring)
            ++r.measurements;
    }

    return r;
}

AttackSharpnessMeter prepared (double sampleRate = rate)
{
    AttackSharpnessMeter m;
    m.prepare (sampleRate);
    return m;
}
} // namespace

TEST (AttackSharpnessMeter, PrepareSetsRateDependentValues)
{
    struct Case
    {
        double rate;
        float attack, release;
        int window, refractory;
    };

    // At 48 kHz, 672 samples is 14 ms and 2880 is 60 ms; at 44.1 kHz, 617 and 2646 give the same
    // durations.
    for (const auto& k : { Case { 48000.0, 0.0341263f, 0.000694203f, 672, 2880 },
                           Case { 44100.0, 0.0370877f, 0.000755572f, 617, 2646 } })
    {
        const auto m = prepared (k.rate);
        EXPECT_NEAR (m.attackCoef, k.attack, 1e-6f);
        EXPECT_NEAR (m.releaseCoef, k.release, 1e-8f);
        EXPECT_EQ (m.windowSamples, k.window);
        EXPECT_EQ (m.refractorySamples, k.refractory);
        // The starting onset lies far more than the refractory distance before sample 0.
        EXPECT_EQ (m.lastOnset, -1000000);
        EXPECT_FALSE (m.hasValue);
    }
}

TEST (AttackSharpnessMeter, SilenceAndTinySignalsNeverMeasure)
{
    for (float level : { 0.0f, 1.0e-4f, -1.0e-4f })
    {
        auto m = prepared();
        // The signal alternates between level and half of it; the largest magnitude is 1e-4 and it
        // must never start a window.
        const auto r = feed (m, 96000, [level] (int n)
                             { return n % 2 == 0 ? level : level * 0.5f; });
        EXPECT_EQ (r.onsets, 0) << level;
        EXPECT_FALSE (m.hasValue);
        EXPECT_EQ (m.value, 0.0f);
    }
}

TEST (AttackSharpnessMeter, StepFromSilenceMeasuresTheAttackCoefficient)
{
    for (float level : { 0.5f, -0.5f })
    {
        auto m = prepared();
        // After a single sample the onset is recorded at position 1.
        m.process (level);
        EXPECT_TRUE (m.measuring);
        EXPECT_EQ (m.lastOnset, 1);

        // With the first sample that makes 671 samples, one short of the 672-sample window.
        feed (m, 670, [level] (int)
              { return level; });
        EXPECT_FALSE (m.hasValue) << "window ends after exactly 672 samples";

        // The 672nd sample closes the window. The first value equals the attack coefficient, about
        // 0.0341 at 48 kHz.
        m.process (level);
        EXPECT_TRUE (m.hasValue);
        EXPECT_FALSE (m.measuring);
        EXPECT_NEAR (m.value, m.attackCoef, 1e-5f);
        EXPECT_NEAR (m.value, 0.0341f, 1e-4f);
    }
}

TEST (AttackSharpnessMeter, NegativeStepMeasuresLikePositive)
{
    auto up = prepared();
    auto down = prepared();
    feed (up, 2000, [] (int)
          { return 0.5f; });
    feed (down, 2000, [] (int)
          { return -0.5f; });
    // Exact equality: the sign of the input changes neither the value nor the envelope.
    EXPECT_EQ (up.value, down.value);
    EXPECT_EQ (up.envelope, down.envelope);
}

TEST (AttackSharpnessMeter, SecondBurstInsideRefractoryDistanceIsIgnored)
{
    // 240 samples is 5 ms at 48 kHz.
    const int burst = 240; // 5 ms

    struct Case
    {
        int gap;
        int expectedOnsets;
    };

    // 1920 samples (40 ms) is inside the 2880-sample refractory distance, so the second burst is
    // ignored; 4800 samples (100 ms) is outside it.
    for (const auto& k : { Case { 1920, 1 }, Case { 4800, 2 } }) // 40 ms and 100 ms after the first
    {
        auto m = prepared();
        const auto r = feed (m, 20000, [&] (int n)
                             {
            const bool on = n < burst || (n >= k.gap && n < k.gap + burst);
            return on ? 0.5f : 0.0f; });

        EXPECT_EQ (r.onsets, k.expectedOnsets) << k.gap;
        EXPECT_EQ (r.measurements, k.expectedOnsets) << k.gap;

        if (k.expectedOnsets == 2)
            EXPECT_GT (m.lastOnset, k.gap);
        else
            EXPECT_EQ (m.lastOnset, 1);
    }
}

TEST (AttackSharpnessMeter, SlowRampIsMeasuredAsSoft)
{
    auto m = prepared();
    const int length = 96000;
    int firstOnset = -1;

    for (int n = 0; n < length; ++n)
    {
        // The input rises from 0 to 0.5 over 96000 samples, which is 2 s.
        m.process (0.5f * (float) n / (float) length);

        if (firstOnset < 0 && m.measuring)
            firstOnset = n;
    }

    ASSERT_TRUE (m.hasValue);
    EXPECT_GE (firstOnset, 0);
    EXPECT_LT (firstOnset, 480); // within the first 10 ms
    EXPECT_NEAR (m.value, 0.0015f, 0.0003f);
    // Below a tenth of the attack coefficient, that is below about 0.0034.
    EXPECT_LT (m.value, m.attackCoef / 10.0f);
}

TEST (AttackSharpnessMeter, LaterMeasurementsMoveAFifthOfTheWay)
{
    // 480000 samples is 10 s at 48 kHz.
    const int silence = 480000; // long enough for the envelope to die out completely
    // The input reaches 0.5 over 96 samples (2 ms), then holds.
    auto softAttack = [] (int n)
    { return n < 96 ? 0.5f * (float) n / 96.0f : 0.5f; };

    auto first = prepared();
    feed (first, 2000, [] (int)
          { return 0.5f; });
    const float s1 = first.value;

    auto second = prepared();
    feed (second, 2000, softAttack);
    const float s2 = second.value;
    // The two attacks must differ clearly, or the blending check below could not tell them apart.
    ASSERT_GT (std::abs (s1 - s2), 0.005f);

    auto both = prepared();
    feed (both, 2000, [] (int)
          { return 0.5f; });
    feed (both, silence, [] (int)
          { return 0.0f; });
    const auto r = feed (both, 2000, softAttack);
    ASSERT_EQ (r.measurements, 1);
    // A later measurement moves the value a fifth of the way: old + 0.2 × (new − old).
    EXPECT_NEAR (both.value, s1 + 0.2f * (s2 - s1), 1e-6f);
}

TEST (AttackSharpnessMeter, PrepareInsideAWindowStartsAfresh)
{
    auto m = prepared();
    feed (m, 2000, [] (int)
          { return 0.5f; });
    // 2000 + 4700 samples after the onset at 1 is well past the refractory distance, so the 0.9
    // step starts a window. Only 300 samples of it have passed, so it is still open.
    feed (m, 5000, [] (int n)
          { return n < 4700 ? 0.0f : 0.9f; });
    ASSERT_TRUE (m.measuring);
    ASSERT_TRUE (m.hasValue);

    // prepare clears the open window, the value, the envelope, the sample count and the last
    // onset.
    m.prepare (rate);
    EXPECT_FALSE (m.measuring);
    EXPECT_FALSE (m.hasValue);
    EXPECT_EQ (m.value, 0.0f);
    EXPECT_EQ (m.envelope, 0.0f);
    EXPECT_EQ (m.sampleCount, 0);
    EXPECT_EQ (m.lastOnset, -1000000);

    // The same level again is a new attack from silence.
    const auto r = feed (m, 672, [] (int)
                         { return 0.9f; });
    EXPECT_EQ (r.onsets, 1);
    EXPECT_TRUE (m.hasValue);
    EXPECT_NEAR (m.value, m.attackCoef, 1e-5f);
}
