// The adapter models the driver supports, in one table by DeviceType 1..11:
// the device a model stands for when the driver INI file describes none, the
// text of a DeviceDescription that names it, the J2534 registration that
// serves it, and how its ISO 15765 channels carry mixed traffic.
//
// Types 1..9 are vendors' adapters. Type 10 is QuarlexSim, the virtual
// adapter, and type 11 QuarlexSerial, J2534 over SLCAN serial adapters: each
// is served only by a library registered under its own identity (NAME
// "QuarlexSim" or "QuarlexSerial", VENDOR "QUARLEX").
#pragma once

#include <cstdint>

constexpr int kDeviceModelCount = 11;
// Without a driver INI file the driver offers the devices of types 1..9, as
// it always has; QuarlexSim's and QuarlexSerial's devices are offered when
// the INI file lists them.
constexpr int kBuiltInDevices = 9;

// A J2534 registration's identity (its NAME and VENDOR), compared byte for
// byte.
struct ModelRegistration {
    const char* Name;
    const char* Vendor;
};

struct DeviceModel {
    int16_t DeviceType;
    // The default device of this type: its DeviceID is the type.
    const char* DefaultName;
    // Found anywhere in an upper-cased DeviceDescription, this text gives the
    // type; the texts are tried by MatchOrder (1 first), so that a longer
    // name is tried before a text it contains. nullptr: never recognised.
    const char* DescriptionText;
    int MatchOrder;
    ModelRegistration Registration;
    // ISO 15765 channels take CAN_MIXED_FORMAT "all frames" (else "on").
    bool MixedAllFrames;
};

// The model of a DeviceType 1..11, or nullptr for any other type.
const DeviceModel* DeviceModelOf(int deviceType);
// The model whose DescriptionText the upper-cased description contains,
// trying the texts by MatchOrder; nullptr when none matches.
const DeviceModel* ModelOfDescription(const char* upperDescription);
