#include "editor/AttackIntegrityMeter.h"

#include "processor/VornelAudioProcessor.h"

AttackIntegrityMeter::AttackIntegrityMeter (VornelAudioProcessor& p)
    : processor (&p)
{
    startTimerHz (24);
}

AttackIntegrityMeter::~AttackIntegrityMeter() = default;

void AttackIntegrityMeter::timerCallback()
{
}

void AttackIntegrityMeter::paint (juce::Graphics&)
{
}
