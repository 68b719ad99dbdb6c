#pragma once

/*  SoundTouch exports the process-wide choice of its rate-transposer interpolation, but Debian
    installs no header for it. This declares just that entry point, matching the library's ABI
    (the enum values are those of SoundTouch 2.3.2: LINEAR 0, CUBIC 1, SHANNON 2).

    The choice is read when a SoundTouch object is constructed, not when it is configured, so it
    must be made before an instance is built for that instance to use it.
*/
namespace soundtouch
{
class TransposerBase
{
public:
    enum ALGORITHM
    {
        LINEAR = 0,
        CUBIC,
        SHANNON
    };

    static void setAlgorithm (ALGORITHM a);
};
} // namespace soundtouch

/** Selects SHANNON interpolation for every SoundTouch instance constructed from now on. */
void selectShannonInterpolation();

/** An empty member placed before a class's SoundTouch members, so that they are constructed with
    SHANNON interpolation whatever the process-wide setting was before. */
struct ShannonInterpolationSelector final
{
    ShannonInterpolationSelector() { selectShannonInterpolation(); }
};
