#pragma once
// FrameReceiver: rebuilds LinkFrames from the bytes that reads return, one byte at a
// time on a fixed buffer, and hands each completed frame to its consumer by checksum
// variant. One receiver per link, used only on that link's thread.

#include <cstdint>

enum { RX_IDLE = 0, RX_LENGTH = 1, RX_PAYLOAD = 2, RX_CKS_HI = 3, RX_CKS_LO = 4 };

// Where completed frames go. The payload points into the receiver's buffer and is valid
// only during the call.
class FrameConsumer {
public:
    // A frame whose checksum is the payload sum alone.
    virtual void OnDataFrame(const unsigned char* payload, int length) = 0;
    // A frame whose checksum includes the start byte and LEN.
    virtual void OnHeaderFrame(const unsigned char* payload, int length) = 0;

protected:
    ~FrameConsumer() = default;
};

class FrameReceiver {
public:
    explicit FrameReceiver(FrameConsumer* consumer) : m_consumer(consumer) {}

    // Feeds one byte. Returns false when the byte is no frame byte (a stray byte while
    // idle): the caller stops feeding the rest of that read. True when it was taken.
    bool ReceiveByte(unsigned char b);
    // Feeds the bytes of one read in order until one is refused. Returns the number taken.
    int Feed(const unsigned char* data, int count);
    // Drops a partial frame when tick lies after its completion deadline (armed by the
    // LEN byte). Returns true when a partial frame was dropped.
    bool CheckTimeout(uint32_t tick);
    // The receive state, RX_IDLE when no frame is under way.
    int32_t State() const { return m_rxState; }

private:
    void Complete(unsigned char b);

    FrameConsumer* m_consumer;
    int32_t m_rxState = RX_IDLE;
    unsigned char m_rxPayload[272] = {};
    uint32_t m_rxDeadline = 0;
    uint16_t m_rxHeaderSum = 0;
    uint32_t m_rxLength = 0;
    uint32_t m_rxChecksum = 0;
    uint32_t m_rxSum = 0;
    uint8_t m_rxRemaining = 0;
    uint8_t m_rxIndex = 0;
};
