// The video decoder chips. One static instance per class; start-up picks the current decoder by card model
// and everything else reaches it through the virtual operations, in slot order.
#pragma once

#include "hardware/i2c.h"

class TVideoIC : public TI2C {
public:
    virtual ~TVideoIC() = default;
    virtual bool Initialize() = 0;
    virtual void SetOutputOn() = 0;
    virtual void SetOutputOff() = 0;
    virtual void SetBrightness(uint8_t value) = 0;
    virtual void SetContrast(uint8_t value) = 0;
    virtual void SetSaturation(uint8_t value) = 0;
    virtual void SetHue(uint8_t value) = 0;
    virtual void SelectComposite() = 0;
    virtual void SelectSVideo() = 0;
    virtual void SelectTuner() = 0;
    virtual void SetNTSC_M() = 0;
    virtual void SetNTSC_N() = 0;
    virtual void SetNTSC443() = 0;
    virtual void SetPAL_BGHI() = 0;
    virtual void SetPAL_M() = 0;
    virtual void SetPAL_N() = 0;
    virtual void SetPAL443() = 0;
    virtual void SetSECAM() = 0;

    // The standard index of the settings (0 "NTSC-M" ... 7 "SECAM") to the eight operations above; any
    // other index selects NTSC-M.
    void SetStandard(int index);
    // One picture value by its on-screen item: 0 brightness, 1 contrast, 2 saturation, 3 hue; other items
    // write nothing.
    void SetPictureItem(int item, uint8_t value) {
        switch (item) {
        case 0:
            SetBrightness(value);
            break;
        case 1:
            SetContrast(value);
            break;
        case 2:
            SetSaturation(value);
            break;
        case 3:
            SetHue(value);
            break;
        default:
            break;
        }
    }

protected:
    void Write(uint8_t sub, uint8_t value) {
        if (WriteI2CByte) WriteI2CByte(Address, sub, value);
    }
};

// SAA7111A (K100, K200) and SAA7113A share their register layout and differ in values.
class TVideoIC_711x : public TVideoIC {
public:
    void SetOutputOn() override { Write(0x11, 0x0C); }
    void SetOutputOff() override { Write(0x11, 0x84); }
    void SetBrightness(uint8_t v) override { Write(0x0A, v); }
    void SetContrast(uint8_t v) override { Write(0x0B, v); }
    void SetSaturation(uint8_t v) override { Write(0x0C, v); }
    void SetHue(uint8_t v) override { Write(0x0D, v); }
    void SetNTSC_M() override { Standard(0); }
    void SetNTSC_N() override { Standard(1); }
    void SetNTSC443() override { Standard(2); }
    void SetPAL_BGHI() override { Standard(3); }
    void SetPAL_M() override { Standard(4); }
    void SetPAL_N() override { Standard(5); }
    void SetPAL443() override { Standard(6); }
    void SetSECAM() override { Standard(7); }

protected:
    virtual uint8_t Reg08(int standard) const = 0;
    void Standard(int standard);
};

class TVideoIC_7111A final : public TVideoIC_711x {
public:
    TVideoIC_7111A() { Address = 0x48; }
    bool Initialize() override;
    void SelectComposite() override { Write(0x02, 0xD3); }
    void SelectSVideo() override { Write(0x02, 0xD4); }
    void SelectTuner() override { Write(0x02, 0xD0); }

protected:
    uint8_t Reg08(int standard) const override;
};

class TVideoIC_7113A final : public TVideoIC_711x {
public:
    TVideoIC_7113A() { Address = 0x48; }
    bool Initialize() override;
    void SelectComposite() override { Write(0x02, 0xE3); }
    void SelectSVideo() override { Write(0x02, 0xE6); }
    // The K600 (model code 5) wires its tuner to the decoder's second analogue input.
    void SelectTuner() override;

protected:
    uint8_t Reg08(int standard) const override;
};

class TVideoIC_7108 final : public TVideoIC {
public:
    TVideoIC_7108() { Address = 0x40; }
    bool Initialize() override;
    // The SAA7108's output stays on: the card drives its port enables itself.
    void SetOutputOn() override {}
    void SetOutputOff() override {}
    void SetBrightness(uint8_t v) override { Write(0x0A, v); }
    void SetContrast(uint8_t v) override { Write(0x0B, v); }
    void SetSaturation(uint8_t v) override { Write(0x0C, v); }
    void SetHue(uint8_t v) override { Write(0x0D, v); }
    void SelectComposite() override { Write(0x02, 0xE3); }
    void SelectSVideo() override { Write(0x02, 0xE6); }
    void SelectTuner() override { Write(0x02, 0xE0); }
    void SetNTSC_M() override { Standard(0); }
    void SetNTSC_N() override { Standard(1); }
    void SetNTSC443() override { Standard(2); }
    void SetPAL_BGHI() override { Standard(3); }
    void SetPAL_M() override { Standard(4); }
    void SetPAL_N() override { Standard(5); }
    void SetPAL443() override { Standard(6); }
    void SetSECAM() override { Standard(7); }

private:
    void Standard(int standard);
};

extern TVideoIC_7111A VideoIC_7111A;
extern TVideoIC_7113A VideoIC_7113A;
extern TVideoIC_7108 VideoIC_7108;

// The current decoder; null until start-up has chosen.
extern TVideoIC* VideoIC;

// The decoder class for a card model code: 0, 1 -> 7111A; 2, 4, 5, 6 -> 7113A; 8 -> 7108; 3, 7 and any
// other code -> none.
TVideoIC* VideoICForModel(int modelCode);
