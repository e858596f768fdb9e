// The text rules of the service log, apart from files and clocks: how the
// service's own lines are marked, how the application's output is made safe
// to keep beside them, and the text handed to the event log.
//
// Our own lines begin with "---- " and a timestamp. The application's output
// can never begin a line that way: a line of it that starts with four dashes
// gets a backslash in front, and its control characters (an escape sequence,
// a bare carriage return, NUL) are written visibly in caret form ("^[", "^M",
// "^@"), as `cat -v` shows them, so no terminal or viewer can be made to show
// application text in the place of ours.
#pragma once

#include <cstddef>
#include <string>

namespace runko::service {

// The start of every line the service itself writes into its log.
inline constexpr const char* kOwnLineMarker = "---- ";

struct LogTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2027-01-03 01:30:00.123"
std::string timestampText(const LogTime& time);

// One line of our own: marker, timestamp, text (its control characters in
// caret form) and the line end.
std::string ownLine(const std::string& timestamp, const std::string& text);

// The text of the first line of our own in `log` whose text (after marker and
// timestamp) begins with `start`, from there to its line end; false when there
// is none, or its end has not been written yet. Application lines, which can
// never begin with the marker, are never taken.
bool findOwnLine(const std::string& log, const std::string& start, std::string& text);

// The application's output as it is kept: lines ended by CR LF, control
// characters in caret form, a line starting like ours escaped, and with
// `timestamps` each line begun with the time its first byte arrived.
// Stateful: a pipe cuts the output anywhere, also inside a CR LF or inside
// the four dashes at a line start.
class ChildOutputFilter {
public:
    explicit ChildOutputFilter(bool timestamps) : timestamps_(timestamps) {}

    // Appends the kept form of `data` to `out`; `timestamp` is the time for the
    // lines that begin in it.
    void filter(const char* data, size_t size, const std::string& timestamp, std::string& out);
    // Ends a line the application left open (before a line of ours, or at the
    // end of the run), so our line starts a line of its own.
    void endLine(std::string& out);

private:
    void lineEnd(std::string& out);
    void visible(unsigned char c, std::string& out);
    void beginLine(std::string& out);

    bool timestamps_;
    bool atLineStart_ = true;
    bool pendingCarriageReturn_ = false;
    int heldDashes_ = -1;  // dashes at a line start, held until it is clear whether four follow; -1: none held
    std::string timestamp_;
};

// The event log text: NUL and the other control characters taken out (a NUL
// would end the entry early), line ends (CR LF, or LF) and tabs kept.
std::wstring eventLogSafeText(const std::wstring& text);

// The service name as a part of a file name: characters a file name cannot
// hold (and control characters) become "_".
std::wstring fileNamePart(const std::wstring& serviceName);

}  // namespace runko::service
