// A minimal J2534 library for the binding tests, built in three variants:
// complete (with the two optional entries), without the optional entries
// (TEST_LIBRARY_NO_OPTIONAL), and without PassThruIoctl (TEST_LIBRARY_NO_IOCTL).
// Each entry answers with a value that tells the test it was reached.
#include <cstring>

#include "quarlex_j2534.h"

#if defined(_WIN32)
#define TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// PassThruOpen hands out this DeviceID, so a test sees the library's own entry.
constexpr uint32_t kLibraryDeviceId = 4711;

TEST_EXPORT int32_t PTAPI PassThruOpen(void*, uint32_t* deviceId) {
    *deviceId = kLibraryDeviceId;
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruClose(uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruConnect(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* channelId) {
    *channelId = 1;
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruDisconnect(uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruReadMsgs(uint32_t, PASSTHRU_MSG*, uint32_t* count, uint32_t) {
    *count = 0;
    return ERR_BUFFER_EMPTY;
}
TEST_EXPORT int32_t PTAPI PassThruWriteMsgs(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruStartPeriodicMsg(uint32_t, PASSTHRU_MSG*, uint32_t* msgId, uint32_t) {
    *msgId = 1;
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruStopPeriodicMsg(uint32_t, uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruStartMsgFilter(uint32_t, uint32_t, PASSTHRU_MSG*, PASSTHRU_MSG*, PASSTHRU_MSG*,
                                                 uint32_t* filterId) {
    *filterId = 1;
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruStopMsgFilter(uint32_t, uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruSetProgrammingVoltage(uint32_t, uint32_t, uint32_t) { return STATUS_NOERROR; }
TEST_EXPORT int32_t PTAPI PassThruReadVersion(uint32_t, char* firmware, char* dll, char* api) {
    std::strcpy(firmware, "test firmware");
    std::strcpy(dll, "test library");
    std::strcpy(api, "04.04");
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruGetLastError(char* text) {
    std::strcpy(text, "test library error");
    return STATUS_NOERROR;
}
#if !defined(TEST_LIBRARY_NO_IOCTL)
TEST_EXPORT int32_t PTAPI PassThruIoctl(uint32_t, uint32_t, void*, void*) { return STATUS_NOERROR; }
#endif
#if !defined(TEST_LIBRARY_NO_OPTIONAL)
TEST_EXPORT int32_t PTAPI PassThruReadIPSetup(uint32_t, char* text1, char* text2, char*, char*, char*) {
    std::strcpy(text1, "10.0.0.1");
    std::strcpy(text2, "255.0.0.0");
    return STATUS_NOERROR;
}
TEST_EXPORT int32_t PTAPI PassThruGetNextVoxtra(void*, void*, void*) { return 0; }
#endif
