#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Keeps JUCE initialised for the whole run so parameter trees, timers and graphics work.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
