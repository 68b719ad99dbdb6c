#include "RealtimeProbe.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>

// The executable's own malloc family and mutex lock take precedence over glibc's for the whole
// process, shared libraries and dlopen()ed plug-ins included; they forward to glibc's entry points.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
    // glibc keeps these aliases of its own lock functions only as versioned compatibility symbols.
    int glibcMutexLock (pthread_mutex_t*);
    int glibcMutexTrylock (pthread_mutex_t*);
    __asm__(".symver glibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
    __asm__(".symver glibcMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
}

namespace
{
thread_local bool counting = false;
thread_local realtime_probe::Counts counts;
bool printStacks = false;
const char* watchedModule = nullptr;

bool isWatchedModule (const char* fileName) noexcept
{
    if (fileName == nullptr)
        return false;

    const auto length = std::strlen (fileName);
    const auto endLength = std::strlen (watchedModule);
    return length >= endLength && std::strcmp (fileName + length - endLength, watchedModule) == 0;
}

// Walks the caller's stack (no heap use once the unwinder is loaded) looking for the module.
bool calledFromWatchedModule() noexcept
{
    void* frames[64];
    const int depth = backtrace (frames, 64);

    for (int i = 0; i < depth; ++i)
    {
        Dl_info info;
        if (dladdr (frames[i], &info) != 0 && isWatchedModule (info.dli_fname))
            return true;
    }

    return false;
}

// With VORNEL_PROBE_STACKS set, each counted call prints its stack to stderr, to find the caller.
void printStack() noexcept
{
    counting = false;
    void* frames[40];
    const int depth = backtrace (frames, 40);
    backtrace_symbols_fd (frames, depth, 2);
    counting = true;
}

void countCall (int64_t& all, int64_t& inModule) noexcept
{
    ++all;
    counting = false;

    if (watchedModule != nullptr && calledFromWatchedModule())
        ++inModule;

    counting = true;

    if (printStacks)
        printStack();
}

inline void countAllocation() noexcept
{
    if (counting)
        countCall (counts.allocations, counts.moduleAllocations);
}
} // namespace

namespace realtime_probe
{
void watchModule (const char* fileNameEnd) noexcept
{
    watchedModule = fileNameEnd;

    // Loads the unwinder now, so that walking a stack later needs no heap.
    void* frames[4];
    backtrace (frames, 4);
}

void begin() noexcept
{
    printStacks = std::getenv ("VORNEL_PROBE_STACKS") != nullptr;
    counts = {};
    counting = true;
}

Counts end() noexcept
{
    counting = false;
    return counts;
}
} // namespace realtime_probe

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* pointer) noexcept
    {
        if (counting && pointer != nullptr)
            countCall (counts.frees, counts.moduleFrees);

        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        if (counting)
            ++counts.locks;

        return glibcMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        if (counting)
            ++counts.locks;

        return glibcMutexTrylock (mutex);
    }
}
