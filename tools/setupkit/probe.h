// The probe: stagecheck's own short exchanges with a controller, straight through the
// Win32 serial calls (stagecheck is a tool, not the driver, and needs what the driver's
// line does not offer: a wait per query of a few milliseconds instead of 2 s, a purge of
// stale input, and the rate changed on an open port). What goes over the line is the
// driver's: the command line from FormatCommandLine, the reply read by DecodeReply and
// DropChecksum (link/protocol.h), and the line set up by the driver's own rule
// (link/line_settings.h).
#pragma once

#include <cstdint>
#include <string>

#include "link/protocol.h"
#include "setupkit/batch_exchange.h"
#include "setupkit/port_state.h"

namespace setupkit {

// What opening a port found (setupkit/port_state.h), in words.
const char* PortStateText(PortState state);

// Faults of the probe's Windows calls, for tests (as the driver's fault injection has them
// for its own): the nth call of a kind from when they are set fails with
// ERROR_GEN_FAILURE (0: none).
struct ProbeFaults {
    int getCommState = 0;  // of a rate change
    int setCommState = 0;  // of a rate change
    int readFile = 0;      // of a batch
};

// One serial port, opened for exclusive use. Closed by Close() or the destructor.
class ProbePort : public SerialLine {
  public:
    ProbePort() = default;
    ProbePort(const ProbePort&) = delete;
    ProbePort& operator=(const ProbePort&) = delete;
    ~ProbePort() override { Close(); }

    // Opens "\\.\<name>" as the driver does and sets the line up at `rate`. On any state
    // but Free the port is closed again; *error receives the Win32 error.
    PortState Open(const std::wstring& name, std::uint32_t rate, unsigned long* error);
    // Changes the rate of the open port; false when the platform refuses.
    bool SetRate(std::uint32_t rate);
    // Sends one command line (the driver's formatting) after dropping stale input, and
    // waits at most `waitS` for one line. The line is accepted when the driver's decoding
    // reads it as an "@" answer from `device`.
    Answer Query(std::int32_t device, std::int32_t axis, const char* command, double waitS);
    // Reads and drops what comes in until nothing has come for `quietS` (or `maxS` have
    // passed): the rest of an answer that came garbled, before the next query.
    void Drain(double quietS, double maxS);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // The line for a batch (batch_exchange.h).
    bool Write(const char* data, int n) override;
    int Read(char* buffer, int room, double waitS) override;
    void Purge(bool unsent) override;
    double Now() override;

    // Ports opened by this process and not yet closed (all ProbePort objects).
    static int OpenCount();
    // Receives every query's line sent and what came back, as text ("sent \"/7 0
    // warnings\\x0A\"", "received \"...\"", "silence"), for a record of the line; null: none.
    // Set it while no search runs: it is called from the querying thread.
    static void SetObserver(void (*observer)(const std::string& line));
    // Set while no search runs.
    static void InjectFaults(const ProbeFaults& faults);

  private:
    bool ReadLine(double waitS, std::string* bytes, double* seconds);

    void* handle_ = nullptr;
    std::uint32_t rate_ = 0;
    unsigned long timeoutSet_ = 0;
};

}  // namespace setupkit
