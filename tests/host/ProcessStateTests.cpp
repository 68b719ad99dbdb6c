// A host lends a plug-in its whole process: file limits, signal handlers, floating-point modes,
// locale, environment, X error handlers, open files and threads. After the module's whole life
// (load, process, editor, unload) the host must find every one of them as it left them.
// Usage: vornel_process_state_tests <path of Vornel.vst3/Contents/x86_64-linux/Vornel.so>

#include "FactoryInfo.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <locale>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>

// POSIX provides environ without declaring it in any header included here; readEnvironment walks
// it directly.
extern char** environ;

namespace Steinberg
{
// DEF_CLASS_IID defines each interface's static iid in this translation unit, which the
// queryInterface implementations, FUnknownPtr conversions and createInstance calls below read.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)

namespace Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux

namespace Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IHostApplication)
} // namespace Vst
} // namespace Steinberg

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;
using Settings = std::map<std::string, std::string>;

// Shared by the processing setup, the bus buffers and pluckedTone, so the tone's timing and the
// plug-in's rate agree.
constexpr int32 blockSize = 512;
constexpr double sampleRate = 48000.0;
// Turned into an absolute path in the test before use, because isMapped matches it against the
// paths listed in /proc/self/maps.
std::string moduleBinary;

std::string hex (unsigned long long value)
{
    // "0x" plus at most sixteen hex digits and the terminator needs 19 bytes, so 24 never
    // truncates.
    char text[24];
    std::snprintf (text, sizeof (text), "0x%llx", value);
    return text;
}

// The address alone tells whether a handler changed; the library and symbol tell whose it is.
std::string describeFunction (const void* function)
{
    if (function == nullptr)
        return "none";

    // The address comes first; when dladdr finds the object containing it, the file and nearest
    // symbol follow, so a handler inside the module names the module's file.
    auto text = hex ((uintptr_t) function);
    Dl_info info {};

    if (dladdr (function, &info) != 0 && info.dli_fname != nullptr)
        text += std::string (" in ") + info.dli_fname + (info.dli_sname != nullptr ? std::string (" ") + info.dli_sname : "");

    return text;
}

std::string describeSignalSet (const sigset_t& set)
{
    std::string text;

    // Signal numbers start at 1; a set holding SIGINT and SIGTERM reads "{2 15}" and an empty one
    // "{}".
    for (int s = 1; s < NSIG; ++s)
        if (sigismember (&set, s) == 1)
            text += (text.empty() ? "" : " ") + std::to_string (s);

    return "{" + text + "}";
}

std::vector<std::string> folderEntries (const char* path, bool skipOwnDescriptor = false)
{
    std::vector<std::string> names;

    if (auto* dir = opendir (path))
    {
        // The directory stream has its own descriptor, which appears in /proc/self/fd while it is
        // listed; skipOwnDescriptor drops it so readFiles does not report a descriptor that exists
        // only during the read.
        const auto own = std::to_string (dirfd (dir));

        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.' && ! (skipOwnDescriptor && own == entry->d_name))
                names.push_back (entry->d_name);

        closedir (dir);
    }

    return names;
}

std::string firstLineOf (const std::string& path)
{
    // An unreadable file gives an empty line rather than an error, so a thread that exits
    // mid-listing shows with an empty name.
    std::ifstream file (path);
    std::string line;
    std::getline (file, line);
    return line;
}

// The low six bits are sticky exception flags, results of arithmetic rather than settings.
uint32_t mxcsrSetting() { return _mm_getcsr() & ~0x3fu; }

uint16_t x87ControlWord()
{
    uint16_t word = 0;
    // fnstcw stores the x87 control word (precision, rounding and exception masks) to memory
    // without waiting on pending exceptions; the "=m" output lets it write straight into word.
    asm volatile("fnstcw %0"
                 : "=m"(word));
    return word;
}

