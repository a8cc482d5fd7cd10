// Every command of stagecheck, one line each, in the order of --help. A command is one
// file, cmd_NAME.cpp, that defines the Command named here (commands.h); CMakeLists.txt
// builds every cmd_*.cpp. Adding a command: that file and one line here.
STAGECHECK_COMMAND(kInfoCommand)
STAGECHECK_COMMAND(kOpenCommand)
STAGECHECK_COMMAND(kMoveCommand)
STAGECHECK_COMMAND(kWatchCommand)
STAGECHECK_COMMAND(kSelfTestCommand)
STAGECHECK_COMMAND(kConfigCommand)
STAGECHECK_COMMAND(kPortsCommand)
STAGECHECK_COMMAND(kDetectCommand)
STAGECHECK_COMMAND(kTraceCommand)
STAGECHECK_COMMAND(kReportCommand)
STAGECHECK_COMMAND(kHelpCommand)
