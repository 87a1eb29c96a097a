// The slave side of the I2C lines that the graphics chip exposes on two CRTC registers. The driver
// bit-bangs them; every device of the card's bus answers here as it does through the I2C library.
#include "simcard/card_impl.h"

namespace vistrel::simcard {

namespace {

using Phase = PinState::Phase;

} // namespace

void Card::Impl::PinWrite(uint8_t value) {
    std::lock_guard lock(mu);
    PinState& p = pins;
    p.written = value;
    const bool newScl = value & 0x20, newSda = value & 0x10;
    auto sdaLine = [&] { return p.sdaMaster && p.sdaSlave; };

    auto setSda = [&](bool level) {
        const bool before = sdaLine();
        p.sdaMaster = level;
        const bool after = sdaLine();
        if (!p.scl || before == after) return;
        if (!after) { // START (or repeated START): data falls while the clock is high
            p.phase = Phase::Receive;
            p.bits = 0;
            p.shift = 0;
            p.addressPhase = true;
            p.sdaSlave = true;
        } else { // STOP
            p.phase = Phase::Idle;
            p.sdaSlave = true;
            p.dev = Dev::None;
        }
    };
    auto clockRise = [&] {
        p.scl = true;
        if (p.phase == Phase::Receive) {
            p.shift = uint8_t(p.shift << 1 | (sdaLine() ? 1 : 0));
            ++p.bits;
        } else if (p.phase == Phase::AckIn) {
            p.bits = sdaLine() ? 0 : 1; // remember whether the master acknowledged
        }
    };
    auto clockFall = [&] {
        p.scl = false;
        switch (p.phase) {
        case Phase::Receive:
            if (p.bits < 8) break;
            if (p.addressPhase) {
                p.dev = DeviceAt(p.shift);
                p.reading = p.shift & 1;
                if (p.dev == Dev::None) { // nobody answers: stay off the bus until the next START
                    p.phase = Phase::Idle;
                    break;
                }
                Begin(p.dev, p.reading);
            } else {
                WriteByte(p.dev, p.shift);
            }
            p.sdaSlave = false; // acknowledge during the ninth clock
            p.phase = Phase::AckOut;
            break;
        case Phase::AckOut:
            p.sdaSlave = true;
            p.addressPhase = false;
            p.bits = 0;
            if (p.reading) {
                p.shift = ReadByte(p.dev);
                p.phase = Phase::Send;
                p.sdaSlave = p.shift & 0x80;
            } else {
                p.shift = 0;
                p.phase = Phase::Receive;
            }
            break;
        case Phase::Send:
            if (++p.bits == 8) {
                p.sdaSlave = true;
                p.phase = Phase::AckIn;
                p.bits = 0;
            } else {
                p.sdaSlave = (p.shift >> (7 - p.bits)) & 1;
            }
            break;
        case Phase::AckIn:
            if (p.bits == 1) { // acknowledged: the next byte
                p.shift = ReadByte(p.dev);
                p.bits = 0;
                p.phase = Phase::Send;
                p.sdaSlave = p.shift & 0x80;
            } else {
                p.phase = Phase::Idle;
            }
            break;
        case Phase::Idle:
            break;
        }
    };

    // Both lines change with one register write. The master means data to change while the clock is low,
    // so a rising clock takes the new data first and a falling clock takes it after.
    if (newScl && !p.scl) {
        setSda(newSda);
        clockRise();
    } else if (!newScl && p.scl) {
        clockFall();
        setSda(newSda);
    } else {
        setSda(newSda);
    }
}

uint8_t Card::Impl::PinRead() {
    std::lock_guard lock(mu);
    const bool sda = pins.sdaMaster && pins.sdaSlave;
    return uint8_t((pins.scl ? 0x04 : 0) | (sda ? 0x08 : 0));
}

} // namespace vistrel::simcard
