#include "quarlex_app.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>

#include "support/private_registry.h"
#include "support/test_env.h"

namespace kerneltest {

namespace {

constexpr int16_t kLargestReceive = 1800;
constexpr const char kVendor[] = "Velmora Systems Inc.";

std::string PathOf(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string Ini() {
    return "[VendorInformation]\n"
           "Name=QUARLEX\n"
           "DebugLevel=1\n"
           "Devices=1\n"
           "Protocols=1\n"
           "[DeviceInformation1]\n"
           "DeviceID=1\n"
           "DeviceDescription=Velmora Systems KELT adapter\n"
           "DeviceName=KELT\n"
           "DeviceParams=J2534 KELT by " +
           std::string(kVendor) +
           "\n"
           "MultiCANChannels=2\n"
           "MultiJ1939Channels=2\n"
           "MultiISO15765Channels=2\n"
           "[ProtocolInformation1]\n"
           "ProtocolString=J1939\n"
           "ProtocolSpeed=125,250,500,1000,Auto\n"
           "Devices=1\n";
}

// QuarlexCan's registration under the KELT model's J2534 name and vendor,
// with the interfaces of its two CAN pairs.
std::string Registration(const std::string& library) {
    return "{\"NAME\": \"KELT\", \"VENDOR\": \"" + std::string(kVendor) + "\", \"FUNCTION_LIB\": \"" + library +
           "\", \"INTERFACE\": \"vcan0\", \"INTERFACE2\": \"vcan1\"}";
}

template <typename F>
bool Bind(void* handle, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(dlsym(handle, name));
    return *entry != nullptr;
}

uint32_t PgnOfReceived(const Bytes& m) { return m[4] | (m[5] << 8) | (uint32_t(m[6]) << 16); }

}  // namespace

Bytes J1939TxMessage(uint32_t pgn, uint8_t howPriority, uint8_t source, uint8_t destination, const Bytes& data) {
    Bytes m = {uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), howPriority, source, destination};
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes ProtectBuffer(uint8_t address, const Bytes& name, uint8_t mode) {
    Bytes b = {address};
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(mode);
    return b;
}

QuarlexApp::QuarlexApp() : registry_(std::make_unique<testenv::PrivateRegistry>()) {}

QuarlexApp::~QuarlexApp() {
    // Unloading detaches the driver: it closes its devices and channels.
    if (handle_ != nullptr) dlclose(handle_);
}

std::string QuarlexApp::Load() {
    std::string can = PathOf("QUARLEX_CAN_LIBRARY", "/opt/libQuarlexCan.so");
    return LoadWith("quarlexcan.json", Registration(can), Ini());
}

std::string QuarlexApp::LoadWith(const std::string& fileName, const std::string& registration, const std::string& ini) {
    std::string driver = PathOf("QUARLEX_LIBRARY", "/opt/libQUARLEX.so");
    testenv::WriteFile(testenv::fs::path(std::getenv("HOME")) / ".passthru" / fileName, registration);
    registry_->WriteIni(ini);
    handle_ = dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return dlerror();
    bool bound = Bind(handle_, "RP1210_ClientConnect", &connect_) &&
                 Bind(handle_, "RP1210_ClientDisconnect", &disconnect_) &&
                 Bind(handle_, "RP1210_SendMessage", &send_) && Bind(handle_, "RP1210_ReadMessage", &read_) &&
                 Bind(handle_, "RP1210_SendCommand", &command_) && Bind(handle_, "RP1210_GetLastErrorMsg", &lastError_);
    return bound ? "" : "an export of " + driver + " is missing";
}

int16_t QuarlexApp::Connect(const char* protocol, int16_t device) { return connect_(0, device, protocol, 0, 0, 0); }

int16_t QuarlexApp::Disconnect(int16_t client) { return disconnect_(client); }

int16_t QuarlexApp::Send(int16_t client, const Bytes& message, int16_t block) {
    Bytes copy = message;
    return send_(client, reinterpret_cast<char*>(copy.data()), int16_t(copy.size()), 0, block);
}

bool QuarlexApp::Read(int16_t client, Bytes* message, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[kLargestReceive];
    do {
        int16_t n = read_(client, buffer, sizeof buffer, 1);
        if (n > 0) {
            message->assign(buffer, buffer + n);
            return true;
        }
        if (n < 0) return false;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool QuarlexApp::ReadPgn(int16_t client, uint32_t pgn, Bytes* message, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Read(client, message, int(left.count()))) return false;
        if (message->size() >= 10 && PgnOfReceived(*message) == pgn) return true;
    }
}

int16_t QuarlexApp::Command(int16_t client, int16_t number, Bytes buffer) {
    char none = 0;
    char* bytes = buffer.empty() ? &none : reinterpret_cast<char*>(buffer.data());
    return command_(number, client, bytes, int16_t(buffer.size()));
}

std::string QuarlexApp::ErrorText(int16_t code, int16_t client) {
    char text[256] = {};
    int sub = 0;
    lastError_(code, &sub, text, client);
    return text;
}

std::string QuarlexApp::Log() const {
    std::string text;
    for (const auto& file : testenv::FilesStartingWith(registry_->WindowsDirectory(), "DebugRP1210")) {
        text += testenv::ReadFile(file);
    }
    return text;
}

}  // namespace kerneltest
