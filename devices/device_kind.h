#pragma once
// The seven device classes of the family, as data for code that all of them share.

enum DeviceKind {
    KIND_OXR01,     // product id 4, first generation
    KIND_OXR03,     // product id 7, third generation
    KIND_OXR04,     // product id 8, fourth generation
    KIND_OXR04_92,  // product id 9
    KIND_OXR04_93,  // product id 10
    KIND_OXR05_94,  // product id 11, fifth generation
    KIND_OXR05_D2,  // product id 12
};
