// The fake J2534 library as a library of its own, for tests that load the
// driver as an application does and register this library as the adapter's.
// Besides the J2534 functions it exports a few control calls for the test.
#include <cstring>
#include <string>

#include "support/fake_passthru.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C"
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FAKE_EXPORT int32_t PTAPI PassThruOpen(void* name, uint32_t* deviceId) { return fake::Entries().Open(name, deviceId); }
FAKE_EXPORT int32_t PTAPI PassThruClose(uint32_t deviceId) { return fake::Entries().Close(deviceId); }
FAKE_EXPORT int32_t PTAPI PassThruConnect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baud,
                                          uint32_t* channelId) {
    return fake::Entries().Connect(deviceId, protocolId, flags, baud, channelId);
}
FAKE_EXPORT int32_t PTAPI PassThruDisconnect(uint32_t channelId) { return fake::Entries().Disconnect(channelId); }
FAKE_EXPORT int32_t PTAPI PassThruReadMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    return fake::Entries().ReadMsgs(channelId, msgs, count, timeout);
}
FAKE_EXPORT int32_t PTAPI PassThruWriteMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    return fake::Entries().WriteMsgs(channelId, msgs, count, timeout);
}
FAKE_EXPORT int32_t PTAPI PassThruStartPeriodicMsg(uint32_t channelId, PASSTHRU_MSG* msg, uint32_t* msgId,
                                                   uint32_t interval) {
    return fake::Entries().StartPeriodicMsg(channelId, msg, msgId, interval);
}
FAKE_EXPORT int32_t PTAPI PassThruStopPeriodicMsg(uint32_t channelId, uint32_t msgId) {
    return fake::Entries().StopPeriodicMsg(channelId, msgId);
}
FAKE_EXPORT int32_t PTAPI PassThruStartMsgFilter(uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask,
                                                 PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    return fake::Entries().StartMsgFilter(channelId, type, mask, pattern, flowControl, filterId);
}
FAKE_EXPORT int32_t PTAPI PassThruStopMsgFilter(uint32_t channelId, uint32_t filterId) {
    return fake::Entries().StopMsgFilter(channelId, filterId);
}
FAKE_EXPORT int32_t PTAPI PassThruSetProgrammingVoltage(uint32_t deviceId, uint32_t pin, uint32_t voltage) {
    return fake::Entries().SetProgrammingVoltage(deviceId, pin, voltage);
}
FAKE_EXPORT int32_t PTAPI PassThruReadVersion(uint32_t deviceId, char* firmware, char* dll, char* api) {
    return fake::Entries().ReadVersion(deviceId, firmware, dll, api);
}
FAKE_EXPORT int32_t PTAPI PassThruGetLastError(char* description) { return fake::Entries().GetLastError(description); }
FAKE_EXPORT int32_t PTAPI PassThruIoctl(uint32_t channelId, uint32_t ioctlId, void* input, void* output) {
    return fake::Entries().Ioctl(channelId, ioctlId, input, output);
}

// ---- Control calls for tests ----

// Turns the reader-thread mode on (1) or off (0) for the devices opened next.
FAKE_EXPORT void PTAPI FakeJ2534_UseReaderThreads(uint32_t on) { fake::Fake().readerThreads = on != 0; }

// The frame that the reader threads receive over and over: a CAN frame of
// the protocol, with the receive status, of size bytes (identifier first).
FAKE_EXPORT void PTAPI FakeJ2534_SetReaderFrame(uint32_t protocolId, uint32_t rxStatus, const unsigned char* data,
                                                uint32_t size) {
    PASSTHRU_MSG msg = fake::MakeMessage(protocolId, 0, std::vector<uint8_t>(data, data + size));
    msg.RxStatus = rxStatus;
    msg.ExtraDataIndex = msg.DataSize;
    fake::Fake().readerFrame = msg;
}

// Puts one frame, as SetReaderFrame describes it, into the messages that
// PassThruReadMsgs hands out next.
FAKE_EXPORT void PTAPI FakeJ2534_QueueFrame(uint32_t protocolId, uint32_t rxStatus, const unsigned char* data,
                                            uint32_t size) {
    PASSTHRU_MSG msg = fake::MakeMessage(protocolId, 0, std::vector<uint8_t>(data, data + size));
    msg.RxStatus = rxStatus;
    msg.ExtraDataIndex = msg.DataSize;
    fake::QueueReceived(msg);
}

// Calls of the named J2534 function so far.
FAKE_EXPORT int32_t PTAPI FakeJ2534_CountOf(const char* function) { return fake::Fake().CountOf(function); }

// The next PassThruClose hangs until FakeJ2534_ReleaseHang (at most 60 s).
FAKE_EXPORT void PTAPI FakeJ2534_HangNextClose() { fake::HangNext("PassThruClose"); }
FAKE_EXPORT void PTAPI FakeJ2534_ReleaseHang() { fake::ReleaseHang(); }
FAKE_EXPORT int32_t PTAPI FakeJ2534_HangsLeft() { return fake::HangsLeft(); }

FAKE_EXPORT int32_t PTAPI FakeJ2534_ReaderThreadsRunning() { return fake::ReaderThreadsRunning(); }
FAKE_EXPORT int32_t PTAPI FakeJ2534_ReaderThreadsJoined() { return fake::ReaderThreadsJoined(); }
