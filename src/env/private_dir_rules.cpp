#include "env/private_dir_rules.h"

namespace runko::env {
namespace {

constexpr std::string_view kMarkerWord = "runko-owner ";

wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
    }
    return true;
}

bool endsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    return text.size() >= suffix.size() && startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Reads up to 20 digits at `pos`; false when there is none.
bool readNumber(std::string_view text, size_t& pos, uint64_t& value) {
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 20) {
        value = value * 10 + uint64_t(text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// The SID strings of the SDDL aliases an access list of ours can hold; other
// aliases stay as they are and match nothing of ours.
std::wstring sidOf(const std::wstring& trustee) {
    struct Alias {
        const wchar_t* alias;
        const wchar_t* sid;
    };
    static const Alias aliases[] = {
        {L"BA", L"S-1-5-32-544"}, {L"SY", L"S-1-5-18"}, {L"OW", L"S-1-3-4"}, {L"LS", L"S-1-5-19"}, {L"NS", L"S-1-5-20"},
    };
    for (const Alias& a : aliases) {
        if (trustee == a.alias) return a.sid;
    }
    return trustee;
}

bool sameSid(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && startsWithNoCase(a, b); }

bool isOneOf(const std::wstring& sid, const std::vector<std::wstring>& sids) {
    for (const std::wstring& s : sids) {
        if (sameSid(sid, sidOf(s))) return true;
    }
    return false;
}

// The parts of one entry "type;flags;rights;object;inherited object;trustee".
std::vector<std::wstring> entryFields(std::wstring_view entry) {
    std::vector<std::wstring> fields(1);
    for (wchar_t c : entry) {
        if (c == L';') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// True when the entry's flags (two letters each) hold "ID": inherited.
bool isInherited(const std::wstring& flags) {
    for (size_t i = 0; i + 1 < flags.size(); i += 2) {
        if (flags.compare(i, 2, L"ID") == 0) return true;
    }
    return false;
}

SweepDecision leave(std::wstring reason) { return SweepDecision{false, std::move(reason)}; }

// The reason an entry makes the list not ours; empty when it is one of ours.
std::wstring entryProblem(std::wstring_view entry, const std::vector<std::wstring>& trusted) {
    const std::vector<std::wstring> fields = entryFields(entry);
    if (fields.size() < 6) return L"its access list cannot be read";
    if (fields[0] != L"A") return L"its access list has an entry that does not only allow (" + fields[0] + L")";
    if (isInherited(fields[1])) return L"its access list has inherited entries";
    if (!isOneOf(sidOf(fields[5]), trusted)) return L"its access list grants access to " + fields[5];
    return std::wstring();
}

}  // namespace

std::string ownerMarkerText(const PrivateDirOwner& owner) {
    return std::string(kMarkerWord) + std::to_string(owner.processId) + " " + std::to_string(owner.creationTime);
}

std::optional<PrivateDirOwner> parseOwnerMarker(std::string_view text) {
    if (text.substr(0, kMarkerWord.size()) != kMarkerWord) return std::nullopt;
    size_t pos = kMarkerWord.size();
    uint64_t processId = 0, creationTime = 0;
    if (!readNumber(text, pos, processId) || processId > 0xFFFFFFFFu) return std::nullopt;
    if (pos >= text.size() || text[pos++] != ' ') return std::nullopt;
    if (!readNumber(text, pos, creationTime) || pos != text.size()) return std::nullopt;
    return PrivateDirOwner{uint32_t(processId), creationTime};
}

bool isReservedFileName(std::wstring_view name) {
    return name.size() > 7 && startsWithNoCase(name, L"rko") && endsWithNoCase(name, L".tmp");
}

bool isPrivateDirNameOf(std::wstring_view reserved, std::wstring_view name) {
    return name.size() > reserved.size() && startsWithNoCase(name, reserved) &&
           startsWithNoCase(name.substr(reserved.size()), L"_dir");
}

bool isOneOfOurSids(const std::wstring& ownerSid, const std::vector<std::wstring>& ourSids) {
    return !ownerSid.empty() && isOneOf(sidOf(ownerSid), ourSids);
}

SweepDecision judgePrivateDirectory(const std::wstring& ownerSid, const std::wstring& daclSddl,
                                    const std::vector<std::wstring>& ourSids) {
    if (!isOneOfOurSids(ownerSid, ourSids)) {
        return leave(L"its owner " + (ownerSid.empty() ? std::wstring(L"is unknown") : ownerSid) +
                     L" is not this account");
    }
    std::vector<std::wstring> trusted = {L"BA", L"SY", L"OW"};
    trusted.insert(trusted.end(), ourSids.begin(), ourSids.end());

    if (daclSddl.compare(0, 2, L"D:") != 0) return leave(L"its access list cannot be read");
    size_t pos = 2;
    const size_t firstEntry = daclSddl.find(L'(', pos);
    const std::wstring flags =
        daclSddl.substr(pos, firstEntry == std::wstring::npos ? std::wstring::npos : firstEntry - pos);
    if (flags.find(L"NO_ACCESS_CONTROL") != std::wstring::npos)
        return leave(L"it has no access list: anyone may use it");
    if (firstEntry == std::wstring::npos) return leave(L"its access list is empty");
    pos = firstEntry;
    while (pos < daclSddl.size()) {
        if (daclSddl[pos] != L'(') return leave(L"its access list cannot be read");
        const size_t end = daclSddl.find(L')', pos);
        if (end == std::wstring::npos) return leave(L"its access list cannot be read");
        const std::wstring problem = entryProblem(std::wstring_view(daclSddl).substr(pos + 1, end - pos - 1), trusted);
        if (!problem.empty()) return leave(problem);
        pos = end + 1;
    }
    return SweepDecision{true, std::wstring()};
}

}  // namespace runko::env
