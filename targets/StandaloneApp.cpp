// The standalone app: JUCE's own standalone application with one guard in front of its window.
// JUCE's wrapper target is built with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, so it takes the
// application from juce_CreateApplication below; this file is built without that switch and so
// still sees JUCE's StandaloneFilterApp (settings file, window, muted input), which it reuses.
#include <juce_core/system/juce_TargetPlatform.h>

#if JucePlugin_Build_Standalone && ! JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
#endif

namespace
{
// JUCE 7's window code dereferences the primary display without checking that there is one,
// so without an X display the app would crash. Returns why there is none, or an empty string.
juce::String whyNoDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    // Without DISPLAY, JUCE quietly tries ":0", which would be somebody else's screen or none.
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == '\0')
        return "DISPLAY is not set";

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "cannot open display \"" + juce::String (name) + "\"";
   #endif

    return {};
}

// The app is a process of its own, so it asks for room for 8192 open files, as JUCE's start-up code
// once did in every module, but only up to the hard limit, which stays as the app found it for the
// programs it starts.
void raiseOwnOpenFileLimit()
{
   #if JUCE_LINUX || JUCE_BSD
    constexpr rlim_t wanted = 8192;
    rlimit limit {};

    if (getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = std::min (wanted, limit.rlim_max);
        setrlimit (RLIMIT_NOFILE, &limit);
    }
   #endif
}

class VornelStandaloneApp : public juce::StandaloneFilterApp
{
public:
    void initialise (const juce::String& commandLine) override
    {
        raiseOwnOpenFileLimit();

        if (const auto why = whyNoDisplay(); why.isNotEmpty())
        {
            const auto message = getApplicationName() + ": " + why
                               + "; the app needs a desktop session or a virtual display (for example xvfb-run).\n";
            std::fputs (message.toRawUTF8(), stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        StandaloneFilterApp::initialise (commandLine);
    }
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VornelStandaloneApp();
}

#endif
