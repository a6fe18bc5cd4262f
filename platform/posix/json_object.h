// A small reader for the JSON files of J2534 registrations: one object whose
// string members are reported, every other value checked and skipped.
#pragma once

#include <string>
#include <string_view>

namespace plat::posix {

// Calls member(key, value) for every member of the object in text whose value
// is a string (escapes decoded). Returns false when text is not exactly one
// well-formed JSON object (blanks around it allowed); members may have been
// reported by then.
bool ReadJsonStringMembers(std::string_view text,
                           void (*member)(const std::string& key, const std::string& value, void* context),
                           void* context);

}  // namespace plat::posix