// What each thread holds for itself: a plug-in running code on the host's threads can change it.
void readThreadSettings (const std::string& thread, Settings& s)
{
    // Keys carry the thread's label, so main and audio thread readings sit side by side in one
    // Settings map.
    s[thread + " MXCSR"] = hex (mxcsrSetting());
    s[thread + " x87 control word"] = hex (x87ControlWord());

    sigset_t blocked;
    pthread_sigmask (SIG_SETMASK, nullptr, &blocked);
    s[thread + " blocked signals"] = describeSignalSet (blocked);
    // Only whether uselocale has given this thread a locale of its own is recorded, not which one.
    s[thread + " locale"] = uselocale ((locale_t) 0) == LC_GLOBAL_LOCALE ? "global" : "a locale of its own";

    int policy = 0;
    sched_param param {};
    pthread_getschedparam (pthread_self(), &policy, &param);
    // Policy and priority as numbers, e.g. "0/0, nice 0" for an ordinary thread; getpriority with
    // a thread id reads that thread's nice value on Linux.
    s[thread + " scheduling"] = std::to_string (policy) + "/" + std::to_string (param.sched_priority)
                                + ", nice " + std::to_string (getpriority (PRIO_PROCESS, (id_t) gettid()));
}

void readLimits (Settings& s)
{
    static const char* const names[] = { "CPU", "FSIZE", "DATA", "STACK", "CORE", "RSS", "NPROC", "NOFILE", "MEMLOCK", "AS", "LOCKS", "SIGPENDING", "MSGQUEUE", "NICE", "RTPRIO", "RTTIME" };
    // names is indexed by resource number, so its order must follow the RLIMIT_ constants and its
    // length their count; the assertion catches a count mismatch at compile time.
    static_assert (std::size (names) == RLIM_NLIMITS);
    const auto text = [] (rlim_t v)
    { return v == RLIM_INFINITY ? std::string ("unlimited") : std::to_string (v); };

    for (int r = 0; r < RLIM_NLIMITS; ++r)
    {
        rlimit limit {};
        getrlimit (r, &limit);
        // Soft and hard limits get separate keys, so a module raising the soft one or lowering the
        // hard one changes exactly one key.
        s[std::string ("RLIMIT_") + names[r] + " soft"] = text (limit.rlim_cur);
        s[std::string ("RLIMIT_") + names[r] + " hard"] = text (limit.rlim_max);
    }
}

void readLocale (Settings& s)
{
    // With the mixed locale the test sets, glibc returns a composite string naming each category,
    // so a change to any single category changes this value.
    s["locale"] = std::setlocale (LC_ALL, nullptr);
    s["decimal point"] = std::localeconv()->decimal_point;
    s["C++ global locale"] = std::locale().name();
}

void readSignals (Settings& s)
{
    for (int sig = 1; sig < NSIG; ++sig)
    {
        struct sigaction action;

        // glibc keeps a few signals for its threads and refuses to tell them.
        if (sigaction (sig, nullptr, &action) != 0)
            continue;

        const auto* name = sigabbrev_np (sig);
        // Default and ignored are named; any installed handler is described by address and owner.
        const auto handler = action.sa_handler == SIG_DFL   ? std::string ("default")
                             : action.sa_handler == SIG_IGN ? std::string ("ignored")
                                                            : describeFunction ((void*) action.sa_handler);
        // Flags and mask are part of the value, so a module that reinstalls the same handler with
        // other flags still counts as a change; keys read like "signal 15 SIGTERM", and a signal
        // without an abbreviation keeps only its number.
        s["signal " + std::to_string (sig) + (name != nullptr ? std::string (" SIG") + name : "")] =
            handler + ", flags " + hex ((unsigned) action.sa_flags) + ", mask " + describeSignalSet (action.sa_mask);
    }
}

void readEnvironment (Settings& s)
{
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto equals = variable.find ('=');
        // A variable without '=' is kept with an empty value; a variable the module adds appears
        // as a new key, one it removes as a key gone.
        s["environment " + variable.substr (0, equals)] = equals == std::string::npos ? "" : variable.substr (equals + 1);
    }
}

