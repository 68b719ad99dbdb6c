// Saves a user preset through the processor of the shipped shared code, so that the Wine test can
// check where the file lands and what it holds. Prints the preset folder; exits non-zero when a
// save reports failure or the processor does not find its own preset again.
#include "processor/VornelAudioProcessor.h"
#include "tests/Utf8Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::String name = argc > 1 ? utf8path::argument (argv, 1) : juce::String ("Wine Probe");
    juce::ScopedJuceInitialiser_GUI juce;
    int failures = 0;
    {
        VornelAudioProcessor processor;
        // The second save replaces the file the first one wrote.
        for (int save = 1; save <= 2; ++save)
        {
            if (const auto saved = processor.saveUserPreset (name); saved.failed())
            {
                std::printf ("[FAIL] save %d wrote no file: %s\n", save, saved.getErrorMessage().toRawUTF8());
                ++failures;
            }
        }

        const auto folder = VornelAudioProcessor::getPresetsFolder();
        std::printf ("presets folder: %s\n", folder.getFullPathName().toRawUTF8());
        if (! processor.getUserPresetNames().contains (name))
        {
            std::printf ("[FAIL] the saved preset is not listed\n");
            ++failures;
        }
        if (! processor.loadUserPreset (name))
        {
            std::printf ("[FAIL] the saved preset does not load\n");
            ++failures;
        }

        const auto check = [&failures] (bool ok, const char* what)
        {
            if (! ok)
            {
                std::printf ("[FAIL] %s\n", what);
                ++failures;
            }
        };

        // A copy with an upper-case extension, as another system may name it. Windows opens
        // "Loud.VORNEL" for "Loud.vornel", so there it is listed, loads and deletes; where names
        // keep their case no preset name reaches it, and it is neither listed nor touched.
        const bool namesIgnoreCase = ! juce::File::areFileNamesCaseSensitive();
        const auto upper = folder.getChildFile ("Loud.VORNEL");
        check (folder.getChildFile (name + ".vornel").copyFileTo (upper), "no copy with an upper-case extension");
        check (processor.getUserPresetNames().contains ("Loud") == namesIgnoreCase, "the upper-case copy is listed wrongly");
        check (processor.loadUserPreset ("Loud") == namesIgnoreCase, "the upper-case copy loads wrongly");
        check (processor.deleteUserPreset ("Loud").wasOk(), "deleting the upper-case copy reports a failure");
        check (upper.existsAsFile() != namesIgnoreCase, "the upper-case copy is deleted wrongly");
        upper.deleteFile();
        check (processor.getUserPresetNames().contains (name), "the saved preset is no longer listed");
    }
    return failures == 0 ? 0 : 1;
}
