#include "engine/SoundTouchAlgorithm.h"

void selectShannonInterpolation()
{
    soundtouch::TransposerBase::setAlgorithm (soundtouch::TransposerBase::SHANNON);
}
