// The picture of the travel area: a rectangle for the two ranges with the stage's position
// in it (and the last target sent), redrawn as the stage moves. It takes the keyboard focus;
// the arrow keys ask its parent for a step (WM_COMMAND with one of the step codes below),
// they do not move anything themselves.
#pragma once

#include "hostkit/win.h"

namespace stagesetup {

inline constexpr wchar_t kTravelViewClass[] = L"OndakTravelView";

// Notification codes of WM_COMMAND from the picture: an arrow key was pressed.
inline constexpr WORD kStepLeft = 0x100;   // -X
inline constexpr WORD kStepRight = 0x101;  // +X
inline constexpr WORD kStepDown = 0x102;   // -Y
inline constexpr WORD kStepUp = 0x103;     // +Y

void RegisterTravelView();

struct TravelState {
    bool rangeKnown[2] = {false, false};
    double lower[2] = {0, 0};
    double upper[2] = {0, 0};
    bool positionKnown = false;
    double position[2] = {0, 0};
    bool targetKnown = false;
    double target[2] = {0, 0};
};

// Hands the picture what it shows, and redraws it.
void SetTravelState(HWND view, const TravelState& state);

}  // namespace stagesetup
