// A trace of what goes over an adapter's link, for finding out why an
// adapter is not understood: with QUARLEX_SERIAL_TRACE naming a file, every
// line written ("> "), every message read ("< "), and every loss of the
// port ("! ") is appended to it with the time in milliseconds. Off (and
// free) without the variable.
#pragma once

#include <string_view>

namespace qsim {

// direction: '>' written, '<' read, '!' an event. Control characters are
// written as \r, \a and \xNN.
void SerialTrace(char direction, std::string_view text);

}  // namespace qsim
