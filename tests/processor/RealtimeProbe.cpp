#include "RealtimeProbe.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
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
    __asm__ (".symver glibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
    __asm__ (".symver glibcMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
}

namespace
{
thread_local bool counting = false;
thread_local realtime_probe::Counts counts;

inline void countAllocation() noexcept
{
    if (counting)
        ++counts.allocations;
}
} // namespace

namespace realtime_probe
{
void begin() noexcept
{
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
            ++counts.frees;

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
