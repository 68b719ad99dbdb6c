/*
 * Sets SoundTouch's process-wide transposer interpolation to SHANNON.
 */
#include "engine/SoundTouchAlgorithm.h"

#include <soundtouch/RateTransposer.h>

void selectShannonInterpolation()
{
    soundtouch::TransposerBase::setAlgorithm (soundtouch::TransposerBase::SHANNON);
}
