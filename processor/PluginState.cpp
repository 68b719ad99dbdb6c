#include "processor/VornelAudioProcessor.h"

namespace
{
// Written on every save; restore accepts any version (or none).
constexpr int currentStateVersion = 17;
} // namespace

namespace vornel
{
/** Makes a restored tree the live parameter state (also used by the user presets).
    JUCE 7's replaceState resets every parameter that the tree does not name to its default; a child
    holding the current value, appended in identifier order, keeps such a parameter as it was and
    tells the host nothing. */
void installParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree)
{
    static const juce::Identifier idKey ("id"), valueKey ("value"), paramType ("PARAM");
    juce::StringArray missing;

    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! tree.getChildWithProperty (idKey, ranged->paramID).isValid())
                missing.add (ranged->paramID);

    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, apvts.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    apvts.replaceState (tree);
}
} // namespace vornel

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

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        vornel::installParameterTree (apvts, std::move (tree));
}
