// Every text the driver shows, writes or sends, in one place.
#pragma once

#include "platform/os.h"

namespace ondak::text {

// Trace lines of the exports (wide debug output).
inline constexpr WChar kTraceOpenDriver[] = u"Ondak: OpenDriver()\n";
inline constexpr WChar kTraceCloseDriver[] = u"Ondak: CloseDriver()\n";
inline constexpr WChar kTraceGetUsage[] = u"Ondak: ContinuousGetUsage()\n";
inline constexpr WChar kTraceGetPosition[] = u"Ondak: ContinuousGetPosition()\n";
inline constexpr WChar kTraceGetRange[] = u"Ondak: ContinuousGetRange()\n";
inline constexpr WChar kTraceSetPosition[] = u"Ondak: ContinuousSetPosition()\n";

// Settings folder and file.
inline constexpr WChar kFolderName[] = u"Ondak Technologies";
inline constexpr WChar kFileName[] = u"MetaMorph.ini";

// Configuration sections, keys and the text defaults (the integer defaults are in
// config/rules.h, each with its text).
inline constexpr WChar kSectionPort[] = u"port";
inline constexpr WChar kSectionDevice[] = u"device";
inline constexpr WChar kSectionMM[] = u"MM";
inline constexpr WChar kKeyName[] = u"name";
inline constexpr WChar kKeyBaudRate[] = u"baudrate";
inline constexpr WChar kKeyNumber[] = u"number";
inline constexpr WChar kKeyAxisX[] = u"axisX";
inline constexpr WChar kKeyAxisY[] = u"axisY";
inline constexpr WChar kKeyHomeOnStartup[] = u"home on startup";
inline constexpr WChar kDefaultPortName[] = u"COM1";
inline constexpr WChar kHomeAlways[] = u"always";
inline constexpr WChar kHomeIfNecessary[] = u"if necessary";
inline constexpr WChar kHomeNever[] = u"never";

// Boxes of the open sequence (no caption).
inline constexpr WChar kNoAppData[] = u"Could not access %APPDATA%/";  // shown as is, not formatted
inline constexpr WChar kCannotCreateFolder[] = u"Could not create directory %s";
inline constexpr WChar kConnectFailed[] =
    u"Failed to connect to the Ondak stage on %s.\nPlease ensure the stage is connected and the "
    u"correct port name is specified in %s";
inline constexpr WChar kBaudSetFailed[] = u"Failed to set %s baud rate to %d.";

// Configuration problems.
inline constexpr WChar kCannotAccessConfig[] =
    u"Could not access Ondak stage configuration file %s";
inline constexpr WChar kConfigCaption[] = u"Invalid Ondak Configuration File";
inline constexpr WChar kConfigProblem[] = u"%s\nProblem in file %s";
inline constexpr WChar kBadBaudRate[] =
    u"Invalid port baud rate \"%d\".\nValid baud rates are 9600, 19200, 38400, 57600, and 115200.";
inline constexpr WChar kBadDeviceNumber[] =
    u"Invalid device number \"%d\".\nValid device numbers are 1-99.";
inline constexpr WChar kBadAxisNumber[] = u"Invalid axis number \"%d\".";
inline constexpr WChar kIdenticalAxes[] = u"Axis numbers cannot be identical.";
inline constexpr WChar kBadHomeMode[] =
    u"Invalid home on startup value \"%s\".\nPossible values are \"always\", \"if necessary\", and "
    u"\"never\".";

// Exchange diagnostics (wide debug output).
inline constexpr WChar kErrorSending[] = u"Ondak: QueryCommand(): error sending.\n";
inline constexpr WChar kErrorReceiving[] = u"Ondak: QueryCommand(): error receiving.\n";
inline constexpr WChar kErrorDecoding[] = u"Ondak: QueryCommand(): error decoding.\n";
// A command whose line would not fit the 64-byte line buffer is refused unsent.
inline constexpr WChar kCommandTooLong[] = u"Ondak: QueryCommand(): command too long.\n";

// Fault warning box.
inline constexpr WChar kFaultWarning[] =
    u"The Ondak stage supply voltage is out of range or system temperature is too high.\nPlease "
    u"remedy the condition before continuing.";
inline constexpr WChar kWarningCaption[] = u"Warning";

// Axis operations.
inline constexpr WChar kCommError[] =
    u"There was an error communicating with the Ondak stage.\nIs the stage connected?";
inline constexpr WChar kGetRangeCaption[] = u"Failed to Get Range";
inline constexpr WChar kSetPositionCaption[] = u"Failed to Set Position";
inline constexpr WChar kInvalidAxis[] = u"Invalid axis number %d";
inline constexpr WChar kParked[] = u"The Ondak stage cannot move because it is currently parked.";
inline constexpr WChar kLimitMaxFailed[] = u"Command 'get limit.max' failed.";
inline constexpr WChar kMoveFailed[] = u"Command 'move abs' failed.";
// A target that is not a number is not sent: no position could be derived from it.
inline constexpr WChar kTargetNotANumber[] =
    u"Ondak: ContinuousSetPosition(): target is not a number.\n";

// Homing.
inline constexpr WChar kHomingCaption[] = u"Homing Error";
inline constexpr WChar kFindRangeFailed[] = u"Failed Ondak stage command tools findrange.\n";
inline constexpr WChar kStatusFailed[] = u"Failed to get Ondak stage status.\n";
inline constexpr WChar kHomingTimedOut[] =
    u"Ondak: HomeStage(): homing did not finish within 10 minutes.\n";

// Controller protocol (8-bit).
inline constexpr char kCmdGetPos[] = "get pos";
inline constexpr char kCmdLimitMin[] = "get limit.min";
inline constexpr char kCmdLimitMax[] = "get limit.max";
inline constexpr char kCmdMoveAbs[] = "move abs";
inline constexpr char kCmdWarnings[] = "warnings";
inline constexpr char kCmdWarningsClear[] = "warnings clear";
inline constexpr char kCmdFindRange[] = "tools findrange";
inline constexpr char kCmdStatus[] = "";
inline constexpr char kNoWarning[] = "--";
inline constexpr char kBusy[] = "BUSY";
inline constexpr char kBadAxisReply[] = "BADAXIS";
inline constexpr char kParkedReply[] = "PARKED";
inline constexpr char kNeedsHoming[] = "WR";
inline constexpr char kVoltageFault[] = "WV";
inline constexpr char kTemperatureFault[] = "WT";

// Component names (8-bit).
inline constexpr char kStageX[] = "Ondak Stage X";
inline constexpr char kStageY[] = "Ondak Stage Y";

}  // namespace ondak::text
