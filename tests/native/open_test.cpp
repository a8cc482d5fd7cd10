// OpenDriver and CloseDriver on the fake machine: the open sequence and its failures.
#include <string>
#include <vector>

#include "common/texts.h"
#include "driver/exports.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

// Runs OpenDriver and CloseDriver against the fake machine and checks what they leave behind: the
// return value, the handle, the boxes, the open handles and the journal of platform calls. SetUp()
// and the table rows go through Again(), which resets the machine and the settings record and then
// adds the port. An open test next writes a settings file, or leaves it out to get the defaults,
// and may make one platform call or setting fail. Such arrangements must follow Again(), since the
// reset starts the machine afresh.
class OpenTest : public FakeTest {
  protected:
    // The base SetUp() is not called because Again() does its work through Fresh().
    void SetUp() override { Again(); }
    // A fresh machine with the port "COM1", for each row of a table.
    Port& Again() {
        Fresh();
        return f.AddPort("COM1");
    }
    std::string Folder() const { return f.appData + "\\Ondak Technologies"; }

    // Starts at 0 rather than -1, so a failed first open passes its check only if OpenDriver wrote
    // the handle.
    std::int32_t handle = 0;
};

TEST_F(OpenTest, FreshMachineOpensWithDefaultsAndCloses) {
    // The map is keyed by the device path the driver opens, while AddPort() takes the bare name.
    Port& port = f.ports["\\\\.\\COM1"];
    // The default home mode is "if necessary", so the open asks for the warnings. Data without
    // "WR" ends homing there; with no answer at all the open would fail with the homing box.
    Controller(port).On("/1 0 warnings", Answer(1, 0, "00"));
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_TRUE(f.boxes.empty());
    // Asserted, because the subscript on the next line would add an entry for a missing handle.
    ASSERT_EQ(f.openHandles.count(handle), 1u);
    EXPECT_EQ(f.openHandles[handle], "\\\\.\\COM1");
    EXPECT_EQ(f.folders.count(Folder()), 1u);
    // The test wrote no settings, so the whole text comes from the open itself, sections and keys
    // in this order.
    EXPECT_EQ(f.ConfigFile().Text(),
              "[port]\r\nname=COM1\r\nbaudrate=115200\r\n[device]\r\nnumber=1\r\naxisX=2\r\naxisY="
              "1\r\n[MM]\r\nhome on startup=if necessary\r\n");
    EXPECT_EQ(Calls(Call::SHGetFolderPathW), std::vector<std::string>{"26 flags=0"});
    ASSERT_FALSE(f.debug.empty());
    EXPECT_TRUE(f.debug[0].wide);
    EXPECT_EQ(f.debug[0].text, N(text::kTraceOpenDriver));

    // Drops the traces of the open, so that the check below sees those of the close alone.
    f.debug.clear();
    EXPECT_EQ(CloseDriver(handle), 1);
    EXPECT_TRUE(f.openHandles.empty());
    EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kTraceCloseDriver)});
}

TEST_F(OpenTest, ExistingFolderGoesOn) {
    // These settings home "never", so the open sends no command and the port needs no controller.
    WriteSettings(ValidSettings());
    f.folders.insert(Folder());
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_NE(handle, kInvalidHandle);
    EXPECT_TRUE(f.boxes.empty());

    // The platform's "already exists" goes on as well, whatever the folder.
    Again();
    WriteSettings(ValidSettings());
    f.folders.insert(Folder());
    f.createDirError = 183;
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_NE(handle, kInvalidHandle);
}

