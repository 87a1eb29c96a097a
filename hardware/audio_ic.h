// The optional audio chips: the TDA8425 audio processor and the TDA9850 stereo / SAP decoder. One static
// instance each; start-up keeps a pointer to a chip only when it answers, and without a pointer the audio
// steps that need the chip are skipped.
#pragma once

#include "hardware/i2c.h"

class TAudioIC : public TI2C {
public:
    virtual ~TAudioIC() = default;
    virtual bool Initialize() = 0;

protected:
    void Write(uint8_t sub, uint8_t value) {
        if (WriteI2CByte) WriteI2CByte(Address, sub, value);
    }
};

class TAudioProcessingIC : public TAudioIC {
public:
    virtual void SetVolume(int v) = 0;
    virtual void SelectInput(int n) = 0;
    virtual int MaxVolume() = 0;
    virtual int MinVolume() = 0;
    virtual int DefaultVolume() = 0;
    virtual void SetBass(int b) = 0;
    virtual int MinBass() = 0;
    virtual int MaxBass() = 0;
    virtual void SetTreble(int t) = 0;
    virtual int MinTreble() = 0;
    virtual int MaxTreble() = 0;
    virtual void Mute() = 0;
    virtual void SetStereo() = 0;
    virtual void SetSoundStereo() = 0;
    virtual void SetSoundA() = 0;
    virtual void SetSoundB() = 0;
};

class TAudioIC_TDA8425 final : public TAudioProcessingIC {
public:
    TAudioIC_TDA8425() { Address = 0x82; }
    int Input = 0; // the input last selected; every write of the switch register carries it

    bool Initialize() override { return true; }
    // Both volumes, then bass and treble centred and the switch back to stereo: this is also the un-mute.
    void SetVolume(int v) override;
    void SelectInput(int n) override;
    int MaxVolume() override { return 255; }
    int MinVolume() override { return 235; }
    int DefaultVolume() override { return 245; }
    void SetBass(int b) override { Write(0x02, uint8_t(b)); }
    int MinBass() override { return 242; }
    int MaxBass() override { return 251; }
    void SetTreble(int t) override { Write(0x03, uint8_t(t)); }
    int MinTreble() override { return 242; }
    int MaxTreble() override { return 251; }
    void Mute() override { Switch(0xEE); }
    void SetStereo() override { Switch(0xCE); }
    void SetSoundStereo() override { Switch(0xCE); }
    void SetSoundA() override { Switch(0xCA); }
    void SetSoundB() override { Switch(0xCC); }

private:
    void Switch(uint8_t base) { Write(0x08, uint8_t(base + (Input != 0 ? 1 : 0))); }
};

class TAudioDecodingIC : public TAudioIC {
public:
    virtual int ReadStatus() = 0;
    virtual bool IsStereo() = 0;
    virtual void SetStereo() = 0;
    virtual bool IsSAP() = 0;
    virtual void SetSAP(bool withStereo) = 0;
    virtual bool IsMono() = 0;
    virtual void SetMono() = 0;
};

class TAudioIC_TDA9850 final : public TAudioDecodingIC {
public:
    TAudioIC_TDA9850() { Address = 0xB4; }
    bool Initialize() override { return true; }
    // Status register 0x06: 1 = SAP carrier, 2 = stereo, 3 = both, 0 = neither.
    int ReadStatus() override;
    bool IsStereo() override { return ReadStatus() == 2; }
    void SetStereo() override { Write(0x06, 0x40); }
    bool IsSAP() override { return ReadStatus() == 1; }
    void SetSAP(bool withStereo) override { Write(0x06, withStereo ? 0xC0 : 0x80); }
    bool IsMono() override { return ReadStatus() == 0; }
    void SetMono() override { Write(0x06, 0x00); }
};

extern TAudioIC_TDA8425 AudioIC_TDA8425;
extern TAudioIC_TDA9850 AudioIC_TDA9850;

// The chips start-up found; null when absent.
extern TAudioProcessingIC* AudioProcessor;
extern TAudioDecodingIC* AudioDecoder;
