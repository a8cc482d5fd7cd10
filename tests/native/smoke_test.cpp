/*
 * Opens and closes the driver on a fake OS with one scripted port, checking the default config
 * text and that no handle stays open.
 */
#include <gtest/gtest.h>

#include "driver/exports.h"
#include "platform/fake/fake_os.h"

using ondak::fake::FakeOs;

TEST(Smoke, OpenWithDefaultsOnFreshMachine) {
    FakeOs& f = FakeOs::Get();
    f.Reset();
    auto& port = f.AddPort("COM1");
    port.responder = [](ondak::fake::Port& p, const std::string& line) {
        if (line == "/1 0 warnings\n") p.Queue("@01 0 OK IDLE -- 00\r\n");
    };
    std::int32_t handle = 0;
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_NE(handle, -1);
    // The message after << is evaluated only when the check fails, so boxes[0] is not read while
    // boxes is empty.
    EXPECT_TRUE(f.boxes.empty()) << f.boxes[0].text;
    EXPECT_EQ(f.ConfigFile().Text(),
              "[port]\r\nname=COM1\r\nbaudrate=115200\r\n[device]\r\nnumber=1\r\naxisX=2\r\naxisY="
              "1\r\n[MM]\r\nhome on startup=if necessary\r\n");
    EXPECT_EQ(CloseDriver(handle), 1);
    EXPECT_TRUE(f.openHandles.empty());
}