void readFiles (Settings& s)
{
    // umask can only be read by setting it, so it is set to 0 and at once put back.
    const auto mask = umask (0);
    umask (mask);
    s["umask"] = hex (mask);

    char folder[PATH_MAX] = {};
    // Relative paths opened by the module resolve against this folder, so a chdir in the module
    // shows here.
    s["working folder"] = getcwd (folder, sizeof (folder)) != nullptr ? folder : "unknown";

    for (const auto& fd : folderEntries ("/proc/self/fd", true))
    {
        char target[PATH_MAX] = {};
        // readlink does not terminate its result; length bounds the copy, and a failed read (-1)
        // is clamped to zero, leaving an empty path.
        const auto length = readlink (("/proc/self/fd/" + fd).c_str(), target, sizeof (target) - 1);
        const auto number = std::atoi (fd.c_str());
        // Status and descriptor flags catch a module that turns on O_NONBLOCK or changes
        // close-on-exec on a descriptor it did not open.
        s["open file " + fd] = std::string (target, (size_t) std::max<ssize_t> (length, 0))
                               + ", status flags " + hex ((unsigned) fcntl (number, F_GETFL))
                               + ", descriptor flags " + hex ((unsigned) fcntl (number, F_GETFD));
    }

    s["dumpable"] = std::to_string (prctl (PR_GET_DUMPABLE));
}

// Xlib keeps one pair of handlers for the whole process; reading them means setting them.
void readXHandlers (Settings& s)
{
    // XSetErrorHandler(nullptr) puts Xlib's default in place and returns the previous handler,
    // which is reinstalled at once; the IO handler is read the same way.
    const auto error = XSetErrorHandler (nullptr);
    XSetErrorHandler (error);
    const auto ioError = XSetIOErrorHandler (nullptr);
    XSetIOErrorHandler (ioError);
    s["X error handler"] = describeFunction ((void*) error);
    s["X IO error handler"] = describeFunction ((void*) ioError);
}

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;

    // Each entry is a thread id; only the names are kept, since ids differ between snapshots while
    // a thread the module leaves behind still adds a name.
    for (const auto& task : folderEntries ("/proc/self/task"))
        names.push_back (firstLineOf ("/proc/self/task/" + task + "/comm"));

    // Sorted so the two snapshots compare equal whatever order the kernel lists threads in.
    std::sort (names.begin(), names.end());
    return names;
}

void readThreads (Settings& s)
{
    const auto names = threadNames();
    // The count leads, e.g. "3: a, b, c", so the wait loop in the test can read it back with
    // stoul, which stops at the colon.
    std::string text = std::to_string (names.size());

    // Compares addresses, not text, so a later thread with the same name as the first still gets a
    // comma.
    for (const auto& name : names)
        text += (&name == &names.front() ? ": " : ", ") + name;

    s["threads"] = text;
}

bool isMapped (const std::string& binary)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;

    // A plain substring match on each mapping line; any line containing the path counts.
    while (std::getline (maps, line))
        if (line.find (binary) != std::string::npos)
            return true;

    return false;
}

// The host's audio thread: runs each job it is handed, and lives as long as the test.
class AudioThread
{
public:
    AudioThread()
        : thread ([this]
                  { serve(); })
    {
        // Named before it is first counted.
        run ([] {});
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // quit is set under the mutex so serve cannot miss it between testing its predicate
            // and going back to sleep.
            quit = true;
        }

        changed.notify_all();
        thread.join();
    }

    // Hands one job over and blocks until serve has run it, so a job may capture the caller's
    // locals by reference; only one job is ever pending.
    void run (std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock (mutex);
        pending = std::move (job);
        changed.notify_all();
        // The job runs while serve holds the mutex, so a job that called run itself would wait
        // forever.
        changed.wait (lock, [this]
                      { return pending == nullptr; });
    }

private:
    void serve()
    {
        pthread_setname_np (pthread_self(), "host audio");
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            changed.wait (lock, [this]
                          { return quit || pending != nullptr; });

            if (quit)
                return;

            // Runs with the lock held; clearing pending afterwards is what releases the caller
            // waiting in run.
            pending();
            pending = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool quit = false;
    // Declared last so mutex, changed, pending and quit are all constructed before serve starts on
    // the new thread.
    std::thread thread;
};

