// The layout of a pane, as a flow: each row of a pane's table says where it goes in its box
// (the pane, a group box or a column) relative to the rows before it (on a new line, or next
// on the line) and its size in dialog units, "the rest of the line" or "the rest of the box",
// or its text's size. FlowLayout turns the rows, the pane's size, the font's base units and
// the texts' measured sizes into rectangles, so no row's place is worked out from its
// neighbours by hand. Pure: no Windows type (layout.h measures and places the controls).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace stagesetup {

// A width of kFill takes the rest of the line (shared with the line's other kFill rows); a
// height of kFill the rest of the box (shared with the box's other lines that have one).
inline constexpr short kFill = -1;
// A width or height of kAuto is that of the control's text (or of what its box holds).
inline constexpr short kAuto = 0;

// Where a row goes: in the box with id `in` (a group box or a column; 0: the pane), at the
// start of a new line or next on the current one, `w` x `h` dialog units (each at least its
// text's size where the control shows one). Rows of a box flow in table order, wherever the
// box's other rows are in the table.
struct Place {
    bool newLine = true;
    short w = kAuto;
    short h = kAuto;
    int in = 0;
};
constexpr Place NewLine(short w, short h, int in = 0) {
    return {true, w, h, in};
}
constexpr Place Next(short w, short h, int in = 0) {
    return {false, w, h, in};
}

enum class FlowBox {
    kNone,    // a control
    kGroup,   // a group box: it holds rows inside its frame, below its caption
    kColumn,  // a column: it holds rows and shows nothing
};

// How a row's text sizes it.
enum class FlowFit {
    kPlace,  // not at all: the place's size (edits, lists, pictures, columns)
    kText,   // at least the text as it stands (labels, buttons, check boxes, one-line values)
    kWrap,   // the place's width, at least the height of the text wrapped to it
};

struct FlowItem {
    int id = 0;
    Place place;
    FlowBox box = FlowBox::kNone;
    FlowFit fit = FlowFit::kPlace;
    int textWidth = 0;  // pixels, the least size of a kText row (of a group box: its width)
    int textHeight = 0;
};

struct FlowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The dialog base units of the font (pixels): its average character width and its height.
struct BaseUnits {
    int x = 6;
    int y = 13;
};

// The height in pixels of items[index]'s text wrapped to `width` pixels (its kWrap rows).
using WrapHeight = std::function<int(std::size_t index, int width)>;

// The rectangles of `items` (pixels, in the pane), in their order, in a pane of `width` x
// `height` pixels. A row whose box is no box of the table goes in the pane.
std::vector<FlowRect> FlowLayout(const std::vector<FlowItem>& items, int width, int height,
                                 BaseUnits units, const WrapHeight& wrap);

// The height of a pane that holds `rects` (FlowLayout's) with its margin below them: more
// than the pane's when what its rows need does not fit.
int FlowHeight(const std::vector<FlowRect>& rects, BaseUnits units);

}  // namespace stagesetup
