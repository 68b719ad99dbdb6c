/*
 * Counts heap allocations in the test process so a test can check that BassEngine's processing
 * allocates nothing once it is prepared. In the sanitized build the sanitizer's malloc hook feeds
 * the counter. Otherwise malloc, calloc, realloc and every global operator new are replaced so
 * each allocation passes through note() before reaching the glibc allocator. allocationsDuring
 * resets the tally, counts only while its callable runs and returns the total. The first test
 * checks the counter itself; the second drives an engine across rates, chunk sizes and mode
 * switches inside one counted scope.
 */
#include "engine/BassEngine.h"
#include "tests/engine/EngineTestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
// Only allocationsDuring sets this, so allocations made outside a counted scope are ignored.
bool counting = false;
long allocations = 0;

// Every counted allocation path calls this first; free and every delete skip it, so only
// allocations are tallied.
void note()
{
    if (counting)
        ++allocations;
}
} // namespace

#if defined(VORNEL_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

/*  The sanitizer keeps its own allocator; its allocation hook sees every malloc and new. */
namespace
{
void mallocHook (const volatile void*, std::size_t) { note(); }
void freeHook (const volatile void*) {}

// Initialising a namespace-scope constant with the install call registers the hooks during static
// initialisation, before any test runs.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

#else

/*  Every allocation in the process goes through these replacements; while a scope counts, each one
    is tallied. */
extern "C"
{
    // glibc's underlying allocator entry points, so the replacements below can forward to them
    // without calling back into the replaced malloc.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
void* allocate (std::size_t size)
{
    note();

    // A zero-byte request is raised to one byte, so operator new returns a distinct non-null
    // pointer as C++ requires.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    // The throwing forms of operator new report failure by exception instead of returning null.
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    note();
    // The align_val_t value converts to the numeric alignment memalign expects; size 0 becomes 1,
    // as in allocate.
    if (void* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Each realloc call counts once, whether or not the block moves.
        note();
        return __libc_realloc (p, size);
    }

    void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms count the same way but return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every delete form releases through free, which matches because each operator new above gets its
// memory from __libc_malloc or __libc_memalign.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#endif

namespace
{
/** Counts the allocations made while the wrapped call runs. */
template <typename Fn>
long allocationsDuring (Fn&& fn)
{
    // The counter is reset before counting starts and stops before the return, so the caller's
    // checks afterwards are not tallied.
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations;
}
} // namespace

TEST (EngineAllocation, CounterSeesAllocations)
{
    // Kept reachable through volatile pointers so the compiler cannot drop the pairs.
    static std::vector<double>* volatile vectorSink = nullptr;
    static void* volatile blockSink = nullptr;

    // Three are expected: the vector object, its 100-double buffer and the malloc block; the
    // delete and free add nothing.
    const auto seen = allocationsDuring ([]
                                         {
        vectorSink = new std::vector<double> (100);
        delete vectorSink;
        blockSink = std::malloc (16);
        std::free (blockSink); });
    EXPECT_EQ (seen, 3);
}

TEST (EngineAllocation, ProcessAllocatesNothingAfterPrepare)
{
    using namespace enginetest;

#if defined(VORNEL_SANITIZED)
    const auto rates = { 48000.0 };
#else
    const auto rates = { 8000.0, 22050.0, 48000.0, 192000.0, 384000.0 };
#endif

    for (const double rate : rates)
    {
        for (const int chunk : { 64, 997, 8192, 65536 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, chunk " << chunk);
            const auto input = guitarLine (rate, 0.4);
            const auto longMonitor = guitarLine (rate, 3.0);
            // Sized for the longest input and allocated before counting, so every chunk fits
            // without growing it.
            std::vector<float> out (longMonitor.size());

            BassEngine engine;
            engine.mode = 0;
            // prepare runs outside the counted scope; only the processing calls must not allocate.
            engine.prepare (rate, EngineSettings {});
            engine.sub = 1.0;
            engine.gate = 0.4;
            engine.sustain = engine.sustainBoost = 1.0;
            engine.tight = 1.0;
            engine.pluck = 0.0;
            engine.mix = 0.5;
            engine.voiceStage.drive = 0.5;
            engine.voiceStage.grit = 0.5;
            engine.voiceStage.setVoice (2, rate);

            const auto runFor = [&] (const std::vector<float>& in)
            {
                // The last call gets whatever remains: with chunk 997 and 1000 samples left, calls
                // of 997 and then 3.
                for (size_t pos = 0; pos < in.size(); pos += (size_t) chunk)
                    engine.process (in.data() + pos, out.data(), (int) std::min<size_t> ((size_t) chunk, in.size() - pos));
            };

            // Long Monitor first, so the first switch into Studio catches the analysis up.
            const auto seen = allocationsDuring ([&]
                                                 {
                runFor (longMonitor);

                for (const int mode : { 2, 1, 0, 1, 2, 0, 2, 1 })
                {
                    engine.mode = mode;
                    // A call with no samples and null buffers follows each mode change, so it too
                    // lies inside the counted scope.
                    engine.process (nullptr, nullptr, 0);
                    runFor (input);
                } });

            EXPECT_EQ (seen, 0);
            // At least one analysed block shows the analysis ran, so the zero count does not come
            // from analysis being skipped.
            EXPECT_GT (engine.analysedBlocks, 0);
        }
    }
}
