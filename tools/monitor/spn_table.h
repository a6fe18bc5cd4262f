// The parameters (SPNs) the monitor decodes: where each sits in its parameter
// group, how its raw value scales to a physical one, and the ranges that mean
// "not available" and "error" rather than a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SpnDefinition {
    uint32_t spn;
    uint32_t pgn;
    const char* name;
    uint8_t startByte;  // 1..8, the byte that holds the least significant bit
    uint8_t startBit;   // 1..8 within that byte
    uint8_t bits;       // length; 8, 16 and 32 bits span whole bytes, least significant first
    double resolution;  // physical units per bit
    double offset;      // physical value of raw 0
    const char* unit;
    uint8_t decimals;  // shown in the trace and the live view
};

// What a raw value means. For whole-byte parameters the most significant byte
// decides: FF not available, FE error, FB..FD reserved (parameter-specific
// indicators), anything lower a value. Shorter fields: all ones not available,
// all ones but the lowest bit error.
enum class SpnState : uint8_t { Valid, NotAvailable, Error, Reserved };

struct SpnReading {
    const SpnDefinition* definition = nullptr;
    SpnState state = SpnState::NotAvailable;
    uint32_t raw = 0;
    double value = 0.0;  // physical, when Valid
};

std::span<const SpnDefinition> SpnDefinitions();
// The definition of a parameter, nullptr when the table has none.
const SpnDefinition* FindSpn(uint32_t spn);
// Reads one parameter from its group's data; false when the data is too short.
bool ReadSpn(const SpnDefinition& definition, const uint8_t* data, size_t size, SpnReading* out);
// Every parameter of the table that a message of the group carries, in table order.
std::vector<SpnReading> ReadSpns(uint32_t pgn, const uint8_t* data, size_t size);
// "1402.6 rpm", or "not available", "error", "reserved".
std::string SpnValueText(const SpnReading& reading);
// "engine speed 1402.6 rpm".
std::string SpnReadingText(const SpnReading& reading);
// The value with every digit its resolution gives ("20.00390625"), for files;
// "" when the reading holds no value.
std::string SpnExactText(const SpnReading& reading);
