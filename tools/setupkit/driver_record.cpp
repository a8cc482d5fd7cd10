/*
 * Sorts the intercepted events of a call into the counters, flags and texts of one record. Reads
 * and writes go on to the line tap, wide debug lines are compared with the driver's known
 * messages, and a box goes through RecordBox, which tells it by its text and caption. Nothing is
 * reset here, so two calls that share a record add up in it.
 */
#include "setupkit/driver_record.h"

#include <cwchar>

#include "common/texts.h"
#include "hostkit/text.h"

namespace setupkit {
namespace {

// The part of a driver format before its first conversion ("Failed to connect ... on ").
std::wstring FormatPrefix(const char16_t* format) {
    const std::wstring text = hostkit::W(format);
    // A format without a conversion comes back whole, since find then yields npos.
    return text.substr(0, text.find(L'%'));
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void RecordBox(const hostkit::Event& e, DriverRecord& call) {
    using namespace ondak::text;
    ++call.boxes;
    const std::wstring& text = e.text;
    // Formats that carry values are matched by their prefix, fixed texts as a whole; a box that
    // matches nothing is only counted.
    if (StartsWith(text, FormatPrefix(kConnectFailed))) {
        call.connectFailed = true;
    } else if (StartsWith(text, FormatPrefix(kBaudSetFailed))) {
        call.baudSetFailed = true;
    } else if (text == hostkit::W(kParked)) {
        call.parked = true;
    } else if (text == hostkit::W(kFaultWarning)) {
        NoteFaultBox(&call);
    } else if (text == hostkit::W(kCommError)) {
        call.commError = true;
    } else if (e.hasCaption && e.caption == hostkit::W(kConfigCaption)) {
        // "Invalid axis number 5" after a BADAXIS answer; a rejected settings file carries
        // the separator of kConfigProblem ("%s\nProblem in file %s") and the path.
        const std::wstring problem = hostkit::W(kConfigProblem);
        // In "%s\nProblem in file %s" the last "%s" is at 19, so the 17 characters from 2 on
        // remain: "\nProblem in file ".
        const std::wstring separator = problem.substr(2, problem.rfind(L"%s") - 2);
        const std::wstring badAxis = FormatPrefix(kInvalidAxis);
        const std::size_t at = text.find(separator);
        // A text with the separator counts as a settings problem even if it begins like the axis
        // message.
        if (at == std::wstring::npos && StartsWith(text, badAxis)) {
            call.badAxis =
                static_cast<int>(std::wcstol(text.c_str() + badAxis.size(), nullptr, 10));
        } else {
            call.configProblem = true;
            // Without the separator `at` is npos, and substr keeps the whole text.
            call.configText = hostkit::Utf8(text.substr(0, at));
        }
    }
}

}  // namespace

void RecordDriverEvent(const hostkit::Event& e, DriverRecord* record) {
    using ondak::text::kErrorDecoding;
    using ondak::text::kErrorReceiving;
    using ondak::text::kErrorSending;
    using ondak::text::kHomingTimedOut;
    if (e.kind == hostkit::Event::Kind::Read) {
        record->lines.Read(e.handle, e.bytes, e.ok, e.micros);
    } else if (e.kind == hostkit::Event::Kind::Write) {
        record->lines.Wrote(e.handle, e.bytes, e.ok, e.micros);
    } else if (e.kind == hostkit::Event::Kind::Box) {
        RecordBox(e, *record);
    } else if (e.kind == hostkit::Event::Kind::DebugW && e.hasText) {
        if (e.text == hostkit::W(kErrorReceiving)) ++record->errorReceiving;
        if (e.text == hostkit::W(kErrorDecoding)) ++record->errorDecoding;
        if (e.text == hostkit::W(kErrorSending)) ++record->errorSending;
        if (e.text == hostkit::W(kHomingTimedOut)) record->homingTimedOut = true;
    }
}

}  // namespace setupkit
