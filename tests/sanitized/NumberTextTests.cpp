/*
 * Feeds number texts whose exponents lie far outside the int range through each path shown here
 * that turns text into a parameter value: readNumber, each float parameter's text parsing and its
 * slider's text box, a restored state blob, and a preset file on disk. Each entry of the table
 * pairs a text with the double it must read as, either an infinity or a signed zero. limited()
 * projects that double onto one parameter's range, so every test can compute the exact value a
 * parameter must hold. The state and preset tests also save and reload, so the limited values must
 * survive a second pass unchanged.
 */
#include "processor/Parameters.h"
#include "processor/VornelAudioProcessor.h"
#include "tests/PrivateHome.h"
#include "tests/processor/ParameterAccess.h"

#include <gtest/gtest.h>

#include <limits>

// Run with UndefinedBehaviorSanitizer on juce_core: any of these texts reaching the int arithmetic
// of JUCE 7's number reader stops the run there.
namespace
{
using namespace parameter_access;

constexpr auto infinity = std::numeric_limits<double>::infinity();

// Each entry pairs the raw input with the double it must read as. The zero cases keep their sign,
// which the first test checks with signbit, because -0.0 == 0.0.
const struct
{
    const char* text;
    double value;
} hugeExponents[] = {
    { "1e2147483648", infinity },
    { "-1e2147483648", -infinity },
    { "\t+9.99e+2147483648x", infinity },
    { "9e99999999999999999999 dB", infinity },
    { "123456789012345678901e2147483647", infinity }, // the exponent plus the digits past the 18th
    { "1e2147483647", infinity },
    { "0e99999999999", infinity }, // as JUCE reads 0e400
    { "1e-2147483648", 0.0 },
    { "-1e-2147483648", -0.0 },
    { "-2.5E-000099999999999%", -0.0 },
    { "0.000e-99999999999", 0.0 },
    { "1234567890123456789012345e-2147483647", 0.0 },
};

// Puts the same value text on a PARAM element for every id in the list, so one document drives all
// parameters at once. The text is inserted unescaped, so it must not contain a quote.
juce::String stateWithEveryValue (const juce::String& valueText)
{
    juce::String xml ("<Vornel>");

    for (const auto* id : { "density", "drive", "gate", "grit", "mass", "mix", "output", "pluck", "sub", "sustain", "tier", "tight", "tone", "voice" })
        xml << "<PARAM id=\"" << id << "\" value=\"" << valueText << "\"/>";

    return xml + "</Vornel>";
}

/** Where the parameter must stand after reading the number: limited to its range. */
float limited (const juce::RangedAudioParameter& parameter, double number)
{
    // Clamps to [start, end] as a float, then goes to 0..1 and back, so the expected value snaps
    // the way the parameter itself would. For example, infinity clamps to range.end and negative
    // infinity clamps to range.start.
    const auto& range = parameter.getNormalisableRange();
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (juce::jlimit (range.start, range.end, (float) number)));
}

void expectEveryParameterAt (VornelAudioProcessor& p, double number)
{
    for (auto* parameter : p.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        // The raw atomic value is compared exactly, so the restored value must match the limited
        // expectation bit for bit. The dynamic_cast to a reference throws if a parameter is not
        // ranged.
        EXPECT_EQ (p.apvts.getRawParameterValue (ranged.paramID)->load(), limited (ranged, number)) << ranged.paramID;
    }
}

} // namespace

TEST (NumberText, HugeExponentsReadAsInfinityOrZero)
{
    for (const auto& c : hugeExponents)
    {
        SCOPED_TRACE (c.text);
        const auto value = readNumber (c.text);
        EXPECT_EQ (value, c.value);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of the zero is checked on its own.
        EXPECT_EQ (std::signbit (value), std::signbit (c.value));
    }
}

TEST (NumberText, HugeExponentsTypedOrFromTheHostAreLimited)
{
    VornelAudioProcessor p;

    for (auto* parameter : p.getParameters())
    {
        auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter);

        // Choice and bool parameters are skipped; only float parameters read free number text.
        if (floatParameter == nullptr)
            continue;

        auto& ranged = static_cast<juce::RangedAudioParameter&> (*floatParameter);
        SCOPED_TRACE (ranged.paramID);

        // The knob's text box reads through the slider attachment.
        juce::Slider knob;
        juce::SliderParameterAttachment attachment (ranged, knob);

        for (const auto& c : hugeExponents)
        {
            SCOPED_TRACE (c.text);
            // getValueForText returns a normalised value, so it is converted back to real units
            // before it is compared with the limited value.
            EXPECT_EQ (ranged.convertFrom0to1 (ranged.getValueForText (c.text)), limited (ranged, c.value));
            EXPECT_EQ (knob.getValueFromText (c.text), (double) limited (ranged, c.value));
        }
    }
}

TEST (NumberText, HugeExponentsInAStateAreLimited)
{
    for (const auto& c : hugeExponents)
    {
        SCOPED_TRACE (c.text);
        const auto blob = stateBlobOfXml (stateWithEveryValue (c.text));
        // Stops this case if the XML could not be packed into a blob, before any processor
        // restores it.
        ASSERT_FALSE (blob.isEmpty());

        VornelAudioProcessor p;
        restore (p, blob);
        expectEveryParameterAt (p, c.value);

        // What is saved reads back the same, and saves the same again.
        const auto saved = saveState (p);
        VornelAudioProcessor reopened;
        restore (reopened, saved);
        expectEveryParameterAt (reopened, c.value);
        // The state saved after a reload must equal the first save byte for byte, so limiting
        // happens once and is then stable.
        EXPECT_EQ (saveState (reopened), saved);
    }
}

TEST (NumberText, HugeExponentsInAPresetFileAreLimited)
{
    const privatehome::PrivateHome home ("vornel-numbers");
    ASSERT_TRUE (home.folder.isDirectory());
    const auto folder = VornelAudioProcessor::getPresetsFolder();
    // Guards that every preset file written below lands inside the private home folder.
    ASSERT_TRUE (folder.isAChildOf (home.folder));

    for (const auto& c : hugeExponents)
    {
        SCOPED_TRACE (c.text);
        // The same file is overwritten for each text, so each load reads only the current case.
        ASSERT_TRUE (folder.getChildFile ("Huge.vornel").replaceWithText (stateWithEveryValue (c.text)));

        VornelAudioProcessor p;
        ASSERT_TRUE (p.loadUserPreset ("Huge"));
        expectEveryParameterAt (p, c.value);

        ASSERT_TRUE (p.saveUserPreset ("Again"));
        VornelAudioProcessor reloaded;
        ASSERT_TRUE (reloaded.loadUserPreset ("Again"));
        expectEveryParameterAt (reloaded, c.value);
    }
}

TEST (NumberText, ControlCharactersLeaveNames)
{
    juce::String name;

    for (juce::juce_wchar c = 1; c < 0xa0; ++c)
        name += juce::String::charToString (c);

    // Characters 1 to 0x9F go in, in order. Only the letters, digits and the punctuation shown
    // come out, in the same order; every other character is dropped.
    EXPECT_EQ (VornelAudioProcessor::cleanPresetName (name), "!$%&'()+-.0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_`abcdefghijklmnopqrstuvwxyz{}~");
}
