#include "processor/VornelAudioProcessor.h"

// The creation hook that the VST3 and standalone wrappers both call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornelAudioProcessor();
}
