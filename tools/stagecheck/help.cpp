#include "stagecheck/help.h"

#include <cstdio>

namespace stagecheck {
namespace {

const char kHelp[] =
    R"help(stagecheck - check the Ondak XY stage through its driver, Ondak.dll, as MetaMorph uses it

usage: stagecheck [options] COMMAND [ARGUMENTS]
       stagecheck --version [--dll PATH]
       stagecheck help [diagnose]

commands:
  info            the driver's component catalogue (opens nothing); --usage also asks the
                  axes' usage codes, which opens the driver
  open            open the driver as MetaMorph does (homing first if the settings ask for
                  it), show the settings, both travel ranges and positions, and close it
  move X Y        move both axes (in controller units; the driver clamps the targets into
                  the travel) and follow them until they stop
  watch           print both positions until Ctrl+C (--count N samples)
  help diagnose   what each diagnosis means and what to change
  config          the settings as the driver will read them, each with its verdict
                  (offline: opens no port, writes nothing)
  config set SECTION.KEY VALUE ...
                  write settings (e.g. port.name COM4 device.number 7), each judged by
                  the driver's rules first; a refused value writes nothing
  ports           the serial ports of this PC, each free, held by another program or not
                  usable as a serial port (sends nothing)
  detect          find the controller: every free port at once (or --port NAME), each
                  rate and device number, one harmless "warnings" query each; then its
                  axes and ranges, the settings to use and a verdict for each port;
                  --write stores them and runs open to prove them

options:
  --dll PATH      the Ondak.dll to load (default: the one beside stagecheck.exe)
  --yes           confirm a homing of the stage without asking (for scripts)
  --trace         also print the driver's debug output, its calls and their results
  --no-boxes      print the driver's message boxes and answer OK at once (unattended runs)
  -q, --quiet     print only results and problems
  --usage         info: ask the usage codes
  --count N       watch: stop after N samples
  --interval MS   watch: time between samples (default 250)
  --keep-going    watch: go on after failed reads (default: stop after 3 in a row)
  --timeout S     move: give up following the motion after S seconds (default 120)
  --port NAME     detect: search this port only (repeatable)
  --write         detect: write what was found into MetaMorph.ini, then run open
  --first         detect: stop at the first controller found
  --baud RATE     detect: search this rate only (repeatable)
  --device N      detect: search this device number only (repeatable)
  --version       stagecheck's version and the file version of the Ondak.dll it loads

Opening the driver homes the stage when "home on startup" is "always", or "if necessary"
and the controller reports that the stage needs homing: stagecheck asks first, and
without a terminal it refuses unless --yes is given.

Results go to stdout, errors and diagnoses to stderr. Positions and ranges are in the
controller's own units. Settings: %APPDATA%\Ondak Technologies\MetaMorph.ini.

exit status: 0 ok; 1 bad command line; 2 the stage was not reached (the driver did not
open, or the controller did not answer); 3 the controller answered but a step failed or
needs attention; 4 Ondak.dll not loadable; 5 config: the driver would reject the
settings (config set: a value refused, nothing written); 6 config set: the file could
not be written; 7 detect: no controller found (ports: no port); 8 detect --write: more
than one found and none named with --port; 9 a homing was not confirmed.
)help";

}  // namespace

void PrintHelp() {
    std::fwrite(kHelp, 1, sizeof kHelp - 1, stdout);
}

}  // namespace stagecheck
