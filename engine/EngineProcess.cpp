/*
 * Runs the engine's audio callback: each input sample is gated, stored in the dry ring, split into
 * transient and body rings, and fed to the pitch shifters of the current mode. As input
 * accumulates, whole analysis blocks are analysed, with the harmonicity pass three blocks behind
 * them; output is then synthesised from the rings, at a fixed latency in Play and Studio or at
 * once in Monitor, and mixed with the dry signal. Every position is an absolute sample count
 * (inputCount, outputCount, the shifter counts) masked with audioRingMask to find its ring slot.
 */
#include "engine/BassEngine.h"
#include "engine/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double gateActiveAbove = 0.001;
constexpr double gateRangeDb = 44.0;
constexpr double gateFloorDb = -72.0;
constexpr double gateClosedRatio = 0.8;
constexpr double gateRampWidth = 0.4;

constexpr double transientRatioOffset = 1.05;
constexpr double transientRatioScale = 2.5;
constexpr double envelopeGuard = 1.0e-12;

constexpr int harmonicityLag = 3;
constexpr int64_t catchUpBlocks = 40;
constexpr double wetOnlyMix = 0.9999;

double clampUnit (double v)
{
    return std::max (0.0, std::min (v, 1.0));
}

} // namespace

void BassEngine::process (const float* in, float* out, int n)
{
    // A negative count is treated as empty; the do-while then still runs one zero-length pass.
    n = std::max (n, 0);

    // Nothing is sized before the first prepare; answer with silence rather than touch empty buffers.
    if (shifterInput.empty())
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    // A mode change takes effect before any sample of the block is processed.
    if (mode != lastMode)
        switchMode (mode);

    // A pass of at most maxPassLength keeps every read of the rings within what they still hold.
    int done = 0;

    do
    {
        const int length = std::min (n - done, maxPassLength);
        processPass (in + done, out + done, length);
        done += length;
    } while (done < n);
}

// lastMode changes even for an unknown value, which then runs as Monitor without resetting any
// path.
void BassEngine::switchMode (int newMode)
{
    lastMode = newMode;

    if (newMode == studioMode)
    {
        studioShifter.clear();
        // The counts start at the current input position, so shifter output is written to the ring
        // slots of the input fed from now on.
        studioShifterCount = inputCount;
        subShifter.clear();
        subShifterCount = inputCount;
    }
    else if (newMode == playMode)
    {
        playShifter.clear();
        playShifterCount = inputCount;
    }
    else
    {
        return;
    }

    // What the path's rings and filters hold was converted before the switch: the path starts afresh.
    pathStart = inputCount;
    resetPath (newMode);

    // Frame k spans samples k * 1024 to k * 1024 + 8191; with inputCount 96000, (96000 - 8192) /
    // 1024 + 1 = 86 frames are complete and the target is 46.
    auto completeBlocks = (inputCount - analysisFrameSize) / analysisHop + 1;
    completeBlocks = std::max (completeBlocks, (int64_t) 0);
    const auto target = completeBlocks - catchUpBlocks;

    // Analysis only jumps forward, leaving at most the last 40 complete blocks to analyse;
    // harmonicity is placed 3 blocks behind.
    if (analysedBlocks < target)
    {
        analysedBlocks = target;
        harmonicityBlocks = std::max ((int64_t) 0, target - harmonicityLag);
    }
}

void BassEngine::drainShifter (soundtouch::SoundTouch& shifter, std::vector<double>& ring, int64_t& count)
{
    float* const received = shifterOutput.data();
    double* const dest = ring.data();

    for (;;)
    {
        // Pulls until the shifter returns nothing, writing each sample at absolute position count
        // + j.
        const auto m = (int) shifter.receiveSamples (received, (unsigned int) audioRingSize);

        if (m == 0)
            break;

        for (int j = 0; j < m; ++j)
            dest[(count + j) & audioRingMask] = (double) received[j];

        count += m;
    }
}

