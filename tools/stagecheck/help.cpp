#include "stagecheck/help.h"

#include <cstdio>

namespace stagecheck {
namespace {

const char kHelp[] =
    R"help(stagecheck - check the Ondak XY stage through its driver, Ondak.dll, the way
MetaMorph uses it.

usage: stagecheck [options] COMMAND

commands:
  info        The component catalogue as the driver reports it: the component kinds,
              the count and names of kind 1 (the stage's X and Y axes) and their usage
              codes. The usage codes need an open driver: info opens it (homing the
              stage if the configuration asks so), asks, and closes it again; with
              --no-open it reports the names only.
  open        Opens the driver (with the start-up homing that "home on startup" asks
              for, showing its progress), prints the configuration file's path and the
              settings in effect, the travel range and position of both axes, and closes
              the driver.
  move X Y    Opens the driver, moves X and Y to the given positions (in the controller's
              units; the driver clamps them into the travel range), follows the positions
              until they stop changing, prints where the axes ended, and closes.
  watch       Opens the driver and prints both positions a few times a second until
              Ctrl+C (or --count N samples), then closes the driver.
  config      The settings file as the driver will read it, without opening the driver
              or any port and without writing or creating anything: the file's path and
              whether it exists, then for each key the text stored ("absent"), the value
              the driver will use and the verdict: ok; absent or empty (the default is
              written); reads as 0 (not a number: the default is written over it); cut
              (only the first 31 or 15 characters count); invalid, with the exact box
              the driver would show. Keys after the first rejected one are not judged,
              as the driver's load stops there.
  config set SECTION.KEY VALUE [SECTION.KEY VALUE ...]
              Sets keys of the settings file, e.g. config set port.name COM4
              device.number 7, or config set "MM.home on startup" never. Each value is
              judged by the driver's rules first: when any would be rejected, replaced by
              a default, cut or read as another number, nothing is written. Otherwise
              just those keys are written (the folder and file created if missing) and
              every other line of the file, comments included, stays as it was. Keys:
              port.name, port.baudrate, device.number, device.axisX, device.axisY,
              MM.home on startup.
  ports       The serial ports of this PC (the registry's SERIALCOMM list and
              QueryDosDevice for COM1-COM256), each free, in use by another program, or
              present but not usable as a serial port. Sends nothing; needs no driver.
  detect      Finds the controller: on each free port (or each --port NAME), at each
              line rate (the configured one first) and device number (the configured one
              first, then 1-99), one "warnings" query on axis 0, which changes nothing.
              Then the controller's axes 1-9 with their ranges, whether it needs homing,
              and the lines for MetaMorph.ini. With --write it writes port name, rate,
              device number and axes (home on startup stays) and runs "open" to prove them.

options:
  --dll PATH      load this Ondak.dll (default: the Ondak.dll beside stagecheck.exe)
  --trace         print the driver's debug output as it happens: the trace line of each
                  call (Ondak: OpenDriver()), every command line sent to the controller
                  (/1 2 get pos: device number, axis number, command) and the diagnostic
                  lines (Ondak: QueryCommand(): error receiving.)
  --no-boxes      do not show the driver's message boxes: print them and answer OK at once
                  (for unattended runs); without it each box is shown and waits for OK
  --count N       watch: stop after N samples
  --interval MS   watch: time between samples (default 250 ms)
  --timeout S     move: give up following the motion after S seconds (default 120)
  --no-open       info: report the catalogue without opening the driver
  --port NAME     detect: search this port only (repeatable)
  --write         detect: write what was found into MetaMorph.ini, then run open
  -h, --help      this text

output: lines starting with [box] are a message box of the driver, caption and text,
printed when the box appears; lines starting with [debug] are its debug output (--trace).

exit status:
  0  every step succeeded
  1  bad command line
  2  the driver did not open (the message box printed before says why)
  3  the driver opened but an operation failed: a range, position or move call returned
     0, a move did not settle within --timeout, or the command was interrupted (Ctrl+C;
     for watch, Ctrl+C is the normal end and gives 0)
  4  Ondak.dll could not be loaded, or it lacks one of the eight exports
  5  config: the driver would reject the settings; config set: a value was refused and
     nothing was written
  6  config set: the settings file could not be written (or did not read back as
     written, and was restored)
  7  detect: no controller found; ports: no serial port found
  8  detect --write: more than one controller found and none named with --port; nothing
     written

settings: %APPDATA%\Ondak Technologies\MetaMorph.ini ("config" judges every value
offline; "open" prints the path and every value, and a failed open prints them too). Set
values with "config set", or edit the file with a text editor, then run "config" again.

diagnosing with stagecheck alone (run "stagecheck --trace open"):
  wrong port      Box "Failed to connect to the Ondak stage on COMn ...": the port named in
                  [port] name does not exist on this PC or another program holds it (close
                  MetaMorph and terminal programs). Look up the stage's COM number in the
                  Device Manager and put it in [port] name. A port that exists but leads
                  to another device looks like a silent controller (below).
  wrong baud rate A rate outside 9600, 19200, 38400, 57600, 115200 gives the box "Invalid
                  port baud rate". A valid rate that is not the controller's: the first
                  command gets no answer (error receiving, 2 s after it) or a garbled one
                  (error decoding), then the box "Homing Error" (or "Failed to Get Range"
                  with home on startup = never). Set [port] baudrate to the controller's.
  bad device no.  Outside 1-99: the box "Invalid device number". A number that is not the
                  controller's: the first number of each command line (/7 0 warnings) is
                  the device number; the controller ignores other numbers, so the command
                  gets no answer (error receiving), then "Homing Error". Set [device]
                  number to the controller's device number. Garbled answers point to the
                  baud rate; silence to the device number, the cable or the power.
  bad axis no.    Box "Invalid axis number N" (caption "Invalid Ondak Configuration File")
                  when a range is read: the controller has no axis N. Fix [device] axisX
                  or axisY.
  unhomed stage   With home on startup = if necessary the driver asks the controller for
                  its warnings and homes only when they include WR (needs homing): when
                  "homing the stage" follows /N 0 warnings, the stage was unhomed. With
                  never, the driver does not home it: run once with if necessary or
                  always. A homing that fails, or lasts beyond 10 minutes, ends in the box
                  "Homing Error".
  parked stage    move shows the box "The Ondak stage cannot move because it is currently
                  parked.": unpark the stage at the controller.
  supply/heat     Box "Warning" (supply voltage or temperature): check the controller's
                  power supply and ventilation.
)help";

}  // namespace

void PrintHelp() {
    std::fwrite(kHelp, 1, sizeof kHelp - 1, stdout);
}

}  // namespace stagecheck
