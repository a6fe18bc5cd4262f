// Version constants of this build.
#pragma once

constexpr char kDllMajorVersion = '4';
constexpr char kDllMinorVersion = '3';
constexpr char kApiMajorVersion = '2';
constexpr char kApiMinorVersion = '0';
constexpr const char* kApiVersionText = "RP1210C, Ver 2.0";
constexpr const char* kDllVersionText = "4.3.0.0";
