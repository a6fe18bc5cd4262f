// A small reader for the JSON files of J2534 registrations: one object whose
// string members are reported, every other value checked and skipped.
#pragma once

#include <string>
#include <string_view>

namespace plat::posix {

// Where and why a text is not one JSON object: the line (1 first) of the
// first byte that does not fit, and what was expected there.
struct JsonError {
    size_t line = 0;
    std::string what;
};

// Calls member(key, value) for every member of the object in text whose value
// is a string (escapes decoded). Returns false when text is not exactly one
// well-formed JSON object (blanks around it allowed), and then fills *error
// when error is not nullptr; members may have been reported by then.
bool ReadJsonStringMembers(std::string_view text,
                           void (*member)(const std::string& key, const std::string& value, void* context),
                           void* context, JsonError* error = nullptr);

}  // namespace plat::posix
