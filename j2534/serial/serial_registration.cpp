#include <cctype>

#include "j2534/serial/serial_registration.h"

namespace qsim {

bool ListenOnlyText(const std::string& text) {
    std::string lower;
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "1" || lower == "true" || lower == "yes";
}

}  // namespace qsim
