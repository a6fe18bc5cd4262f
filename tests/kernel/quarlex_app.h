// An RP1210 application of QUARLEX inside the test machine: the driver
// loaded with dlopen and used only through its twelve exports, with
// QuarlexCan registered as the J2534 library of the KELT adapter (a JSON
// registration in a private HOME naming the vcan interfaces) and a
// QUARLEX.INI in a private Windows directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarlex_rp1210.h"

namespace testenv {
class PrivateRegistry;
}

namespace kerneltest {

using Bytes = std::vector<uint8_t>;

// A J1939 message in the RP1210 transmit layout: PGN least significant byte
// first, how/priority, source, destination, data.
Bytes J1939TxMessage(uint32_t pgn, uint8_t howPriority, uint8_t source, uint8_t destination, const Bytes& data);
// The 10-byte buffer of Protect J1939 Address.
Bytes ProtectBuffer(uint8_t address, const Bytes& name, uint8_t mode);

constexpr uint8_t kBlockTillClaim = 0;

class QuarlexApp {
  public:
    QuarlexApp();
    ~QuarlexApp();
    QuarlexApp(const QuarlexApp&) = delete;
    QuarlexApp& operator=(const QuarlexApp&) = delete;

    // Writes the registration and the INI file, then loads the driver. The
    // text of a failure, or "".
    std::string Load();
    // The same with another J2534 library: its registration (a JSON
    // object) in the file of that name, and the INI file's text.
    std::string LoadWith(const std::string& fileName, const std::string& registration, const std::string& ini);

    int16_t Connect(const char* protocol, int16_t device = 1);
    int16_t Disconnect(int16_t client);
    int16_t Send(int16_t client, const Bytes& message, int16_t block = 0);
    // The next message of the client within timeoutMs (blocking reads,
    // repeated): its bytes in the receive layout without the echo byte.
    bool Read(int16_t client, Bytes* message, int timeoutMs = 10000);
    // The next message of the PGN (bytes 4..6 of the receive layout) within
    // timeoutMs; others are passed over.
    bool ReadPgn(int16_t client, uint32_t pgn, Bytes* message, int timeoutMs = 10000);
    int16_t Command(int16_t client, int16_t number, Bytes buffer);
    // The driver's text of an error code: "code: detail" when it is the
    // last error recorded.
    std::string ErrorText(int16_t code, int16_t client = 10);
    // The driver's debug log, for failure messages.
    std::string Log() const;

  private:
    std::unique_ptr<testenv::PrivateRegistry> registry_;
    void* handle_ = nullptr;
    fxRP1210_ClientConnect connect_ = nullptr;
    fxRP1210_ClientDisconnect disconnect_ = nullptr;
    fxRP1210_SendMessage send_ = nullptr;
    fxRP1210_ReadMessage read_ = nullptr;
    fxRP1210_SendCommand command_ = nullptr;
    fxRP1210_GetLastErrorMsg lastError_ = nullptr;
};

}  // namespace kerneltest
