/*
 * Checks the processor's fourteen host parameters against a table of expected ids, names, ranges,
 * defaults and display texts. It also checks the free text functions and number readers those
 * parameters use. The ParameterTest fixture builds a fresh processor per test and converts between
 * real values and the normalised 0..1 values the parameters store, so every expectation is written
 * in real units. Unusual number texts are checked twice. readNumber must match
 * String::getDoubleValue bit for bit on ordinary input, and each float parameter must keep or
 * clamp its value on NaN, infinite or huge-exponent input.
 */
#include "processor/Parameters.h"
#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// One parameter's expected identity, range and untouched display text, compared field by field
// against the processor's parameter at the same index.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isChoice;
    float start;
    float end;
    float defaultValue;
    // What getCurrentValueAsText gives before anything is set, so it also proves the default runs
    // through the right text function: tone's default 0.35 is 0.15 below the middle, doubled to
    // 30%, shown as Dark 30%.
    const char* freshText;
};

// Host order. Choices: start/end/default are indices.
const ExpectedParameter expectedParameters[] = {
    { "tier", "Mode", true, 0.0f, 2.0f, 2.0f, "Studio" },
    { "sub", "Sub", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "tight", "Tight", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "gate", "Gate", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "mass", "Mass", false, -3.0f, 8.0f, 2.0f, "+2.0 dB" },
    { "density", "Density", false, 0.0f, 1.5f, 1.0f, "100%" },
    { "sustain", "Sustain", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "pluck", "Pluck", false, 0.0f, 1.0f, 0.5f, "As played" },
    { "voice", "Voice", true, 0.0f, 2.0f, 0.0f, "P" },
    { "tone", "Tone", false, 0.0f, 1.0f, 0.35f, "Dark 30%" },
    { "drive", "Drive", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "grit", "Grit", false, 0.0f, 1.0f, 0.0f, "0%" },
    { "mix", "Mix", false, 0.0f, 1.0f, 1.0f, "100%" },
    { "output", "Output", false, -24.0f, 12.0f, 0.0f, "0.0 dB" },
};

// Each test gets its own processor, so values set in one test never leak into the next.
class ParameterTest : public ::testing::Test
{
protected:
    VornelAudioProcessor processor;

    // An unknown id is reported with the id through EXPECT_NE, which lets the test go on to its
    // other checks.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // getText takes a normalised value, so the real value goes through the parameter's own range
    // first. For example, mass at 8 on its -3..8 range becomes 1.0 before it is shown as +8.0 dB.
    juce::String textAt (const char* id, float realValue)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (realValue), 1024);
    }

    // The reverse of textAt: the text becomes a normalised value, which is turned back into real
    // units, so any clamping by the parameter shows up as one end of the real range.
    float realValueAfterTyping (const char* id, const juce::String& text)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};
} // namespace

// Walks the parameters by index, so a reordering fails as surely as a changed field. The ASSERT on
// the count keeps each index into expectedParameters within bounds.
TEST_F (ParameterTest, HostSeesFourteenParametersInOrderWithIdsNamesRangesAndDefaults)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), e.id);
        EXPECT_EQ (ranged->getName (100), e.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, e.start);
        EXPECT_EQ (range.end, e.end);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is read back through the normalised round trip. For a choice this yields its
        // index, e.g. tier 2 for Studio.
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), e.freshText);

        if (e.isChoice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices.size(), 3);
            EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (choice)->getNumSteps(), 3);
            // A choice's raw value is its index, not its normalised position.
            EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (e.id)->load(), e.defaultValue);
        }
        else
        {
            auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (floatParam, nullptr);
            // An interval of 0 means a continuous range, with no snapping of typed or automated
            // values.
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_EQ (floatParam->get(), e.defaultValue);
        }
    }
}

// Three choices sit at normalised 0, 0.5 and 1, so choice i reads back as i / 2 from its own name.
TEST_F (ParameterTest, ChoicesShowTheirNamesAndReadBackByName)
{
    const char* modes[] = { "Monitor", "Play", "Studio" };
    const char* voices[] = { "P", "J", "Modern" };

    for (int index = 0; index < 3; ++index)
    {
        EXPECT_EQ (textAt ("tier", (float) index), modes[index]);
        EXPECT_EQ (textAt ("voice", (float) index), voices[index]);
        EXPECT_FLOAT_EQ (parameter ("tier").getValueForText (modes[index]), (float) index / 2.0f);
        EXPECT_FLOAT_EQ (parameter ("voice").getValueForText (voices[index]), (float) index / 2.0f);
    }
}

