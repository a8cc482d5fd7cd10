#include "stagesetup/flow_layout.h"

#include <algorithm>

namespace stagesetup {
namespace {

// Dialog units: the pane's margin, the room between rows on a line and between lines, and
// a group box's frame around what it holds (its caption above).
constexpr int kMargin = 6;
constexpr int kGapX = 4;
constexpr int kGapY = 4;
constexpr int kGroupTop = 12;
constexpr int kGroupSide = 6;
constexpr int kGroupBottom = 6;

class Flow {
  public:
    Flow(const std::vector<FlowItem>& items, BaseUnits units, const WrapHeight& wrap)
        : items_(items),
          units_(units),
          wrap_(wrap),
          rects_(items.size()),
          natural_(items.size(), -1),
          lines_(items.size() + 1) {
        // Each box's rows, in table order, cut into lines; box b's lines at lines_[b + 1].
        for (std::size_t i = 0; i < items.size(); ++i) {
            int box = BoxOf(items[i].place.in);
            if (box == static_cast<int>(i)) box = -1;  // not in itself
            std::vector<Line>& lines = lines_[box + 1];
            if (lines.empty() || items[i].place.newLine) lines.emplace_back();
            lines.back().push_back(i);
        }
    }

    std::vector<FlowRect> Run(int width, int height) {
        const int margin = X(kMargin);
        Widths(-1, margin, width - 2 * margin);
        Heights(-1, Y(kMargin), height - 2 * Y(kMargin));
        return rects_;
    }

  private:
    using Line = std::vector<std::size_t>;

    int X(int du) const { return (du * units_.x + 2) / 4; }
    int Y(int du) const { return (du * units_.y + 4) / 8; }

    // The index of the box with id `in`, or -1 (the pane).
    int BoxOf(int in) const {
        if (in == 0) return -1;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].id == in && items_[i].box != FlowBox::kNone) return static_cast<int>(i);
        }
        return -1;
    }

    bool Group(std::size_t i) const { return items_[i].box == FlowBox::kGroup; }
    int SideInset(std::size_t i) const { return Group(i) ? X(kGroupSide) : 0; }
    int TopInset(std::size_t i) const { return Group(i) ? Y(kGroupTop) : 0; }
    int BottomInset(std::size_t i) const { return Group(i) ? Y(kGroupBottom) : 0; }

    // The least width of a row: its place's (unless kFill), at least its text's.
    int LeastWidth(std::size_t i) const {
        const FlowItem& item = items_[i];
        const int placed = item.place.w > 0 ? X(item.place.w) : 0;
        const bool text = item.fit == FlowFit::kText || item.box == FlowBox::kGroup;
        return text ? std::max(placed, item.textWidth) : placed;
    }

    // Sets the x and width of box `box`'s rows (and theirs, for the boxes among them) in a
    // content area from `left`, `width` pixels wide.
    void Widths(int box, int left, int width) {
        for (const Line& line : lines_[box + 1]) {
            int fixed = 0;
            int fills = 0;
            for (std::size_t i : line) {
                if (items_[i].place.w == kFill) {
                    ++fills;
                } else {
                    fixed += LeastWidth(i);
                }
            }
            fixed += X(kGapX) * static_cast<int>(line.size() - 1);
            const int rest = std::max(0, width - fixed);
            int x = left;
            int filled = 0;
            for (std::size_t i : line) {
                int w = LeastWidth(i);
                if (items_[i].place.w == kFill) {
                    // The last kFill row of the line takes what the division leaves.
                    ++filled;
                    const int share =
                        filled == fills ? rest - rest / fills * (fills - 1) : rest / fills;
                    w = std::max(w, share);
                }
                rects_[i].x = x;
                rects_[i].w = w;
                if (items_[i].box != FlowBox::kNone) {
                    Widths(static_cast<int>(i), x + SideInset(i), w - 2 * SideInset(i));
                }
                x += w + X(kGapX);
            }
        }
    }

    // The height a row needs at its width (a box: what it holds, with its frame).
    int Natural(std::size_t i) {
        if (natural_[i] >= 0) return natural_[i];
        const FlowItem& item = items_[i];
        int h = item.place.h > 0 ? Y(item.place.h) : 0;
        if (item.box != FlowBox::kNone) {
            h = std::max(h, Content(static_cast<int>(i)) + TopInset(i) + BottomInset(i));
        } else if (item.fit == FlowFit::kText) {
            h = std::max(h, item.textHeight);
        } else if (item.fit == FlowFit::kWrap && wrap_) {
            h = std::max(h, wrap_(i, rects_[i].w));
        }
        natural_[i] = h;
        return h;
    }

    int LineHeight(const Line& line) {
        int h = 0;
        for (std::size_t i : line) h = std::max(h, Natural(i));
        return h;
    }

    // The height of what box `box` holds, its lines one below the other.
    int Content(int box) {
        const std::vector<Line>& lines = lines_[box + 1];
        int h = 0;
        for (const Line& line : lines) h += LineHeight(line);
        return h + Y(kGapY) * std::max(0, static_cast<int>(lines.size()) - 1);
    }

    static bool Fills(const std::vector<FlowItem>& items, const Line& line) {
        for (std::size_t i : line) {
            if (items[i].place.h == kFill) return true;
        }
        return false;
    }

    // Sets the y and height of box `box`'s rows in a content area from `top`, `height`
    // pixels high: the room its lines do not need goes to the lines with a kFill row.
    void Heights(int box, int top, int height) {
        const std::vector<Line>& lines = lines_[box + 1];
        int fills = 0;
        for (const Line& line : lines) fills += Fills(items_, line) ? 1 : 0;
        const int rest = std::max(0, height - Content(box));
        int y = top;
        int filled = 0;
        for (const Line& line : lines) {
            const int natural = LineHeight(line);
            int lineHeight = natural;
            if (Fills(items_, line)) {
                ++filled;
                lineHeight += filled == fills ? rest - rest / fills * (fills - 1) : rest / fills;
            }
            for (std::size_t i : line) {
                // A kFill row takes the line's height; a row lower than what the line needs
                // sits in the middle of that.
                const bool fill = items_[i].place.h == kFill;
                const int h = fill ? lineHeight : Natural(i);
                rects_[i].y = fill ? y : y + (natural - h) / 2;
                rects_[i].h = h;
                if (items_[i].box != FlowBox::kNone) {
                    Heights(static_cast<int>(i), rects_[i].y + TopInset(i),
                            h - TopInset(i) - BottomInset(i));
                }
            }
            y += lineHeight + Y(kGapY);
        }
    }

    const std::vector<FlowItem>& items_;
    BaseUnits units_;
    const WrapHeight& wrap_;
    std::vector<FlowRect> rects_;
    std::vector<int> natural_;
    std::vector<std::vector<Line>> lines_;
};

}  // namespace

std::vector<FlowRect> FlowLayout(const std::vector<FlowItem>& items, int width, int height,
                                 BaseUnits units, const WrapHeight& wrap) {
    return Flow(items, units, wrap).Run(width, height);
}

int FlowHeight(const std::vector<FlowRect>& rects, BaseUnits units) {
    int bottom = 0;
    for (const FlowRect& r : rects) bottom = std::max(bottom, r.y + r.h);
    return bottom + (kMargin * units.y + 4) / 8;
}

}  // namespace stagesetup
