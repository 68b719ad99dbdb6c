#include "processor/VornelAudioProcessor.h"

namespace
{
// Written on every save; restore accepts any version (or none).
constexpr int currentStateVersion = 17;
} // namespace

void VornelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("stateVersion", currentStateVersion, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VornelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host may hand over a null pointer with a size; JUCE's reader would dereference it.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        apvts.replaceState (tree);
}
