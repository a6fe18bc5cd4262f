// Recursive-descent JSON reading with a depth limit, so that a hostile or
// broken file can neither overflow the stack nor stop the enumeration.
#include "platform/posix/json_object.h"

#include <cstdint>

namespace plat::posix {
namespace {

constexpr int kMaximumDepth = 64;

struct Reader {
    std::string_view text;
    size_t pos = 0;
    // The first thing found wrong, and where.
    const char* failure = nullptr;
    size_t failurePos = 0;

    bool Fail(const char* what) {
        if (failure == nullptr) {
            failure = what;
            failurePos = pos;
        }
        return false;
    }

    bool AtEnd() const { return pos >= text.size(); }
    char Peek() const { return AtEnd() ? '\0' : text[pos]; }
    void SkipBlanks() {
        while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
    }
    bool Take(char c) {
        SkipBlanks();
        if (Peek() != c) return false;
        ++pos;
        return true;
    }
    bool TakeWord(std::string_view word) {
        if (text.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
};

void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool ReadHex4(Reader& r, uint32_t* code) {
    if (r.pos + 4 > r.text.size()) return false;
    *code = 0;
    for (int i = 0; i < 4; ++i) {
        char c = r.text[r.pos++];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        *code = *code * 16 + digit;
    }
    return true;
}

bool ReadEscape(Reader& r, std::string* out) {
    if (r.AtEnd()) return r.Fail("a string without its closing quote");
    char c = r.text[r.pos++];
    switch (c) {
        case '"':
        case '\\':
        case '/': out->push_back(c); return true;
        case 'b': out->push_back('\b'); return true;
        case 'f': out->push_back('\f'); return true;
        case 'n': out->push_back('\n'); return true;
        case 'r': out->push_back('\r'); return true;
        case 't': out->push_back('\t'); return true;
        case 'u': {
            uint32_t code;
            if (!ReadHex4(r, &code)) return r.Fail("a \\u escape without four hexadecimal digits");
            // Surrogate halves stand for characters no registration needs.
            AppendUtf8(code >= 0xD800 && code <= 0xDFFF ? '?' : code, out);
            return true;
        }
        default: --r.pos; return r.Fail("an unknown escape sequence in a string");
    }
}

// Reads a string; the opening quote is next (after blanks). expected tells
// what was looked for when no string is there.
bool ReadString(Reader& r, std::string* out, const char* expected) {
    if (!r.Take('"')) return r.Fail(expected);
    out->clear();
    while (!r.AtEnd()) {
        char c = r.text[r.pos++];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) {
            --r.pos;
            return r.Fail(c == '\n' ? "a string without its closing quote on its line"
                                    : "a control character in a string (write it as an escape)");
        }
        if (c != '\\') {
            out->push_back(c);
        } else if (!ReadEscape(r, out)) {
            return false;
        }
    }
    return r.Fail("a string without its closing quote");
}

constexpr char kMemberName[] = "expected a member name in double quotes";
constexpr char kValue[] = "expected a value (a string, number, object, array, true, false or null)";

bool SkipDigits(Reader& r) {
    size_t start = r.pos;
    while (r.Peek() >= '0' && r.Peek() <= '9') ++r.pos;
    return r.pos > start;
}

bool SkipNumber(Reader& r) {
    if (r.Peek() == '-') ++r.pos;
    if (r.Peek() == '0') {
        ++r.pos;
    } else if (!SkipDigits(r)) {
        return r.Fail(kValue);
    }
    if (r.Peek() == '.') {
        ++r.pos;
        if (!SkipDigits(r)) return r.Fail("a number without digits after its point");
    }
    if (r.Peek() == 'e' || r.Peek() == 'E') {
        ++r.pos;
        if (r.Peek() == '+' || r.Peek() == '-') ++r.pos;
        if (!SkipDigits(r)) return r.Fail("a number without digits in its exponent");
    }
    return true;
}

bool SkipValue(Reader& r, int depth);

// Reads "{ members }" or "[ values ]" after its opening bracket.
bool SkipContainer(Reader& r, char close, bool members, int depth) {
    if (depth > kMaximumDepth) return r.Fail("objects and arrays nested too deeply");
    if (r.Take(close)) return true;
    std::string key;
    do {
        if (members && !ReadString(r, &key, kMemberName)) return false;
        if (members && !r.Take(':')) return r.Fail("expected ':' after the member name");
        if (!SkipValue(r, depth)) return false;
    } while (r.Take(','));
    if (r.Take(close)) return true;
    return r.Fail(members ? "expected ',' or '}' after a member" : "expected ',' or ']' after a value");
}

bool SkipValue(Reader& r, int depth) {
    r.SkipBlanks();
    std::string ignored;
    switch (r.Peek()) {
        case '"': return ReadString(r, &ignored, kValue);
        case '{': ++r.pos; return SkipContainer(r, '}', true, depth + 1);
        case '[': ++r.pos; return SkipContainer(r, ']', false, depth + 1);
        case 't': return r.TakeWord("true") || r.Fail(kValue);
        case 'f': return r.TakeWord("false") || r.Fail(kValue);
        case 'n': return r.TakeWord("null") || r.Fail(kValue);
        default: return SkipNumber(r);
    }
}

bool ReadMembers(Reader& r, void (*member)(const std::string& key, const std::string& value, void* context),
                 void* context) {
    if (!r.Take('{')) return r.Fail(r.AtEnd() ? "no JSON object in the file" : "expected '{' to open the object");
    if (r.Take('}')) return true;
    std::string key;
    std::string value;
    do {
        if (!ReadString(r, &key, kMemberName)) return false;
        if (!r.Take(':')) return r.Fail("expected ':' after the member name");
        r.SkipBlanks();
        if (r.Peek() == '"') {
            if (!ReadString(r, &value, kValue)) return false;
            member(key, value, context);
        } else if (!SkipValue(r, 1)) {
            return false;
        }
    } while (r.Take(','));
    return r.Take('}') || r.Fail("expected ',' or '}' after a member");
}

size_t LineOf(std::string_view text, size_t pos) {
    size_t line = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

}  // namespace

bool ReadJsonStringMembers(std::string_view text,
                           void (*member)(const std::string& key, const std::string& value, void* context),
                           void* context, JsonError* error) {
    Reader r{text};
    bool read = ReadMembers(r, member, context);
    if (read) {
        r.SkipBlanks();
        read = r.AtEnd() || r.Fail("text after the object's closing '}'");
    }
    if (!read && error != nullptr) {
        error->line = LineOf(text, r.failurePos);
        error->what = r.failure != nullptr ? r.failure : "not a JSON object";
    }
    return read;
}

}  // namespace plat::posix
