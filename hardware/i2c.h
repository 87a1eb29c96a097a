// TI2C: the record at the start of every chip object. It binds the card's I2C access library by name and
// keeps the five entries the chip uses; chip registers are written as (8-bit bus write address, subaddress,
// value), the read address being the write address + 1.
#pragma once

#include <cstdint>

using TWriteI2CByte = uint8_t (*)(uint8_t address, uint8_t subaddress, uint8_t value);
using TReadI2CByte = uint8_t (*)(uint8_t address, uint8_t subaddress);
using TReadI2C = uint8_t (*)(uint8_t address);
using TWriteI2C = uint8_t (*)(uint8_t address, uint8_t value);
using TDetectI2CDevice = uint8_t (*)(uint8_t address);

struct TI2C {
    void* Module = nullptr; // library handle; the library is never unloaded
    uint8_t Address = 0;    // 8-bit bus address, read/write bit clear
    uint8_t Loaded = 0;     // boolean
    TWriteI2CByte WriteI2CByte = nullptr;
    TReadI2CByte ReadI2CByte = nullptr;
    TReadI2C ReadI2C = nullptr;
    TWriteI2C WriteI2C = nullptr;
    TDetectI2CDevice DetectI2CDevice = nullptr;

    // Loads the library and resolves the NT entries when the settings' OSKind is 3..6, the 9X entries
    // otherwise. A library that cannot be loaded or lacks one of the five entries leaves the record unbound
    // and returns false.
    bool Load();
    // DetectI2CDevice(Address) up to 5 times, stopping at the first nonzero answer.
    bool Detect();
};

namespace vistrel::hardware {

// The file name the I2C library is loaded by (the system's "I2CPORT.DLL").
inline constexpr const char* kI2cLibraryName = "libi2cport.so";

// Tests point Load at another library (a recording bus, one that lacks entries); nullptr restores the name.
void SetI2cLibraryNameForTesting(const char* name);

} // namespace vistrel::hardware
