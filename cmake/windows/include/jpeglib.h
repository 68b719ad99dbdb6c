/* JUCE includes libjpeg inside a namespace after <windows.h> has declared its own boolean, so
   libjpeg's headers would skip theirs; give the namespace the one the library was built with. */
typedef unsigned char boolean;
#define HAVE_BOOLEAN
#include_next <jpeglib.h>