Settings snapshot (AudioThread& audio)
{
    using Reader = void (*) (Settings&);
    // Process-wide readings are taken on the calling thread; their order does not matter, since
    // each writes its own keys.
    static const Reader readers[] = { readLimits, readLocale, readSignals, readEnvironment, readFiles, readXHandlers, readThreads };
    Settings settings;

    for (auto* read : readers)
        read (settings);

    readThreadSettings ("main thread", settings);
    // A thread's floating-point modes, signal mask, locale and scheduling can only be read on that
    // thread, so the reader runs there; capturing settings by reference relies on run blocking
    // until it is done.
    audio.run ([&settings]
               { readThreadSettings ("audio thread", settings); });
    return settings;
}

// The module's X connection may report to the host's handler from the module's own threads.
std::mutex xErrorsLock;
// Counts how often each distinct X error reached the handler; the test prints them at its end.
std::map<std::string, int> xErrors;

int tolerateXError (Display*, XErrorEvent* event)
{
    const std::lock_guard<std::mutex> lock (xErrorsLock);
    // A key such as "error 3 on request 20.0" stands for error code 3 on major request 20, minor
    // 0.
    ++xErrors["error " + std::to_string (event->error_code) + " on request " + std::to_string (event->request_code) + "."
              + std::to_string (event->minor_code)];
    // Installing a handler at all keeps Xlib's default, which prints and exits, from running; the
    // return value is ignored by Xlib.
    return 0;
}

// The host's objects live on its stack, longer than anything the module holds on to, so they
// count no references.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const std::string text ("Vornel process state host");
        std::fill (name, name + 128, 0);
        // Each ASCII byte becomes one UTF-16 unit; the zero fill leaves the name terminated, as 25
        // characters are far fewer than 128.
        std::copy (text.begin(), text.end(), name);
        return kResultOk;
    }

    // No host-made messages: the plug-in's halves then talk to each other directly.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Only IHostApplication and FUnknown are answered, so queries for any other host interface
        // get kNoInterface.
        const bool known = FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid);
        *obj = known ? this : nullptr;
        return known ? kResultOk : kNoInterface;
    }

    // Constant counts: the module's addRef and release change nothing, and nothing is freed when
    // it lets go.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The editor's frame: a plain X window of the host's, and the run loop a Linux host must offer,
