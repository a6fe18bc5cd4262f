#include "driver/api/transfer.h"

#include "driver/api/handoff.h"
#include "driver/api/startup.h"
#include "driver/diag/errors.h"

namespace {

int16_t Fail(const char* prefix, const char* text, TransferReport report) {
    const char* separator = prefix[0] != '\0' ? ": " : "";
    if (report == TransferReport::LogError) {
        LOG_ERROR(142, "%s%s%s", prefix, separator, text);
        return 142;
    }
    return RETURN_ERROR(142, "%s%s%s", prefix, separator, text);
}

}  // namespace

int16_t Gate(const char* prefix) {
    if (!IsDllAttached()) return 128;
    if (EnsureInitialized() == 0) return 0;
    if (prefix[0] == '\0') return SET_ERROR(128, "DLL did not initialize correctly.");
    return SET_ERROR(128, "%s: DLL did not initialize correctly.", prefix);
}

int16_t Transfer(uint32_t message, ApiRequest* request, const char* prefix, uint32_t waitMs,
                 TransferReport report) {
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) return Fail(prefix, "Could not Create Semaphore", report);
    if (!PostHandOff(handOff, WorkerThreadId(), message, request)) {
        EndHandOff(handOff);
        return Fail(prefix, "Could not Post Thread Msg", report);
    }
    if (!WaitHandOff(handOff, waitMs)) return Fail(prefix, "Timeout waiting for Thread", report);
    EndHandOff(handOff);
    return 0;
}
