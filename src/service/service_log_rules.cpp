/*
 * Turns the application's raw bytes and the service's own messages into lines of one log, and
 * finds the latter again. filter() is a small state machine: beginLine() opens a line, visible()
 * writes a byte or holds back leading dashes, lineEnd() closes the line. Its state lasts between
 * calls, so one filter object must see the pieces of one stream in order, with endLine() called
 * before a line from ownLine() goes in. The free functions keep no state.
 */
#include "service/service_log_rules.h"

#include <cstdio>
#include <string_view>

namespace runko::service {

namespace {

// Bytes from 0x80 up do not count as controls, so UTF-8 text passes unchanged; CR and LF do count.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

void appendCaretForm(unsigned char c, std::string& out) {
    out += '^';
    // ESC (0x1B) plus 0x40 gives '['; 0x7F would land outside ASCII at 0xBF, hence its own case.
    out += c == 0x7F ? '?' : char(c + 0x40);
}

void appendVisibleText(const std::string& text, std::string& out) {
    for (unsigned char c : text) {
        if (isControl(c)) {
            appendCaretForm(c, out);
        } else {
            out += char(c);
        }
    }
}

}  // namespace

std::string timestampText(const LogTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

bool findOwnLine(const std::string& log, const std::string& start, std::string& text) {
    const size_t markerLength = std::char_traits<char>::length(kOwnLineMarker);
    const size_t timestampLength = std::string("2027-01-03 01:30:00.123").size();
    for (size_t line = 0; line < log.size();) {
        const size_t end = log.find('\n', line);
        if (end == std::string::npos) return false;  // not written whole yet
        // Marker 5, timestamp 23 and one blank put the text 29 bytes into the line, so this
        // depends on the fixed width of timestampText(). The check against `end` below also keeps
        // compare() from starting past the string's end, where it throws.
        const size_t textAt = line + markerLength + timestampLength + 1;
        if (log.compare(line, markerLength, kOwnLineMarker) == 0 && textAt <= end &&
            log.compare(textAt, start.size(), start) == 0) {
            size_t textEnd = end;
            if (textEnd > textAt && log[textEnd - 1] == '\r') --textEnd;
            text = log.substr(textAt, textEnd - textAt);
            return true;
        }
        line = end + 1;
    }
    return false;
}

std::string ownLine(const std::string& timestamp, const std::string& text) {
    std::string line = kOwnLineMarker;
    line += timestamp;
    line += ' ';
    // A line feed inside the text becomes "^J", so one message stays one line.
    appendVisibleText(text, line);
    line += "\r\n";
    return line;
}

void ChildOutputFilter::beginLine(std::string& out) {
    atLineStart_ = false;
    if (timestamps_) {
        // The line starts with a digit then; it cannot look like ours.
        out += timestamp_;
        out += ' ';
    } else {
        // Zero starts the dash count; with timestamps it stays -1 and dashes are written at once.
        heldDashes_ = 0;
    }
}

void ChildOutputFilter::lineEnd(std::string& out) {
    if (atLineStart_ && timestamps_) out += timestamp_;  // an empty line keeps its time
    // A line of just one to three dashes is still held here and would otherwise be lost.
    if (heldDashes_ > 0) out.append(size_t(heldDashes_), '-');
    heldDashes_ = -1;
    out += "\r\n";
    atLineStart_ = true;
}

void ChildOutputFilter::visible(unsigned char c, std::string& out) {
    if (atLineStart_) beginLine(out);
    if (heldDashes_ >= 0) {
        if (c == '-') {
            // "----x" comes out as "\----x", while "--a" releases its two dashes at the 'a'.
            if (++heldDashes_ == 4) {
                out += "\\----";
                heldDashes_ = -1;
            }
            return;
        }
        out.append(size_t(heldDashes_), '-');
        heldDashes_ = -1;
    }
    if (isControl(c)) {
        appendCaretForm(c, out);
    } else {
        out += char(c);
    }
}

void ChildOutputFilter::filter(const char* data, size_t size, const std::string& timestamp, std::string& out) {
    timestamp_ = timestamp;
    out.reserve(out.size() + size + size / 8);
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // A carriage return is judged by the byte after it, possibly in the next call: "a\r\n"
        // ends a line, "a\rb" gives "a^Mb".
        if (pendingCarriageReturn_) {
            pendingCarriageReturn_ = false;
            if (c == '\n') {
                lineEnd(out);
                continue;
            }
            visible('\r', out);  // a bare carriage return
        }
        if (c == '\r') {
            pendingCarriageReturn_ = true;
        } else if (c == '\n') {
            lineEnd(out);
        } else if (!atLineStart_ && heldDashes_ < 0 && !isControl(c)) {
            // The common case: a run of ordinary text inside a line.
            size_t end = i + 1;
            while (end < size && !isControl(static_cast<unsigned char>(data[end]))) ++end;
            out.append(data + i, end - i);
            // The loop's own increment then moves on to the byte that ended the run.
            i = end - 1;
        } else {
            visible(c, out);
        }
    }
}

void ChildOutputFilter::endLine(std::string& out) {
    // A carriage return the pipe cut from its line feed ends the line as well.
    if (pendingCarriageReturn_ || !atLineStart_) lineEnd(out);
    pendingCarriageReturn_ = false;
}

std::wstring eventLogSafeText(const std::wstring& text) {
    std::wstring safe;
    safe.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool lineEndOrTab =
            c == L'\n' || c == L'\t' || (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n');
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        if (!control || lineEndOrTab) safe += c;
    }
    return safe;
}

std::wstring fileNamePart(const std::wstring& serviceName) {
    std::wstring part = serviceName;
    for (wchar_t& c : part) {
        if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) c = L'_';
    }
    return part;
}

}  // namespace runko::service
