#include "j2534/socketcan/can_config.h"

#include <string>

#include "j2534/os.h"
#include "j2534/own_registration.h"

namespace qsim {

CanInterfaces ReadCanInterfaces() {
    CanInterfaces result{"can0", "can1"};
    // Only the registration naming this library's file: QuarlexCan is
    // found by its path alone.
    RegistrationKeys keys;
    if (FindOwnRegistration(nullptr, &keys)) {
        if (!keys["INTERFACE"].empty()) result.first = keys["INTERFACE"];
        if (!keys["INTERFACE2"].empty()) result.second = keys["INTERFACE2"];
    }
    std::string first = os::GetEnv("QUARLEX_CAN_INTERFACE");
    std::string second = os::GetEnv("QUARLEX_CAN_INTERFACE2");
    if (!first.empty()) result.first = first;
    if (!second.empty()) result.second = second;
    return result;
}

}  // namespace qsim