// Calls the text functions directly, so their rounding and dead-band rules are checked apart from
// any parameter.
TEST (ValueTexts, TextsOfValues)
{
    struct Case
    {
        juce::String (*function) (float, int);
        float value;
        const char* text;
    };

    // Pluck and tone show a word inside the dead band from 0.48 to 0.52. Outside it they show the
    // distance from 0.5, doubled, as a percentage: 0.8 gives (0.8 - 0.5) * 2 = Bright 60%, and
    // 0.521 gives 0.042, which shows as 4%.
    const Case cases[] = {
        // Single-precision products round half to even.
        { percentText, 0.125f, "12%" },
        { percentText, 0.375f, "38%" },
        { percentText, 0.625f, "62%" },
        { percentText, 0.875f, "88%" },
        { percentText, 1.5f, "150%" },
        { percentText, 0.0f, "0%" },
        { percentText, 0.35f, "35%" },
        { decibelText, -3.0f, "-3.0 dB" },
        { decibelText, 8.0f, "+8.0 dB" },
        { decibelText, -24.0f, "-24.0 dB" },
        { decibelText, 12.0f, "+12.0 dB" },
        // The sign follows the value even when the shown number rounds to zero.
        { decibelText, 0.01f, "+0.0 dB" },
        { decibelText, -0.01f, "-0.0 dB" },
        { decibelText, 0.0f, "0.0 dB" },
        { decibelText, 2.25f, "+2.2 dB" },
        { pluckText, 0.0f, "Finger 100%" },
        { pluckText, 1.0f, "Pick 100%" },
        { pluckText, 0.5f, "As played" },
        { pluckText, 0.48f, "As played" },
        { pluckText, 0.52f, "As played" },
        { pluckText, 0.521f, "Pick 4%" },
        { pluckText, 0.4799f, "Finger 4%" },
        { pluckText, 0.25f, "Finger 50%" },
        { toneText, 0.0f, "Dark 100%" },
        { toneText, 1.0f, "Bright 100%" },
        { toneText, 0.48f, "Flat" },
        { toneText, 0.52f, "Flat" },
        { toneText, 0.521f, "Bright 4%" },
        { toneText, 0.4799f, "Dark 4%" },
        { toneText, 0.8f, "Bright 60%" },
        { toneText, 0.35f, "Dark 30%" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.function (c.value, 0), c.text) << "value " << c.value;
        // A limit of 2 would cut every text here, so equal results prove that no truncation
        // happens.
        EXPECT_EQ (c.function (c.value, 2), c.function (c.value, 1024)) << "the length is ignored";
    }
}

// Spot checks at the range ends that each parameter is wired to the right text function.
TEST_F (ParameterTest, ParametersShowTheirTextFunctions)
{
    EXPECT_EQ (textAt ("sub", 0.125f), "12%");
    EXPECT_EQ (textAt ("grit", 0.875f), "88%");
    EXPECT_EQ (textAt ("density", 1.5f), "150%");
    EXPECT_EQ (textAt ("mass", -3.0f), "-3.0 dB");
    EXPECT_EQ (textAt ("mass", 8.0f), "+8.0 dB");
    EXPECT_EQ (textAt ("output", -24.0f), "-24.0 dB");
    EXPECT_EQ (textAt ("output", 12.0f), "+12.0 dB");
    EXPECT_EQ (textAt ("pluck", 0.0f), "Finger 100%");
    EXPECT_EQ (textAt ("pluck", 1.0f), "Pick 100%");
    EXPECT_EQ (textAt ("tone", 0.0f), "Dark 100%");
    EXPECT_EQ (textAt ("tone", 1.0f), "Bright 100%");
}

// Typed text is read by its leading number, with no unit handling, and then clamped. So 50 and 50%
// both exceed sub's top of 1 and become 1, -30 dB becomes mass's -3, and text that starts with a
// word reads as 0, which gives pluck 0 for Pick 20%.
TEST_F (ParameterTest, TypedTextIsReadAsTheLeadingNumberAndLimitedToTheRange)
{
    EXPECT_FLOAT_EQ (realValueAfterTyping ("sub", "0.5"), 0.5f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("sub", "50"), 1.0f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("sub", "50%"), 1.0f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("mass", "-3"), -3.0f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("mass", "-30 dB"), -3.0f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("output", "+6.5 dB"), 6.5f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("pluck", "Pick 20%"), 0.0f);
    EXPECT_FLOAT_EQ (realValueAfterTyping ("tone", "Bright 60%"), 0.0f);

    // Applying the typed value and reading it back shows that 0.5 is taken as a fraction,
    // displayed as 50%.
    auto& sub = parameter ("sub");
    sub.setValueNotifyingHost (sub.getValueForText ("0.5"));
    EXPECT_EQ (sub.getCurrentValueAsText(), "50%");
}