// through which the plug-in's X connection and timers are served on the host's own thread.
class HostFrame final : public IPlugFrame
    , public Linux::IRunLoop
{
public:
    HostFrame (Display* displayToUse, Window windowToUse)
        : display (displayToUse)
        , window (windowToUse)
    {
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        // A zero or negative size is refused before the X window is touched.
        if (view == nullptr || size == nullptr || size->getWidth() <= 0 || size->getHeight() <= 0)
            return kInvalidArgument;

        XResizeWindow (display, window, (unsigned) size->getWidth(), (unsigned) size->getHeight());
        // XSync makes the server apply the resize before the view is told its new size through
        // onSize.
        XSync (display, False);
        return view->onSize (size);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        // Duplicates are not checked: a handler registered twice is called once per entry when its
        // descriptor is ready, and one unregister removes both.
        fdHandlers.push_back ({ handler, fd });
        ++descriptorsRegistered;
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Removes every entry for the handler; one never registered yields kInvalidArgument.
        return eraseAll (fdHandlers, handler);
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        // Intervals under 1 ms become 1 ms, so a zero interval still moves the due time forward;
        // the first call is due one interval after registration.
        const auto interval = std::chrono::milliseconds (std::max<Linux::TimerInterval> (milliseconds, 1));
        timers.push_back ({ handler, interval, Clock::now() + interval });
        ++timersRegistered;
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        return eraseAll (timers, handler);
    }

    // Serves the registered descriptors and timers, as the host's event loop would, for a while.
    void pump (std::chrono::milliseconds length)
    {
        const auto end = Clock::now() + length;

        for (auto now = Clock::now(); now < end; now = Clock::now())
        {
            // Each pass waits at most 10 ms, less if the end or a timer comes sooner, never below
            // zero: with 300 ms left and a timer due in 4 ms, poll waits 4 ms; with an overdue
            // timer it returns at once.
            auto wait = std::min (std::chrono::duration_cast<std::chrono::milliseconds> (end - now), std::chrono::milliseconds (10));

            for (const auto& timer : timers)
                wait = std::max (std::chrono::milliseconds (0), std::min (wait, std::chrono::duration_cast<std::chrono::milliseconds> (timer.due - now)));

            // The registrations are copied so a callback that adds or drops handlers does not
            // change the vector being walked, and fds stays index-aligned with watched.
            const auto watched = fdHandlers;
            std::vector<pollfd> fds;

            for (const auto& watch : watched)
                fds.push_back ({ watch.fd, POLLIN, 0 });

            // A failed poll, such as one interrupted by a signal, just starts the next pass.
            if (poll (fds.data(), fds.size(), (int) wait.count()) < 0)
                continue;

            // A callback may register or drop handlers: only those still registered are called.
            for (size_t i = 0; i < fds.size(); ++i)
            {
                // POLLHUP and POLLERR are reported without being asked for and also trigger the
                // callback, so the handler sees a closed or broken descriptor.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (fdHandlers, watched[i].handler))
                {
                    watched[i].handler->onFDIsSet (watched[i].fd);
                    ++fdCallbacks;
                }
            }

            const auto due = timers;

            for (const auto& timer : due)
            {
                // Each timer is checked against the clock at that moment, so one that fell due
                // while an earlier callback ran fires in the same pass.
                if (timer.due <= Clock::now() && isRegistered (timers, timer.handler))
                {
                    timer.handler->onTimer();
                    ++timerCallbacks;

                    // The next due time counts from after the callback, not from the previous due
                    // time, so a late call pushes later ones back instead of bunching them up.
                    for (auto& t : timers)
                        if (t.handler == timer.handler)
                            t.due = Clock::now() + t.interval;
                }
            }
        }
    }

    bool isEmpty() const { return fdHandlers.empty() && timers.empty(); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Each interface gets the pointer of its own base class, since IPlugFrame and IRunLoop sit
        // at different addresses within this object; FUnknown is answered through IPlugFrame.
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
            *obj = nullptr;

        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int descriptorsRegistered = 0;
    int timersRegistered = 0;
    int fdCallbacks = 0;
    int timerCallbacks = 0;

private:
    struct FdHandler
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    template <typename List, typename Handler>
    static bool isRegistered (const List& list, Handler* handler)
    {
        return std::any_of (list.begin(), list.end(), [handler] (const auto& entry)
                            { return entry.handler == handler; });
    }

    template <typename List, typename Handler>
    static tresult eraseAll (List& list, Handler* handler)
    {
        // Checked before erasing, since the erase-remove step does not report whether anything
        // matched.
        const auto found = isRegistered (list, handler);
        list.erase (std::remove_if (list.begin(), list.end(), [handler] (const auto& entry)
                                    { return entry.handler == handler; }),
                    list.end());
        return found ? kResultTrue : kInvalidArgument;
    }

    Display* display;
    Window window;
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
};

// Buffers for every audio bus of one direction, shaped as the plug-in describes its buses.
struct BusBuffers
{
    BusBuffers (Vst::IComponent& component, Vst::BusDirection direction)
    {
        std::vector<int32> counts;

        // Channel counts are gathered first, so all buffers are made before any pointer into them
        // is taken.
        for (int32 i = 0; i < component.getBusCount (Vst::kAudio, direction); ++i)
        {
            Vst::BusInfo info {};
            component.getBusInfo (Vst::kAudio, direction, i, info);
            counts.push_back (info.channelCount);
        }

        for (auto count : counts)
            channels.resize (channels.size() + (size_t) count, std::vector<float> (blockSize));

        for (auto& channel : channels)
            pointers.push_back (channel.data());

        // pointers is complete before any bus points into it, since a later push_back could move
        // its storage; with buses of 2 and 1 channels, the first bus starts at pointers[0] and the
        // second at pointers[2].
        size_t first = 0;

        for (auto count : counts)
        {
            buses.emplace_back();
            buses.back().numChannels = count;
            buses.back().channelBuffers32 = pointers.data() + first;
            first += (size_t) count;
        }
    }

    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    std::vector<Vst::AudioBusBuffers> buses;
};

// A guitar's A string plucked twice a second.
float pluckedTone (int64_t sample)
{
    // The index wraps every 24000 samples, half a second at 48 kHz, so each pluck starts at t = 0
    // from silence and decays to exp(-3), about 5 %, before the next.
    const double t = (double) (sample % 24000) / sampleRate;
    // A 110 Hz fundamental plus a 330 Hz partial at 0.3, scaled by 0.5, keeps the level under
    // 0.65.
    return (float) (0.5 * std::exp (-6.0 * t) * (std::sin (2.0 * M_PI * 110.0 * t) + 0.3 * std::sin (2.0 * M_PI * 330.0 * t)));
}

IPtr<Vst::IComponent> createAudioComponent (IPluginFactory& factory)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info;
        Vst::IComponent* component = nullptr;

        // The first audio-effect class that yields an IComponent is taken; classes that fail are
        // passed over, and an empty pointer comes back when none succeeds.
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
            && factory.createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) == kResultOk)
            return owned (component);
    }

    return {};
}

