// The ports QuarlexSetup --serial-port writes into the registry, and those it
// refuses before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "setup/serial_registration.h"

namespace {

TEST(SerialPort, TheFormsQuarlexSerialOpensAreAccepted) {
    for (const char* port :
         {"COM5", "COM12", "\\\\.\\COM12", "192.168.7.1:3333", "slcan-wifi.local:3333", "[::1]:3333"}) {
        EXPECT_TRUE(setup::IsAcceptableSerialPort(port)) << port;
    }
    EXPECT_TRUE(setup::IsAcceptableSerialPort(std::string(64, 'C')));
}

TEST(SerialPort, EmptyLongBlankQuotedOrControlIsRefused) {
    for (const std::string& port : {std::string(), std::string(65, 'C'), std::string("COM 5"), std::string("COM5\""),
                                    std::string("COM5\r\n"), std::string("COM5\tx"),
                                    std::string("COM\0"
                                                "5",
                                                5),
                                    std::string("COM5\x7f"), std::string("COM5\xe9")}) {
        EXPECT_FALSE(setup::IsAcceptableSerialPort(port)) << port;
    }
}

}  // namespace
