#include "PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>

// Keeps JUCE initialised for the whole run so parameter trees, timers and graphics work.
int main (int argc, char** argv)
{
    // Never the user's own home: JUCE's window code runs gsettings, which leaves dconf's files
    // there. A home that private-home.sh made (and filled) is kept.
    const char* home = std::getenv ("HOME");
    const char* given = std::getenv ("VORNEL_PRIVATE_HOME");
    std::optional<privatehome::PrivateHome> privateHome;

    if (home == nullptr || given == nullptr || std::string (home) != given)
        privateHome.emplace ("vornel-test-home");

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
