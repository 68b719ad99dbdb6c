#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** Length of one analysis frame and of its transform, in samples. */
constexpr int analysisFrameSize = 8192;

/** Samples between the starts of consecutive frames (one block). */
constexpr int analysisHop = 1024;

/** Entries in each per-block result ring; block k lives at k & (blockRingSize - 1). */
constexpr int blockRingSize = 512;

/** Bins of a real frame's spectrum that the analysis reads (0 ... N/2). */
constexpr int analysisBinCount = analysisFrameSize / 2 + 1;

/** Pitch candidates of the grid and harmonics in each candidate's template. */
constexpr int pitchCandidateCount = 240;
constexpr int pitchHarmonicCount = 8;

/** One value per analysed block, indexed by block number & (blockRingSize - 1). */
using BlockRing = std::vector<double>;

/** Twiddles and permutation of a power-of-two forward transform. */
struct FftTable final
{
    explicit FftTable (std::uint64_t n);

    std::uint64_t size = 0;

    /** N/2 entries, twiddle i = exp(-2 pi i / N); empty when N < 2. */
    std::vector<std::complex<double>> twiddles;

    /** The twiddles of each stage length L = 2, 4, ... N stored together, from offset L/2 - 1:
        entry k of stage L is twiddle k*N/L as (re, im, -im, re), so every stage reads its
        twiddles in order and SIMD forms the complex product without shuffling the twiddle. */
    std::vector<double> stageTwiddles;

    /** Index pairs (i, j), i < j, that the bit-reversal permutation swaps. */
    std::vector<std::uint32_t> swapPairs;

    /** The same for the half-length transform used on real frames. */
    std::vector<std::uint32_t> halfSwapPairs;
};

/** Unscaled forward DFT of data (exactly table.size values), in place. Leaves data alone when
    its length differs or the table's length is not a power of two. */
void fftTransform (const FftTable& table, std::vector<std::complex<double>>& data);

/** Forward transform of N real samples packed in pairs: on entry data[i] holds samples 2i and
    2i + 1 as (real, imaginary) for i < N/2; on return data[0 ... N/2] holds bins 0 ... N/2.
    Equals fftTransform of the unpacked samples up to rounding; data needs N/2 + 1 values
    and is left alone when it has fewer or N is not a power of two. */
void fftTransformReal (const FftTable& table, std::vector<std::complex<double>>& data);

/** Symmetric Hann window: both ends 0. */
std::vector<double> makeHannWindow (int count);

/** Pitch candidates and their harmonic templates for one sample rate and transform length. */
struct PitchGrid final
{
    std::array<double, pitchCandidateCount> candidateHz {};
    std::array<double, pitchHarmonicCount> harmonicWeights {};
    std::array<std::array<std::int32_t, pitchHarmonicCount>, pitchCandidateCount> harmonicBins {};
    std::array<std::array<double, pitchHarmonicCount>, pitchCandidateCount> harmonicBinWeights {};
    std::array<std::int32_t, pitchCandidateCount> fundamentalBins {};
    std::array<std::int32_t, pitchCandidateCount> octaveUpIndex {};
    double logStep = 0.0;
    double weightSum = 0.0;
    double binHz = 0.0;
    std::int32_t numBins = 0;
};

/** Builds the grid of log-spaced candidates from lowHz to highHz inclusive. */
std::unique_ptr<PitchGrid> makePitchGrid (double sampleRate, double lowHz, double highHz, int fftSize);

/** Harmonic-template pitch estimate of one spectrum (grid.numBins magnitudes). */
void estimatePitch (const PitchGrid& grid,
                    const std::vector<double>& magnitudes,
                    double& f0,
                    double& confidence,
                    double& level,
                    double& centroid);