void BassEngine::processPass (const float* in, float* out, int n)
{
    const bool gateActive = gate > gateActiveAbove;
    // The threshold is gate * 44 - 72 dB: gate 0.5 gives -50 dB, about 0.0032 linear.
    const double gateThreshold = gateActive ? std::pow (10.0, (gate * gateRangeDb + gateFloorDb) / 20.0) : 1.0;

    double* const dry = dryRing.data();
    double* const transients = transientRing.data();
    double* const bodies = bodyRing.data();
    float* const shifted = shifterInput.data();

    for (int i = 0; i < n; ++i)
    {
        const auto r = (inputCount + i) & audioRingMask;
        double x = (double) saneInput (in[i]);

        followEnvelope (inputEnvelope, std::abs (x), inputAttackCoef, inputReleaseCoef);

        if (gateActive)
        {
            // The gate is shut at or below 0.8 times the threshold and fully open at 1.2 times,
            // ramping linearly between; opening and closing use separate rates.
            const double target = clampUnit ((inputEnvelope / gateThreshold - gateClosedRatio) / gateRampWidth);
            const double k = target > gateGain ? gateOpenCoef : gateCloseCoef;
            gateGain += (target - gateGain) * k;
            x *= gateGain;
        }

        dry[r] = x;

        const double a = std::abs (x);
        followEnvelope (fastEnvelope, a, fastAttackCoef, fastReleaseCoef);
        followEnvelope (slowEnvelope, a, slowAttackCoef, slowReleaseCoef);

        const double q = clampUnit ((fastEnvelope / (slowEnvelope + envelopeGuard) - transientRatioOffset)
                                    * transientRatioScale);
        const double s = transientSmoothCoef;
        transientAmount = q * (1.0 - s) + s * transientAmount;
        const double t = clampUnit (transientAmount);

        // Transient and body add up to the gated sample, t being the smoothed share judged
        // transient.
        transients[r] = t * x;
        bodies[r] = x - t * x;
        shifted[i] = (float) x;
    }

    // Advanced only after the loop, because the ring index above adds i to the count at the start
    // of the pass.
    inputCount += n;

    if (lastMode == studioMode)
    {
        studioShifter.putSamples (shifted, (unsigned int) n);
        drainShifter (studioShifter, studioOctaveRing, studioShifterCount);
        subShifter.putSamples (shifted, (unsigned int) n);
        drainShifter (subShifter, subRing, subShifterCount);
    }
    else if (lastMode == playMode)
    {
        playShifter.putSamples (shifted, (unsigned int) n);
        drainShifter (playShifter, playOctaveRing, playShifterCount);
    }

    // Any mode value other than Play or Studio runs as Monitor.
    const bool shifting = lastMode == playMode || lastMode == studioMode;

    if (shifting)
    {
        // Block k is analysed once its whole 8192-sample frame, ending before sample (k + 8) *
        // 1024, has arrived.
        while ((analysedBlocks + analysisFrameSize / analysisHop) * analysisHop <= inputCount)
        {
            const auto k = analysedBlocks;
            analysedBlocks = k + 1;
            analyseBlock (k);
        }

        // Harmonicity of block j runs only after block j + 3 has been analysed.
        while (harmonicityBlocks + harmonicityLag <= analysedBlocks)
        {
            const auto j = harmonicityBlocks;
            harmonicityBlocks = j + 1;
            analyseHarmonicity (j);
        }
    }

    const double mixTarget = mix;
    const double mc = mixCoef;

    const auto mixAndWrite = [&] (int i, double dryValue, double wet)
    {
        wet = voiceStage.process (wet);
        mixSmoothed = (1.0 - mc) * mixTarget + mc * mixSmoothed;
        const double m = mixSmoothed;
        // At a smoothed mix of 0.9999 or more the dry term is dropped entirely rather than
        // weighted.
        const double y = m < wetOnlyMix ? (1.0 - m) * dryValue + m * wet : wet;
        out[i] = (float) y;
    };

    if (! shifting)
    {
        // inputCount is already advanced, so this is the pass's first sample; Monitor reads the
        // ring slots just written, with no latency.
        const auto first = inputCount - n;

        for (int i = 0; i < n; ++i)
        {
            const auto r = (int) ((first + i) & audioRingMask);
            const double wet = synthMonitor (r);
            mixAndWrite (i, dry[r], wet);
        }
    }
    else
    {
        const bool studio = lastMode == studioMode;
        const int64_t latency = studio ? latencyStudio : latencyPlay;

        for (int i = 0; i < n; ++i)
        {
            // p is the input position due at this output sample; until it reaches 0 silence is
            // mixed, and dry samples from before pathStart, which belong to the previous path,
            // become 0.
            const auto p = outputCount + i - latency;
            double wet = 0.0;
            double dryValue = 0.0;

            if (p >= 0)
            {
                wet = studio ? synthStudio (p) : synthPlay (p);
                dryValue = p >= pathStart ? dry[p & audioRingMask] : 0.0;
            }

            mixAndWrite (i, dryValue, wet);
        }
    }

    outputCount += n;
}
