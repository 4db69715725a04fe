#pragma once
// The setting ids of each device class as the protocol's setting tables give them: kind,
// element count and the length of the write packet. Transcribed by hand, apart from the
// product's own tables, so that the simulated devices and the tests that check the
// product's writes share one independent copy.

#include <cstdint>
#include <vector>

namespace sim {

// The seven classes in product-id order: 4, 7, 8, 9, 10, 11, 12.
constexpr int SIM_CLASS_COUNT = 7;
extern const uint16_t SIM_CLASS_PRODUCT_IDS[SIM_CLASS_COUNT];

// Index of the class of a product id in SIM_CLASS_PRODUCT_IDS; -1 for any other id.
int ClassIndexOfProduct(uint16_t productId);

struct SettingLayout {
    enum Kind { NONE, SCALAR, INDEXED };
    Kind kind = NONE;
    int elements = 0;      // 1 for a scalar, the element count of an indexed setting
    int packetLength = 0;  // of one write: [0x01, id, value] or [0x02, id, index, element]

    // The value (or element) bytes of one write; 0 for NONE.
    int ValueBytes() const { return kind == SCALAR ? packetLength - 2 : kind == INDEXED ? packetLength - 3 : 0; }
};

// The layout of setting id in a class; NONE for an id the class does not write, and for
// a class index out of range.
SettingLayout LayoutOf(int classIndex, int id);
// Every id the class writes, ascending.
std::vector<int> SettingIds(int classIndex);

}  // namespace sim
