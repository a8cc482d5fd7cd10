// <windows.h> as the Windows-side programs include it: without the rarely used parts
// (among them mmsystem.h, whose OpenDriver and CloseDriver are other functions than the
// driver's exports of the same names) and without the min and max macros, which would
// break std::min and std::max. Headers that need windows.h's types come after this one.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