namespace
{
// Where a text from unusualNumberTexts should land in normalised terms.
enum class Reads
{
    unchanged,
    top,
    bottom,
    // A vanishing number reads as real 0, which is not a range end for every parameter: for mass
    // on -3..8 it sits at (0 + 3) / 11, about 0.27.
    zero
};

struct NumberTextCase
{
    const char* text;
    Reads reads;
};

// Texts whose number is no number, infinite, or carries an exponent beyond an int.
const NumberTextCase unusualNumberTexts[] = {
    { "nan", Reads::unchanged },
    { "NaN", Reads::unchanged },
    { "-nan", Reads::unchanged },
    { " nan dB", Reads::unchanged },
    { "+NaN%", Reads::unchanged },
    { "inf", Reads::top },
    { "+INF dB", Reads::top },
    { "-inf", Reads::bottom },
    { "1e2147483648", Reads::top },
    { "1E+2147483648%", Reads::top },
    { " 00.5e0000002147483648", Reads::top },
    { "1e99999999999999999999", Reads::top },
    { "123456789012345678901e2147483647", Reads::top }, // plus the digits past the 18th
    { "-1e2147483648", Reads::bottom },
    { "-7.25e4294967296 dB", Reads::bottom },
    { "1e-2147483648", Reads::zero },
    { "-1e-99999999999999999999", Reads::zero },
    { ".5e-4294967296", Reads::zero },
};
} // namespace

TEST (NumberText, EveryOtherTextReadsExactlyAsJuceReadsIt)
{
    const wchar_t* const texts[] = {
        // What is typed and what the value texts read back as.
        L"0.5",
        L"50%",
        L"+6.5 dB",
        L"Pick 20%",
        L"\t\n -3",
        L"\u00a02.5",
        L"\u20037",
        // No number, or half of one.
        L"",
        L".",
        L"-",
        L"e5",
        L".e5",
        L"1e",
        L"1e-",
        L"0x1p3",
        L"\u0661\u0662",
        // Exponents that JUCE's reader takes, large, small and with padding.
        L"1e39",
        L"1e308",
        L"1e309",
        L"-1e-320",
        L"1e-400",
        L"0e400",
        L"1e99999",
        L"1.5e0000000000000000002",
        // More digits than a double holds, before and after the point.
        L"12345678901234567890123",
        L"00000000000000000000000000001e-2",
        L"0.1234567890123456789012",
        L"3.4028236e38",
        // Words JUCE reads.
        L"-INF",
        L"infinity",
        L"nan",
        L"-nanx",
    };

    for (const auto* text : texts)
    {
        const juce::String s (text);
        SCOPED_TRACE (s);
        const auto ours = readNumber (s);
        const auto juces = s.getDoubleValue();

        // NaN never equals itself, and its bits may differ, so it is only checked to be NaN.
        if (std::isnan (juces))
            EXPECT_TRUE (std::isnan (ours));
        else
            EXPECT_EQ (std::memcmp (&ours, &juces, sizeof (double)), 0) << ours << " " << juces;

        EXPECT_FALSE (readHugeExponent (s).has_value());
    }
}

// Every float parameter is set to normalised 0.3. Each unusual text must then give 0.3 back for
// NaN, 1 for infinite or huge positive numbers, 0 for negative ones, and real zero for vanishing
// ones.
TEST_F (ParameterTest, NaNKeepsTheValueAndInfiniteOrHugeNumbersAreLimited)
{
    for (auto* p : processor.getParameters())
    {
        // Choice parameters are skipped, since only float parameters read numbers here.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p);

        if (param == nullptr)
            continue;

        SCOPED_TRACE (param->paramID);
        auto& ranged = static_cast<juce::RangedAudioParameter&> (*param);
        // A middle value, so that keeping it can be told apart from a clamp to either end.
        ranged.setValueNotifyingHost (0.3f);
        const auto before = ranged.getValue();

        for (const auto& c : unusualNumberTexts)
        {
            SCOPED_TRACE (c.text);
            const auto normalised = ranged.getValueForText (c.text);
            const auto expected = c.reads == Reads::unchanged ? before
                                  : c.reads == Reads::top     ? 1.0f
                                  : c.reads == Reads::bottom  ? 0.0f
                                                              : ranged.convertTo0to1 (0.0f);
            EXPECT_EQ (normalised, expected);

            // As a host applies it: the value stays a number inside the range.
            ranged.setValueNotifyingHost (normalised);
            EXPECT_EQ (ranged.getValue(), expected);
            // Reset before the next text, so that each case starts from the same 0.3.
            ranged.setValueNotifyingHost (before);
        }
    }
}
