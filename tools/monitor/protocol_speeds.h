// The bit rate a protocol string asks for, against the speeds that the
// implementation's INI file lists for its protocol ([ProtocolInformationN]
// ProtocolSpeed): what the monitor adds when a connect is refused.
#pragma once

#include <string>

#include "ini_catalog.h"

// The text after "Baud=" (any letter case) up to the next ',' or ';'; "" without one.
std::string BaudRateOf(const std::string& protocol);
// "the bit rate Baud=123 is not one of the speeds that .../QUARLEX.INI lists
// for J1939: 125, 250, 500, 1000, Auto" when the INI file lists speeds for the
// protocol and the asked one is not among them; "" otherwise.
std::string BaudRateDiagnosis(const IniImplementation& implementation, const std::string& protocol);