TEST_F(OpenTest, EveryFailureLeavesHandleMinusOneAndNoLineOpen) {
    // The expected texts are built once, before the rows reset the machine, so they rely on each
    // reset giving the same app-data path.
    const std::string path = f.ConfigPath();
    const std::string connect = Fill(text::kConnectFailed, {"COM1", path});
    const struct {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the fake is passed in.
        void (*arrange)(FakeOs&);
        // Of these failures only rejected settings return 0. The others return 1, so a caller has
        // to look at the handle to learn that the open failed.
        std::int32_t result;
        ExpectedBox box;
        // Shows how far the open got: 0 means it ended before the port. A missing port still
        // counts 1 for the attempt, and so does a bad baud rate, which is noticed only after the
        // port is open.
        std::size_t portOpens;  // CreateFileA calls
    } rows[] = {
        {"no app-data folder",
         [](FakeOs& f) { f.folderResult = static_cast<std::int32_t>(0x80004005u); },
         1,
         {"Could not access %APPDATA%/", nullptr},
         0},
        {"folder cannot be created",
         [](FakeOs& f) { f.createDirError = 5; },
         1,
         {"Could not create directory " + f.appData + "\\Ondak Technologies", nullptr},
         0},
        {"settings rejected",
         [](FakeOs& f) { f.ConfigFile().Set("device", "number", "100"); },
         0,
         {Fill(text::kConfigProblem, {Fill(text::kBadDeviceNumber, {"100"}), path}),
          text::kConfigCaption},
         0},
        {"no such port", [](FakeOs& f) { f.ports.clear(); }, 1, {connect, nullptr}, 1},
        {"port set-up refused",
         [](FakeOs& f) { f.FailNth(Call::SetCommState); },
         1,
         {connect, nullptr},
         1},
        {"time-outs refused",
         [](FakeOs& f) { f.FailNth(Call::SetCommTimeouts); },
         1,
         {connect, nullptr},
         1},
        {"baud rate 300",
         [](FakeOs& f) { f.ConfigFile().Set("port", "baudrate", "300"); },
         1,
         {Fill(text::kConfigProblem, {Fill(text::kBadBaudRate, {"300"}), path}),
          text::kConfigCaption},
         1},
        {"baud rate of ten digits",
         [](FakeOs& f) { f.ConfigFile().Set("port", "baudrate", "2147483647"); },
         1,
         {"Invalid port baud rate \"2147483647\".\nValid baud rates are 9600, 19200, 38400, "
          "57600, and 115200.\nProblem in file " +
              path,
          text::kConfigCaption},
         1},
        {"baud rate change refused",
         [](FakeOs& f) {
             f.ConfigFile().Set("port", "baudrate", "9600");
             // The first call sets the line up at 115200 and the second changes the rate. The file
             // must name another rate, here 9600, or the second call would not happen.
             f.FailNth(Call::SetCommState, 2);
         },
         1,
         {"Failed to set COM1 baud rate to 9600.", nullptr},
         1},
        // After an open that loaded "never" (see below), this one must home.
        {"homing fails",
         [](FakeOs& f) { f.ConfigFile().Set("MM", "home on startup", "always"); },
         1,
         {N(text::kCommError), text::kHomingCaption},
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // No controller is attached, so in the last row nothing answers the homing command.
        Again();
        // The record as an earlier open in this process left it, homing "never" (not the
        // zeroed record, whose home mode is "always"): each open loads what its file says.
        Use(1, 2, 1, HomeMode::Never);
        WriteSettings(ValidSettings());
        // Runs after the valid settings are written, so that a row's single bad value replaces the
        // good one.
        row.arrange(f);
        // Clears the -1 left by the previous row, so each row proves that the handle is written.
        handle = 0;
        EXPECT_EQ(OpenDriver(&handle), row.result);
        EXPECT_EQ(handle, kInvalidHandle);
        // Exactly one box is expected, so a failure reported twice fails the row too.
        ExpectBoxes({row.box});
        EXPECT_TRUE(f.openHandles.empty());
        EXPECT_EQ(Count(Call::CreateFileA), row.portOpens);
    }
}

// The app-data path leaves no room for the folder or the file name: the append fails,
// and the settings would otherwise land in the wrong folder.
TEST_F(OpenTest, PathThatCannotTakeFolderOrFileNameCountsAsNoAppData) {
    // The backslash and folder name add 19 characters. 250 becomes 269, past the platform's usual
    // limit of 260, so no folder is created; 235 becomes 254, which takes the folder but not the
    // file name after it.
    const struct {
        std::size_t length;
        std::size_t foldersCreated;
    } rows[] = {{250, 0}, {235, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        Again();
        // The drive prefix is 3 characters, so the path is exactly row.length long.
        f.appData = "C:\\" + std::string(row.length - 3, 'a');
        f.folders.insert(f.appData);
        EXPECT_EQ(OpenDriver(&handle), 1);
        EXPECT_EQ(handle, kInvalidHandle);
        ExpectBoxes({{"Could not access %APPDATA%/", nullptr}});
        EXPECT_EQ(Count(Call::CreateDirectoryW), row.foldersCreated);
        EXPECT_EQ(Count(Call::CreateFileW), 0u);
        EXPECT_TRUE(f.openHandles.empty());
    }
}

TEST_F(OpenTest, BaudRateIsSwitchedOnlyAwayFrom115200) {
    WriteSettings(ValidSettings());
    EXPECT_EQ(OpenDriver(&handle), 1);
    // The line is already set up at 115200, so a file asking for that rate causes no second call.
    EXPECT_EQ(Calls(Call::SetCommState), std::vector<std::string>{"115200"});

    for (const char* rate : {"9600", "19200", "38400", "57600"}) {
        SCOPED_TRACE(rate);
        Port& port = Again();
        WriteSettings(ValidSettings({{"port/baudrate", rate}}));
        EXPECT_EQ(OpenDriver(&handle), 1);
        EXPECT_NE(handle, kInvalidHandle);
        // Opened and set up at 115200 with its time-outs, then switched once.
        EXPECT_EQ(Calls(Call::SetCommState), (std::vector<std::string>{"115200", rate}));
        // Checks the rate the port ended up with, not just the call that asked for it.
        EXPECT_EQ(port.state.BaudRate, static_cast<std::uint32_t>(std::stoi(rate)));
        std::vector<Call> order;
        for (const auto& e : f.journal) {
            if (e.call == Call::SetCommTimeouts || e.call == Call::SetCommState) {
                order.push_back(e.call);
            }
        }
        EXPECT_EQ(order, (std::vector<Call>{Call::SetCommState, Call::SetCommTimeouts,
                                            Call::SetCommState}));
    }
}

TEST_F(OpenTest, PortNameCharacterAbove255KeepsItsLowByte) {
    WriteSettings(ValidSettings());
    // Replaces the name written above with one that has a character wider than 8 bits.
    f.ConfigFile().wideValues["port/name"] = u"COM\u0131";  // low byte 0x31: '1'
    EXPECT_EQ(OpenDriver(&handle), 1);
    ASSERT_EQ(Count(Call::CreateFileA), 1u);
    // The path is 8 characters and the ninth is the space after it, so a longer name such as COM10
    // would not match.
    EXPECT_EQ(Calls(Call::CreateFileA)[0].substr(0, 9), "\\\\.\\COM1 ");
    EXPECT_NE(handle, kInvalidHandle);
}

TEST_F(OpenTest, CloseDriverOfNoLineClosesNothing) {
    EXPECT_EQ(CloseDriver(kInvalidHandle), 1);
    // The close is still traced and returns 1, but -1 never reaches CloseHandle.
    EXPECT_EQ(Count(Call::CloseHandle), 0u);
    EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kTraceCloseDriver)});

    // Without a place for the handle nothing is opened.
    EXPECT_EQ(OpenDriver(nullptr), 0);
    EXPECT_TRUE(f.openHandles.empty());
    EXPECT_EQ(Count(Call::CreateFileA), 0u);
}

}  // namespace
}  // namespace ondak::testing