// Filled on the audio thread and read by the caller after run returns; peak stays 0 and finite
// stays true when no output sample is seen.
struct ProcessResults
{
    int failedCalls = 0;
    std::vector<std::string> changedModes;
    float peak = 0.0f;
    bool finite = true;
};

// 200 blocks, the second half with flush-to-zero and denormals-are-zero set by the host first:
// every call must leave both control words as the host had them.
ProcessResults processBlocks (Vst::IAudioProcessor& processor, BusBuffers& inputs, BusBuffers& outputs)
{
    ProcessResults results;
    // The full MXCSR, flags included, is restored at the end, so the audio thread leaves
    // processBlocks as it came in.
    const auto hostMxcsr = _mm_getcsr();

    for (int block = 0; block < 200; ++block)
    {
        if (block == 100)
            _mm_setcsr (hostMxcsr | 0x8040u);

        for (auto& channel : inputs.channels)
            for (int i = 0; i < blockSize; ++i)
                channel[(size_t) i] = pluckedTone ((int64_t) block * blockSize + i);

        for (auto& channel : outputs.channels)
            std::fill (channel.begin(), channel.end(), 0.0f);

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = (int32) inputs.buses.size();
        data.numOutputs = (int32) outputs.buses.size();
        data.inputs = inputs.buses.data();
        data.outputs = outputs.buses.data();

        // Masked readings just before and after each call, so only modes changed by process are
        // listed, not flags its arithmetic raised.
        const auto mxcsrBefore = mxcsrSetting();
        const auto x87Before = x87ControlWord();
        results.failedCalls += processor.process (data) == kResultOk ? 0 : 1;

        if (mxcsrSetting() != mxcsrBefore || x87ControlWord() != x87Before)
            results.changedModes.push_back ("block " + std::to_string (block) + ": MXCSR " + hex (mxcsrBefore) + " -> "
                                            + hex (mxcsrSetting()) + ", x87 " + hex (x87Before) + " -> " + hex (x87ControlWord()));

        for (const auto& channel : outputs.channels)
        {
            for (auto sample : channel)
            {
                results.finite = results.finite && std::isfinite (sample);
                results.peak = std::max (results.peak, std::abs (sample));
            }
        }
    }

    _mm_setcsr (hostMxcsr);
    return results;
}

