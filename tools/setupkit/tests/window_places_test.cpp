#include "setupkit/window_places.h"

#include <gtest/gtest.h>

namespace setupkit::window {
namespace {

// A label is named without its accelerator: "&&" is a literal "&", a trailing "&" nothing.
TEST(WindowPlaces, LabelsNamedWithoutTheirAccelerator) {
    EXPECT_EQ(Named(kDisconnectButton), "Disconnect");
    EXPECT_EQ(Named(kReconnectButton), "Reconnect");
    EXPECT_EQ(Named(L"Save && &close"), "Save & close");
    EXPECT_EQ(Named(L"Odd&"), "Odd");
    EXPECT_EQ(TabNamed(kStageTab), "the Connect / Stage tab");
}

}  // namespace
}  // namespace setupkit::window
