#include "processor/VornelAudioProcessor.h"

#include <iterator>

const std::vector<FactoryPreset>& VornelAudioProcessor::getFactoryPresets()
{
    // Thirteen pairs per preset, applied in this order; the mode is never part of a preset.
    static const std::vector<FactoryPreset> presets = []
    {
        const char* const ids[] = { "mass", "density", "sustain", "pluck", "sub", "tight", "gate", "mix", "voice", "tone", "drive", "grit", "output" };
        constexpr int numValues = (int) std::size (ids);

        struct Row
        {
            const char* name;
            float values[numValues];
        };

        // clang-format off
        const Row rows[] = {
            //                   mass  dens  sust  pluck sub   tight gate  mix   voice tone  drive grit  output
            { "Init (Default)", { 2.0f, 1.0f, 0.0f,  0.5f,  0.0f, 0.0f,  0.0f,  1.0f, 0.0f, 0.35f, 0.0f,  0.0f,  0.0f } },
            { "Fingered P",     { 3.0f, 1.1f, 0.45f, 0.25f, 0.15f, 0.3f, 0.15f, 1.0f, 0.0f, 0.3f,  0.0f,  0.0f,  0.0f } },
            { "J Growl",        { 1.5f, 1.2f, 0.25f, 0.55f, 0.0f, 0.25f, 0.15f, 1.0f, 1.0f, 0.45f, 0.15f, 0.0f,  0.0f } },
            { "Modern Scoop",   { 2.5f, 1.0f, 0.2f,  0.6f,  0.2f, 0.2f,  0.15f, 1.0f, 2.0f, 0.4f,  0.1f,  0.0f,  0.0f } },
            { "Metal Grind",    { 2.0f, 1.3f, 0.1f,  0.75f, 0.0f, 0.45f, 0.35f, 1.0f, 2.0f, 0.55f, 0.45f, 0.55f, -3.0f } },
            { "Sub Foundation", { 6.0f, 1.1f, 0.5f,  0.4f,  0.45f, 0.35f, 0.1f, 1.0f, 0.0f, 0.2f,  0.0f,  0.0f,  -1.0f } },
            { "Exposed Bright", { 1.0f, 0.9f, 0.3f,  0.6f,  0.0f, 0.15f, 0.1f,  1.0f, 1.0f, 0.8f,  0.0f,  0.0f,  0.0f } },
        };
        // clang-format on

        std::vector<FactoryPreset> table;
        table.reserve (std::size (rows));

        for (const auto& row : rows)
        {
            FactoryPreset preset;
            preset.name = row.name;
            preset.values.reserve (numValues);

            for (int i = 0; i < numValues; ++i)
                preset.values.emplace_back (ids[i], row.values[i]);

            table.push_back (std::move (preset));
        }

        return table;
    }();

    return presets;
}

void VornelAudioProcessor::loadFactoryPreset (int index)
{
    const auto& presets = getFactoryPresets();

    if (index < 0 || index >= (int) presets.size())
        return;

    // Each change reaches the host on its own; no gesture, as no user drag is involved.
    for (const auto& [id, value] : presets[(size_t) index].values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