void processOnAudioThread (Vst::IComponent& component, Vst::IAudioProcessor& processor, AudioThread& audio)
{
    BusBuffers inputs (component, Vst::kInput);
    BusBuffers outputs (component, Vst::kOutput);
    // ASSERT in a void function returns from it at once; without an output bus there is nothing to
    // measure.
    ASSERT_FALSE (outputs.buses.empty());
    ProcessResults results;
    audio.run ([&]
               { results = processBlocks (processor, inputs, outputs); });

    EXPECT_EQ (results.failedCalls, 0);
    // The message after << is built only when the check fails, so front() is read only when the
    // list is not empty.
    EXPECT_TRUE (results.changedModes.empty()) << results.changedModes.size() << " calls changed the floating-point modes, first "
                                               << results.changedModes.front();
    EXPECT_TRUE (results.finite);
    EXPECT_GT (results.peak, 1.0e-3f) << "the plug-in never produced sound: the test would prove little";
}

// The editor in a window of the host's, served by the host's run loop for half a second.
void showEditor (Vst::IEditController& controller, Display* display, Window window)
{
    // frame lives on this stack, so the view must let go of it through removed and
    // setFrame(nullptr) before the function returns.
    HostFrame frame (display, window);
    IPtr<IPlugView> view = owned (controller.createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
    ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    // setFrame comes before attached so the view can reach the run loop while it attaches.
    EXPECT_EQ (view->setFrame (&frame), kResultTrue);
    ASSERT_EQ (view->attached ((void*) (uintptr_t) window, kPlatformTypeX11EmbedWindowID), kResultTrue);
    frame.pump (std::chrono::milliseconds (500));
    EXPECT_EQ (view->removed(), kResultTrue);
    view->setFrame (nullptr);
    // Releasing the view before the counts are read lets the plug-in drop its remaining handlers
    // before isEmpty is checked.
    view = nullptr;

    std::cout << "run loop: " << frame.descriptorsRegistered << " descriptor registrations, " << frame.timersRegistered
              << " timers, " << frame.fdCallbacks << " descriptor callbacks, " << frame.timerCallbacks << " timer callbacks\n";
    EXPECT_GT (frame.descriptorsRegistered, 0) << "the editor never asked to be served by the host's run loop";
    EXPECT_TRUE (frame.isEmpty()) << "handlers left in the host's run loop after the editor was closed";
}

// The module's whole life as a host leads it: load, both halves connected, processing, the
// editor when there is a display, then everything undone in reverse and the module unloaded.
void runModuleLife (Display* display, Window window, AudioThread& audio)
{
    HostApplication host;
    // module is declared first, so component, controller and the connection pointers are released
    // before it when the function ends, including on an early ASSERT return.
    const Vst3Module module (moduleBinary);
    ASSERT_TRUE (module.error.empty()) << module.error;
    EXPECT_TRUE (isMapped (moduleBinary));

    if (FUnknownPtr<IPluginFactory3> factory3 (module.factory); factory3)
    {
        EXPECT_EQ (factory3->setHostContext (&host), kResultTrue);
    }

    auto component = createAudioComponent (*module.factory);
    ASSERT_TRUE (component);
    ASSERT_EQ (component->initialize (&host), kResultOk);

    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultTrue);
    Vst::IEditController* controllerInstance = nullptr;
    // The controller comes from the component's class id through the same factory, and owned keeps
    // the single reference createInstance returned.
    ASSERT_EQ (module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controllerInstance)), kResultOk);
    const auto controller = owned (controllerInstance);
    ASSERT_EQ (controller->initialize (&host), kResultOk);

    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component.get());
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller.get());
    ASSERT_TRUE (componentPoint && controllerPoint);
    // Connected in both directions, since each point learns of the other only through its own
    // connect.
    EXPECT_EQ (componentPoint->connect (controllerPoint), kResultTrue);
    EXPECT_EQ (controllerPoint->connect (componentPoint), kResultTrue);

    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_TRUE (processor);
    std::vector<Vst::SpeakerArrangement> ins ((size_t) component->getBusCount (Vst::kAudio, Vst::kInput), Vst::SpeakerArr::kStereo);
    std::vector<Vst::SpeakerArrangement> outs ((size_t) component->getBusCount (Vst::kAudio, Vst::kOutput), Vst::SpeakerArr::kStereo);
    // Stereo is asked for on every bus; refusal is only an expectation failure, so processing
    // still runs with the plug-in's own arrangement.
    EXPECT_EQ (processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size()), kResultTrue);

    if (! ins.empty())
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);

    if (! outs.empty())
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    // Setup precedes setActive, which precedes setProcessing; the steps below undo them in
    // reverse.
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (component->setActive (true), kResultOk);
    EXPECT_EQ (processor->setProcessing (true), kResultTrue);

    processOnAudioThread (*component, *processor, audio);

    if (display != nullptr)
        showEditor (*controller, display, window);

    processor->setProcessing (false);
    component->setActive (false);
    // Both sides are disconnected before either terminates.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    component->terminate();
}
} // namespace

