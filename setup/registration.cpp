// Rewrites the master file text so that its [RP1210Support] section lists
// QUARLEX, keeping every other line (other vendors' entries, comments, other
// sections) exactly as it was.
#include "setup/registration.h"

#include <cstddef>
#include <vector>

namespace setup {
namespace {

constexpr std::string_view kSectionLine = "[RP1210Support]";
constexpr std::string_view kRegistrationKey = "APIImplementations";
constexpr std::string_view kDefaultRegistrationLine = "APIImplementations=";
constexpr std::string_view kImplementationName = "QUARLEX";
constexpr std::string_view kCrLf = "\r\n";

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t newline = data.find('\n', pos);
        if (newline == std::string_view::npos) {
            lines.push_back({std::string(data.substr(pos)), ""});
            break;
        }
        size_t textEnd = (newline > pos && data[newline - 1] == '\r') ? newline - 1 : newline;
        lines.push_back(
            {std::string(data.substr(pos, textEnd - pos)), std::string(data.substr(textEnd, newline + 1 - textEnd))});
        pos = newline + 1;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Section and key names compare without regard to case, as profile readers do.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

bool IsSectionHeader(const Line& line) {
    std::string_view text = Trim(line.text);
    return !text.empty() && text.front() == '[';
}

bool IsSupportSection(const Line& line) { return EqualsNoCase(Trim(line.text), kSectionLine); }

bool IsRegistrationLine(const Line& line) {
    std::string_view text = Trim(line.text);
    if (text.empty() || text.front() == ';') return false;
    size_t equals = text.find('=');
    return equals != std::string_view::npos && EqualsNoCase(Trim(text.substr(0, equals)), kRegistrationKey);
}

size_t FindSupportSection(const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSupportSection(lines[i])) return i;
    }
    return lines.size();
}

// Index of the first section header after the given section line.
size_t SectionEnd(const std::vector<Line>& lines, size_t section) {
    size_t i = section + 1;
    while (i < lines.size() && !IsSectionHeader(lines[i])) ++i;
    return i;
}

// The section's registration line; one is made when the section has none.
size_t FindOrMakeRegistrationLine(std::vector<Line>& lines, size_t section) {
    size_t end = SectionEnd(lines, section);
    for (size_t i = section + 1; i < end; ++i) {
        if (IsRegistrationLine(lines[i])) return i;
    }
    size_t slot = section + 1;
    if (slot < end && Trim(lines[slot].text).empty()) {
        lines[slot].text = kDefaultRegistrationLine;
    } else {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(slot),
                     Line{std::string(kDefaultRegistrationLine), std::string(kCrLf)});
    }
    return slot;
}

// Appends the name; directly after the equals sign when the list is empty.
void AppendImplementation(std::string& registration) {
    size_t equals = registration.find('=');
    bool emptyList = Trim(std::string_view(registration).substr(equals + 1)).empty();
    if (!emptyList) registration += ',';
    registration += kImplementationName;
}

std::string JoinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

// Whether one entry of the comma-separated list is QUARLEX, blanks around it
// aside. A longer name that contains it (QUARLEX32X) is another driver's.
bool ListsImplementation(std::string_view list) {
    for (size_t start = 0;;) {
        size_t comma = list.find(',', start);
        std::string_view entry = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (Trim(entry) == kImplementationName) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

// The list of a registration line: what follows its equals sign.
std::string_view ListOf(const std::string& registration) {
    return std::string_view(registration).substr(registration.find('=') + 1);
}

// The registration line's list without the entries that are QUARLEX.
std::string WithoutImplementation(std::string_view list, bool* removed) {
    std::string kept;
    bool first = true;
    for (size_t start = 0;;) {
        size_t comma = list.find(',', start);
        std::string_view entry = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (Trim(entry) == kImplementationName) {
            *removed = true;
        } else {
            if (!first) kept += ',';
            kept += entry;
            first = false;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return kept;
}

}  // namespace

UnregistrationResult UnregisterImplementation(std::string_view masterFile) {
    std::vector<Line> lines = SplitLines(masterFile);
    size_t section = FindSupportSection(lines);
    UnregistrationResult result;
    if (section < lines.size()) {
        size_t end = SectionEnd(lines, section);
        for (size_t i = section + 1; i < end; ++i) {
            if (!IsRegistrationLine(lines[i])) continue;
            std::string& text = lines[i].text;
            size_t equals = text.find('=');
            text = text.substr(0, equals + 1) +
                   WithoutImplementation(std::string_view(text).substr(equals + 1), &result.removed);
            break;
        }
    }
    result.content = result.removed ? JoinLines(lines) : std::string(masterFile);
    return result;
}

bool IsUnusedMasterFile(std::string_view masterFile) {
    for (const Line& line : SplitLines(masterFile)) {
        if (Trim(line.text).empty() || IsSupportSection(line)) continue;
        if (IsRegistrationLine(line) && Trim(ListOf(line.text)).empty()) continue;
        return false;
    }
    return true;
}

RegistrationResult RegisterImplementation(std::string_view masterFile) {
    std::vector<Line> lines = SplitLines(masterFile);
    size_t section = FindSupportSection(lines);
    if (section == lines.size()) {
        section = 0;
        lines.insert(lines.begin(), Line{});
    }
    lines[section] = Line{std::string(kSectionLine), std::string(kCrLf)};

    size_t registration = FindOrMakeRegistrationLine(lines, section);
    RegistrationResult result;
    result.alreadyRegistered = ListsImplementation(ListOf(lines[registration].text));
    if (!result.alreadyRegistered) AppendImplementation(lines[registration].text);
    if (registration + 1 == lines.size()) lines[registration].end.clear();

    result.content = JoinLines(lines);
    return result;
}

}  // namespace setup
