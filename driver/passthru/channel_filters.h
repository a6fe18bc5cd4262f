// The J2534 filter set-ups that the connections and the commands request on a
// client's channel. Worker thread only (the filter messages are shared scratch).
#pragma once

#include <cstdint>

// Size of an RP1210 ISO 15765 flow-control filter record as read here:
// addressing type, incoming id (4 bytes) and extension byte, outgoing id
// (4 bytes) and extension byte, block size, STmin.
constexpr int kFlowControlRecordSize = 13;

// The id a J2534 library may hand out that the driver's records read as "no
// filter" (-1 in a 32-bit signed field): refused where it would be kept so.
constexpr uint32_t kUnusableFilterId = 0xFFFFFFFFu;

// Starts the connection's pass-all filter unless it has one: STATUS_NOERROR,
// or the J2534 status of a start that failed (the connection then keeps
// none; nothing is recorded, the caller reports it). A filter that the
// library hands out as kUnusableFilterId is stopped again: ERR_FAILED.
int32_t SetPassAllFilter(int clientIndex);

// Stops the connection's pass-all filter. One the library failed to stop is
// logged and kept, unless the library no longer knows its id.
void StopPassAllFilter(int clientIndex);

// Starts an ISO 15765 flow-control filter from the first 13 bytes of record
// and sets its block size and STmin. The J2534 status of the filter start goes
// to *status. Returns the FilterID, or -1 (a filter handed out as
// kUnusableFilterId is stopped again: -1 with *status ERR_FAILED). The filter
// is the caller's alone; AddFlowControlFilter is the form that shares.
int32_t SetFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status);

// Flow-control filters shared by the clients of a channel. The channel keeps
// one list of the filters running on it, each with the clients that asked for
// it; a filter runs while at least one of them still holds it.

// Capacity of a channel's list of flow-control filters.
constexpr int kChannelFlowFilters = 64;

// Makes the client hold the flow-control filter that the first 13 bytes of
// record describe on its channel: joins the channel's running filter with the
// same identifiers, else starts it; then sets the channel's block size and
// STmin from the record. *status gets the J2534 status of the start (0 when
// the filter was already running). Returns the filter's entry in the channel's
// list (0..63, stable while the filter runs), or -1 when it could not be
// started or the list is full (then *status is ERR_EXCEEDED_LIMIT).
int32_t AddFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status);

// The client gives up every flow-control filter it holds on its channel; a
// filter that no other client of the channel holds is stopped (a failure is
// logged "   Error stopping J2534 Flow filter %ld"). For the clear command and
// for a disconnect that leaves the channel to others.
void ReleaseFlowControlFilters(int clientIndex);

// Number of flow-control filters the client holds on its channel.
int FlowControlFiltersHeld(int clientIndex);

// Empties a channel's list without calling the library: the channel has
// closed (its filters ended with it) or its record starts a new channel.
void ForgetFlowControlFilters(int connectIndex);