TEST (ProcessState, AModuleLeavesEveryProcessWideSettingAsItFoundIt)
{
    const auto start = Clock::now();

    // A soft file limit under a higher hard one, as a host may run with: a module that raises
    // the first or lowers the second shows.
    rlimit files {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &files), 0);
    // The soft limit becomes 1024, or the hard limit if that is lower; the first snapshot records
    // these values.
    files.rlim_cur = std::min<rlim_t> (files.rlim_max, 1024);
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &files), 0);

    // UTF-8 text but C numbers: a locale no environment gives, so a module that sets its own,
    // or the environment's, shows.
    std::setlocale (LC_ALL, "C");
    // Setting LC_CTYPE after LC_ALL leaves every other category at C.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    // A bare X server has no window manager: errors over missing atoms must not end the host.
    XSetErrorHandler (tolerateXError);

    // Without DISPLAY no connection is tried; display stays null and the editor step is skipped.
    Display* display = std::getenv ("DISPLAY") != nullptr ? XOpenDisplay (nullptr) : nullptr;
    Window window = 0;

    if (display != nullptr)
    {
        // The window is mapped and synced so it exists on the server before the editor is attached
        // to it.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    else
    {
        std::cout << "no X display: the editor is left out\n";
    }

    // realpath allocates its result, freed by the unique_ptr; a null result means the path does
    // not resolve.
    const auto moduleFile = std::unique_ptr<char, decltype (&std::free)> (realpath (moduleBinary.c_str(), nullptr), &std::free);
    ASSERT_NE (moduleFile, nullptr) << moduleBinary;
    moduleBinary = moduleFile.get();
    // The module must not be loaded yet, or the check after unloading would prove nothing.
    ASSERT_FALSE (isMapped (moduleBinary));

    {
        AudioThread audio;
        // The audio thread exists before the first snapshot, so its name and settings appear in
        // both.
        const auto before = snapshot (audio);

        runModuleLife (display, window, audio);

        // The module's threads are asked to stop as it unloads; give them a moment to be gone.
        for (int i = 0; i < 200 && threadNames().size() > std::stoul (before.at ("threads")); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        const auto after = snapshot (audio);

        // Every key read before must be read again with the same value; a vanished key shows as
        // "(gone)".
        for (const auto& [key, value] : before)
            if (after.count (key) == 0 || after.at (key) != value)
                ADD_FAILURE() << key << "\n  before: " << value << "\n  after:  " << (after.count (key) != 0 ? after.at (key) : "(gone)");

        // Keys that appear only afterwards, such as a new environment variable or open descriptor,
        // fail too.
        for (const auto& [key, value] : after)
            if (before.count (key) == 0)
                ADD_FAILURE() << key << "\n  before: (none)\n  after:  " << value;
    }

    // By now the Vst3Module made in runModuleLife has been destroyed.
    EXPECT_FALSE (isMapped (moduleBinary)) << "the module stayed mapped after dlclose";

    if (display != nullptr)
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // X errors are only reported, not failed, since a bare server may raise some.
    for (const auto& [error, count] : xErrors)
        std::cout << "X " << error << " reached the host's handler " << count << " times\n";

    std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count() << " ms\n";
}

int main (int argc, char** argv)
{
    // The test resolves moduleBinary with realpath, so the path given here may be relative or go
    // through links.
    return runRawHostTests (argc, argv, moduleBinary);
}
