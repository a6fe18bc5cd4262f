// The process-wide last-error record and the error-reporting operations.
// Recording always formats the text (cut to 255 characters) and sets the code;
// the text and the code are written together and read together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarlex_rp1210.h"

constexpr size_t kLastErrorTextSize = 256;

enum class ErrorTag { None, ReturnError, LogError, CheckInvalidClientId };

// Records code and text; writes "  <Error: ..." with the tag unless the tag is None.
int16_t RecordError(ErrorTag tag, int16_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Record, log tagged "RETURN_ERROR_Exp", yield the code.
#define RETURN_ERROR(code, ...) RecordError(ErrorTag::ReturnError, (code), __VA_ARGS__)
// Record, log tagged "LOG_ERROR_Exp"; the caller returns its own value.
#define LOG_ERROR(code, ...) ((void)RecordError(ErrorTag::LogError, (code), __VA_ARGS__))
// Record without logging, yield the code.
#define SET_ERROR(code, ...) RecordError(ErrorTag::None, (code), __VA_ARGS__)

// ERR_INVALID_CLIENT_ID when the id is outside 10..25, ERR_CLIENT_DISCONNECTED
// when its record is free, else 0;
// records and logs the failure.
int16_t CHECK_INVALIDCLIENTID(int16_t clientId);
// The same test, recording and logging nothing.
int16_t TEST_CLIENTID(int16_t clientId);
// ERR_INVALID_PORT_PARAM with "Pointer %s is NULL" when the pointer is NULL, else 0.
int16_t CHECK_POINTER(const void* pointer, const char* name);
// The I/O control variant: ERR_IOCTL_NULL_PARAMETER instead of ERR_INVALID_PORT_PARAM.
int16_t CHECK_IOCTL_POINTER(const void* pointer, const char* name);

// A consistent copy of the record.
struct LastError {
    int32_t code;
    char text[kLastErrorTextSize];
};
LastError ReadLastError();
// Clears the record (tests only: the driver never clears it).
void ClearLastError();
