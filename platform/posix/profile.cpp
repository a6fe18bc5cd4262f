// Profile (INI) files read with the rules of GetPrivateProfileStringA and
// GetPrivateProfileIntA: sections and keys compare without regard to case,
// only the first matching section is searched and its first matching key
// wins, blanks around names and values are dropped, quotes around a whole
// value are removed, and the default stands in for anything missing.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/text_copy.h"

namespace plat {
namespace {

// Larger files are not profile files; reading them would only cost memory.
constexpr long kMaximumFileSize = 16L * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The file path names, found without regard to the letter case of its name.
FILE* OpenProfile(const char* path) {
    if (FILE* file = std::fopen(path, "rb")) return file;
    std::string found(std::strlen(path) + 1, '\0');
    if (FindFileIgnoringCase(path, found.data(), found.size()) == 0) return nullptr;
    return std::fopen(found.c_str(), "rb");
}

bool ReadWholeFile(const char* path, std::string* content) {
    FILE* file = OpenProfile(path);
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size <= kMaximumFileSize && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        content->resize(static_cast<size_t>(size));
        ok = std::fread(content->data(), 1, content->size(), file) == content->size();
    }
    std::fclose(file);
    return ok;
}

// The name of a section header line "[name]", or false for other lines.
bool SectionHeader(std::string_view line, std::string_view* name) {
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;  // read as a key line, as Windows does
    *name = Trim(line.substr(1, close - 1));
    return true;
}

// Finds the value of key in the first section named section.
bool FindValue(std::string_view content, std::string_view section, std::string_view key, std::string_view* value) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);  // UTF-8 byte order mark
    bool inSection = false;
    while (!content.empty()) {
        size_t end = content.find('\n');
        std::string_view line = Trim(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        std::string_view name;
        if (SectionHeader(line, &name)) {
            if (inSection) return false;  // only the first matching section counts
            inSection = EqualNoCase(name, section);
            continue;
        }
        if (!inSection || line.empty() || line.front() == ';') continue;
        // A line without '=' names a key that has no value: when it is the
        // first match, the lookup gives the default, as on Windows.
        size_t equals = line.find('=');
        if (EqualNoCase(Trim(line.substr(0, equals)), key)) {
            if (equals == std::string_view::npos) return false;
            *value = Trim(line.substr(equals + 1));
            return true;
        }
    }
    return false;
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The default loses its trailing blanks, as Windows documents.
std::string_view DefaultText(const char* defaultValue) {
    std::string_view text = defaultValue != nullptr ? defaultValue : "";
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out, size_t outSize,
                         const char* path) {
    if (out == nullptr || outSize == 0) return 0;
    // Listing sections or keys (a null section or key) is not offered.
    if (section == nullptr || key == nullptr) {
        out[0] = '\0';
        return 0;
    }
    std::string content;
    std::string_view value;
    if (path != nullptr && ReadWholeFile(path, &content) && FindValue(content, Trim(section), Trim(key), &value)) {
        value = StripQuotes(value);
    } else {
        value = DefaultText(defaultValue);
    }
    return posix::CopyCut(out, outSize, value.data(), value.size());
}

int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    char text[64];
    // An empty value counts as missing, as with GetPrivateProfileIntA.
    if (ReadProfileString(section, key, "", text, sizeof text, path) == 0) return defaultValue;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Unsigned arithmetic: an overlong number wraps, as the Windows conversion does.
    uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) number = number * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - number : number);
}

}  // namespace plat
