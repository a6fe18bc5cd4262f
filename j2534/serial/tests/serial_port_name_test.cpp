// What names a port: COM ports in both spellings, POSIX device paths, a line
// rate after @, TCP host:port (IPv6 in brackets); and what names none.
#include <gtest/gtest.h>

#include "j2534/serial/serial_port_name.h"

namespace {

using qsim::PortName;

struct NameRow {
    const char* name;
    PortName::Kind kind;
    const char* path;
    uint16_t tcpPort;
    uint32_t baud;
};

const NameRow kNames[] = {
    {"COM5", PortName::Kind::Serial, "\\\\.\\COM5", 0, qsim::kDefaultLineBaud},
    {"com12", PortName::Kind::Serial, "\\\\.\\com12", 0, qsim::kDefaultLineBaud},
    {"\\\\.\\COM12", PortName::Kind::Serial, "\\\\.\\COM12", 0, qsim::kDefaultLineBaud},
    {"COM3@57600", PortName::Kind::Serial, "\\\\.\\COM3", 0, 57600},
    {"/dev/ttyACM0", PortName::Kind::Serial, "/dev/ttyACM0", 0, qsim::kDefaultLineBaud},
    {"/dev/serial/by-id/usb-CANable_8c005eb-if00", PortName::Kind::Serial, "/dev/serial/by-id/usb-CANable_8c005eb-if00",
     0, qsim::kDefaultLineBaud},
    {"/dev/ttyUSB1@3000000", PortName::Kind::Serial, "/dev/ttyUSB1", 0, 3000000},
    {"192.168.4.1:3333", PortName::Kind::Tcp, "192.168.4.1", 3333, qsim::kDefaultLineBaud},
    {"canbridge.local:23", PortName::Kind::Tcp, "canbridge.local", 23, qsim::kDefaultLineBaud},
    {"[::1]:65535", PortName::Kind::Tcp, "::1", 65535, qsim::kDefaultLineBaud},
};

TEST(SerialPortName, NamesReadToTheirPorts) {
    for (const NameRow& row : kNames) {
        PortName port;
        std::string why;
        ASSERT_TRUE(qsim::ParsePortName(row.name, &port, &why)) << row.name << ": " << why;
        EXPECT_EQ(row.kind, port.kind) << row.name;
        EXPECT_EQ(row.path, port.path) << row.name;
        EXPECT_EQ(row.tcpPort, port.tcpPort) << row.name;
        EXPECT_EQ(row.baud, port.baud) << row.name;
        EXPECT_EQ(row.name, port.text);
    }
}

TEST(SerialPortName, WhatNamesNoPortIsRefusedWithTheReason) {
    const std::pair<const char*, const char*> refused[] = {
        {"", "is not a port"},         {"ttyACM0", "is not a port"},   {"COM", "is not a port"},
        {"COMX", "is not a port"},     {"\\\\.\\", "is not a port"},   {"host:", "not host:port"},
        {":3333", "not host:port"},    {"host:0", "not host:port"},    {"host:65536", "not host:port"},
        {"host:33a", "not host:port"}, {"/dev/ttyACM0@", "line rate"}, {"/dev/ttyACM0@fast", "line rate"},
    };
    for (const auto& [name, reason] : refused) {
        PortName port;
        std::string why;
        EXPECT_FALSE(qsim::ParsePortName(name, &port, &why)) << name;
        EXPECT_NE(std::string::npos, why.find(reason)) << name << ": " << why;
    }
}

TEST(SerialPortName, TheSamePortInAnotherSpelling) {
    auto parsed = [](const char* name) {
        PortName port;
        std::string why;
        qsim::ParsePortName(name, &port, &why);
        return port;
    };
    EXPECT_TRUE(qsim::SamePort(parsed("COM5"), parsed("\\\\.\\com5")));
    EXPECT_TRUE(qsim::SamePort(parsed("COM5"), parsed("COM5@57600")));
    EXPECT_FALSE(qsim::SamePort(parsed("COM5"), parsed("COM6")));
    EXPECT_FALSE(qsim::SamePort(parsed("/dev/ttyACM0"), parsed("/dev/ttyacm0")));
    EXPECT_FALSE(qsim::SamePort(parsed("host:1"), parsed("host:2")));
}

}  // namespace
