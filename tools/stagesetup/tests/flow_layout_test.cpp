// The panes' flow layout: lines, rows that take the rest, texts that size their rows, and
// columns of group boxes whose rows are spread over the table, at three font sizes.
#include "stagesetup/flow_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace stagesetup {
namespace {

// The base units of the message font at 96, 144 and 192 dpi.
const BaseUnits kScales[] = {{6, 13}, {9, 20}, {12, 26}};

FlowItem Row(int id, Place place, FlowFit fit = FlowFit::kPlace, int textWidth = 0,
             int textHeight = 0) {
    FlowItem item;
    item.id = id;
    item.place = place;
    item.fit = fit;
    item.textWidth = textWidth;
    item.textHeight = textHeight;
    return item;
}

FlowItem Box(int id, FlowBox box, Place place, int captionWidth = 0) {
    FlowItem item = Row(id, place, FlowFit::kPlace, captionWidth);
    item.box = box;
    return item;
}

// Dialog units in pixels, rounded as Windows does.
int Ux(const BaseUnits& u, int du) {
    return (du * u.x + 2) / 4;
}
int Uy(const BaseUnits& u, int du) {
    return (du * u.y + 4) / 8;
}

// A text of `chars` characters 5 pixels wide, in lines 10 pixels high.
WrapHeight Words(int chars) {
    return [chars](std::size_t, int width) {
        const int perLine = std::max(1, width / 5);
        return 10 * ((chars + perLine - 1) / perLine);
    };
}

int Middle(const FlowRect& r) {
    return r.y + r.h / 2;
}

bool Inside(const FlowRect& in, const FlowRect& r) {
    return r.x >= in.x && r.y >= in.y && r.x + r.w <= in.x + in.w && r.y + r.h <= in.y + in.h;
}

bool Overlap(const FlowRect& a, const FlowRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every row inside its box (the pane for the pane's rows), and no two rows overlap unless
// one holds the other.
void ExpectTidy(const std::vector<FlowItem>& items, const std::vector<FlowRect>& rects,
                const FlowRect& pane) {
    ASSERT_EQ(rects.size(), items.size());
    auto box = [&](std::size_t i) -> int {
        for (std::size_t b = 0; b < items.size(); ++b) {
            if (items[i].place.in != 0 && items[b].id == items[i].place.in) {
                return static_cast<int>(b);
            }
        }
        return -1;
    };
    auto holds = [&](std::size_t outer, std::size_t inner) {
        for (int b = box(inner); b >= 0; b = box(static_cast<std::size_t>(b))) {
            if (static_cast<std::size_t>(b) == outer) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int b = box(i);
        EXPECT_TRUE(Inside(b < 0 ? pane : rects[static_cast<std::size_t>(b)], rects[i]))
            << "row " << items[i].id << " leaves its box";
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (holds(i, j) || holds(j, i)) continue;
            EXPECT_FALSE(Overlap(rects[i], rects[j]))
                << "rows " << items[i].id << " and " << items[j].id << " overlap";
        }
    }
}

TEST(FlowLayout, LinesTakeTheRestAndTextsSizeTheirRows) {
    for (const BaseUnits& u : kScales) {
        SCOPED_TRACE(u.x);
        const int width = 100 * u.x;    // 400 dialog units
        const int height = 40 * u.y;    // 320
        const int textWide = 20 * u.x;  // a label's text wider than its 12 units
        const std::vector<FlowItem> items = {
            Row(1, NewLine(12, 9), FlowFit::kText, textWide, u.y),
            Row(2, Next(kFill, 12)),
            Row(3, Next(50, 14), FlowFit::kText, 10, u.y),
            Row(4, NewLine(kFill, kAuto), FlowFit::kWrap),
            Row(5, NewLine(kFill, kFill)),
            Row(6, NewLine(60, 14), FlowFit::kText, 10, u.y),
            Row(7, Next(kFill, 9), FlowFit::kWrap),
        };
        const auto r = FlowLayout(items, width, height, u, Words(300));
        ExpectTidy(items, r, {0, 0, width, height});
        const int margin = Ux(u, 6);
        const int gap = Ux(u, 4);
        // The label as wide as its text; the button as placed (its text is narrower); the
        // edit takes the rest of the line between them.
        EXPECT_EQ(r[0].x, margin);
        EXPECT_EQ(r[0].w, textWide);
        EXPECT_EQ(r[1].x, r[0].x + r[0].w + gap);
        EXPECT_EQ(r[2].w, Ux(u, 50));
        EXPECT_EQ(r[2].x + r[2].w, width - margin);
        EXPECT_EQ(r[1].x + r[1].w + gap, r[2].x);
        // The line as high as its highest row, the lower ones in its middle.
        EXPECT_NEAR(Middle(r[0]), Middle(r[2]), 1);
        EXPECT_NEAR(Middle(r[1]), Middle(r[2]), 1);
        // The wrapped text as high as its words need at its width.
        EXPECT_EQ(r[3].w, width - 2 * margin);
        EXPECT_EQ(r[3].h, Words(300)(3, r[3].w));
        // The list takes the height the others leave: the last line sits on the margin.
        EXPECT_GT(r[4].h, 10 * u.y);
        EXPECT_EQ(r[6].h, std::max(Uy(u, 9), Words(300)(6, r[6].w)));
        EXPECT_EQ(std::max(r[5].y + r[5].h, r[6].y + r[6].h), height - Uy(u, 6));
        EXPECT_NEAR(Middle(r[5]), Middle(r[6]), 1);
    }
}

TEST(FlowLayout, ANarrowerPaneGivesTextsMoreLinesAndMovesTheRowsBelow) {
    const BaseUnits u = kScales[0];
    const std::vector<FlowItem> items = {
        Row(1, NewLine(kFill, 9), FlowFit::kWrap),
        Row(2, NewLine(60, 14), FlowFit::kText, 40, 13),
        Row(3, Next(kFill, kFill)),
    };
    const auto wide = FlowLayout(items, 600, 400, u, Words(200));
    const auto narrow = FlowLayout(items, 300, 400, u, Words(200));
    ExpectTidy(items, narrow, {0, 0, 300, 400});
    EXPECT_GT(narrow[0].h, wide[0].h);
    EXPECT_EQ(narrow[1].y - narrow[0].y, wide[1].y - wide[0].y + narrow[0].h - wide[0].h);
    // A text shorter than its place keeps the place's height; the list below still fills.
    const auto none = FlowLayout(items, 600, 400, u, Words(0));
    EXPECT_EQ(none[0].h, Uy(u, 9));
    EXPECT_EQ(none[2].y + none[2].h, 400 - Uy(u, 6));
    // What the rows need: the pane's height while they fit; more once a text outgrows it
    // (the window grows by the difference).
    EXPECT_EQ(FlowHeight(wide, u), 400);
    const auto squeezed = FlowLayout(items, 100, 400, u, Words(2000));
    EXPECT_GT(FlowHeight(squeezed, u), 400);
    EXPECT_EQ(FlowHeight(squeezed, u), squeezed[1].y + squeezed[1].h + Uy(u, 6));
}

TEST(FlowLayout, ColumnsOfGroupBoxesHoldRowsSpreadOverTheTable) {
    // The Connect / Stage pane's shape, its rows in tab order: the left column's group,
    // then the right one's, then the left column's picture below its group, then the right
    // column's second group; the log below both columns.
    constexpr int kLeft = 1, kRight = 2, kPositions = 10, kMove = 20, kWhat = 30;
    for (const BaseUnits& u : kScales) {
        SCOPED_TRACE(u.x);
        const int width = 100 * u.x;
        const int height = 38 * u.y;
        const std::vector<FlowItem> items = {
            Row(100, NewLine(60, 14), FlowFit::kText, 10, u.y),
            Row(101, Next(kFill, 9), FlowFit::kWrap),
            Box(kLeft, FlowBox::kColumn, NewLine(180, kFill)),
            Box(kRight, FlowBox::kColumn, Next(kFill, kFill)),
            Box(kPositions, FlowBox::kGroup, NewLine(kFill, kAuto, kLeft)),
            Row(11, NewLine(12, 9, kPositions), FlowFit::kText, 2 * u.x, u.y),
            Row(12, Next(kFill, 9, kPositions), FlowFit::kWrap),
            Row(13, NewLine(12, 9, kPositions), FlowFit::kText, 2 * u.x, u.y),
            Row(14, Next(kFill, 9, kPositions), FlowFit::kWrap),
            Box(kMove, FlowBox::kGroup, NewLine(kFill, kAuto, kRight)),
            Row(21, NewLine(50, 14, kMove), FlowFit::kText, 10, u.y),
            Row(22, Next(kFill, 18, kMove), FlowFit::kWrap),
            Row(40, NewLine(kFill, kFill, kLeft)),
            Box(kWhat, FlowBox::kGroup, NewLine(kFill, kFill, kRight)),
            Row(31, NewLine(kFill, kAuto, kWhat), FlowFit::kWrap),
            Row(32, NewLine(kFill, kFill, kWhat), FlowFit::kWrap),
            Row(33, NewLine(90, 14, kWhat), FlowFit::kText, 10, u.y),
            Row(50, NewLine(kFill, 30)),
        };
        auto at = [&](int id) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].id == id) return i;
            }
            return items.size();
        };
        const auto r = FlowLayout(items, width, height, u, Words(60));
        ExpectTidy(items, r, {0, 0, width, height});
        const FlowRect left = r[at(kLeft)], right = r[at(kRight)];
        EXPECT_EQ(left.w, Ux(u, 180));
        EXPECT_EQ(left.y, right.y);
        EXPECT_EQ(left.h, right.h);
        EXPECT_EQ(right.x + right.w, width - Ux(u, 6));
        // Each column: its first group at its top, as high as what it holds; the rest of
        // the column below it for the picture, or the second group.
        EXPECT_EQ(r[at(kPositions)].y, left.y);
        EXPECT_EQ(r[at(kMove)].y, right.y);
        EXPECT_EQ(r[at(40)].y + r[at(40)].h, left.y + left.h);
        EXPECT_EQ(r[at(kWhat)].y + r[at(kWhat)].h, right.y + right.h);
        EXPECT_LT(r[at(kPositions)].h, r[at(40)].h);
        // In the second group the fix button sits at its bottom, the detail fills above.
        const FlowRect what = r[at(kWhat)];
        EXPECT_EQ(r[at(33)].y + r[at(33)].h, what.y + what.h - Uy(u, 6));
        // The log below both columns, at the pane's bottom.
        EXPECT_GT(r[at(50)].y, left.y + left.h);
        EXPECT_EQ(r[at(50)].y + r[at(50)].h, height - Uy(u, 6));
    }
}

}  // namespace
}  // namespace stagesetup
