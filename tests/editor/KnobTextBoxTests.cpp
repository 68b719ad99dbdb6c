#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WidgetTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using Access = EditorTestAccess;

juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

/** Types into a text box as a user does: opens its editor, replaces the text, presses return. */
void type (juce::Label& box, const juce::String& text)
{
    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    box.hideEditor (false);
}

/** Delivers what the knobs and parameters posted. Should they keep posting to each other, the
    delivery would never return: the watchdog then ends the run as a failure instead of a hang. */
void deliverPostedMessages()
{
    juce::WaitableEvent delivered;
    std::thread watchdog ([&delivered]
                          {
                              if (! delivered.wait (60000))
                              {
                                  std::fputs ("The knobs and their parameters never settled\n", stderr);
                                  std::_Exit (1);
                              } });

    widgettest::pumpMessages();
    delivered.signal();
    watchdog.join();
}

enum class Reads
{
    unchanged,
    top,
    bottom,
    number
};
} // namespace

using KnobTextBox = EditorFixture;

TEST_F (KnobTextBox, NaNKeepsTheValueAndInfiniteOrHugeNumbersAreLimited)
{
    const struct
    {
        const char* text;
        Reads reads;
        float number = 0.0f; // in real units, for Reads::number
    } cases[] = {
        { "nan", Reads::unchanged },
        { "NaN", Reads::unchanged },
        { "-nan dB", Reads::unchanged },
        { "inf", Reads::top },
        { "-inf", Reads::bottom },
        { "1e2147483648", Reads::top },
        { "123456789012345678901e2147483647%", Reads::top },
        { "-1e2147483648", Reads::bottom },
        { "1e-2147483648", Reads::number, 0.0f },
        { "0.6", Reads::number, 0.6f }, // an ordinary number: the text box is read at all
    };

    auto& e = openEditor();

    for (const auto& k : Access::knobs (e))
    {
        SCOPED_TRACE (k.parameterId);
        auto& parameter = *processor->apvts.getParameter (k.parameterId);
        auto* box = textBoxOf (*k.slider);
        ASSERT_NE (box, nullptr);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            parameter.setValueNotifyingHost (0.3f);
            const auto before = paramValue (k.parameterId);
            const auto& range = parameter.getNormalisableRange();
            const auto expected = c.reads == Reads::unchanged ? before
                                  : c.reads == Reads::top     ? range.end
                                  : c.reads == Reads::bottom  ? range.start
                                                              : parameter.convertFrom0to1 (parameter.convertTo0to1 (c.number));

            type (*box, c.text);

            // Checked before anything posted is delivered, which a NaN would keep busy for ever.
            ASSERT_EQ (paramValue (k.parameterId), expected);
            ASSERT_EQ (k.slider->getValue(), (double) expected);

            deliverPostedMessages();
            EXPECT_EQ (paramValue (k.parameterId), expected);
            EXPECT_EQ (k.slider->getValue(), (double) expected);
            EXPECT_EQ (box->getText(), parameter.getCurrentValueAsText());
        }
    }
}
