// The four exports answered on the caller's thread, without the worker.
#pragma once

#include <cstdint>

int16_t GetErrorMsgOnCaller(int16_t errorCode, char* fpchDescription);
int16_t GetLastErrorMsgOnCaller(int16_t errorCode, int* psub_error_code, char* fpchDescription, int16_t clientId);
void ReadVersionOnCaller(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor);
int16_t ReadDetailedVersionOnCaller(int16_t clientId, char* fpchAPIVersionInfo, char* fpchDLLVersionInfo,
                                    char* fpchFWVersionInfo);
