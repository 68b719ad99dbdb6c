#pragma once

/*  SoundTouch reads its rate-transposer interpolation from a process-wide setting when a SoundTouch
    object is constructed, not when it is configured, so the choice must be made before an instance
    is built for that instance to use it. The engine links its own copy of SoundTouch with hidden
    symbols, so the setting is shared with no code outside the program or plug-in it is built into.
*/

/** Selects SHANNON interpolation for every SoundTouch instance constructed from now on. */
void selectShannonInterpolation();

/** An empty member placed before a class's SoundTouch members, so that they are constructed with
    SHANNON interpolation whatever the process-wide setting was before. */
struct ShannonInterpolationSelector final
{
    ShannonInterpolationSelector() { selectShannonInterpolation(); }
};
