#include "driver/j1939/address_slot.h"

void ResetAddressSlot(AddressSlot& slot) {
    slot.ProtocolId = 0;
    slot.OwnerClient = -1;
    for (bool& member : slot.Members) member = false;
    slot.Address = kFreeAddress;
    for (uint8_t& byte : slot.Name) byte = 0;
    slot.Claim = ClaimFields{};
    ResetTransportFields(slot.Transport);
}
