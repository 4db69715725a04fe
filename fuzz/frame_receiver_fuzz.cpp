// Feeds arbitrary reads to the frame receiver, the way the link loop does: each read is
// fed until a byte is refused, and the completion time-out runs between reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/frame_receiver.h"

namespace {
class Consumer : public FrameConsumer {
public:
    void OnDataFrame(const unsigned char* payload, int length) override { Touch(payload, length); }
    void OnHeaderFrame(const unsigned char* payload, int length) override { Touch(payload, length); }

private:
    // Reads every byte it is given, so that a payload reported longer than it is shows.
    void Touch(const unsigned char* payload, int length)
    {
        copy.assign(payload, payload + length);
    }
    std::vector<unsigned char> copy;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Consumer consumer;
    FrameReceiver receiver(&consumer);
    uint32_t tick = 0;
    // The first byte of each chunk sets the read's length (up to 64) and the time that
    // passes before it; the rest are the read's bytes.
    while (size > 0) {
        const size_t count = data[0] & 0x3F;
        tick += (data[0] >> 6) * 150u;
        ++data;
        --size;
        const size_t n = count < size ? count : size;
        receiver.Feed(data, static_cast<int>(n));
        receiver.CheckTimeout(tick);
        data += n;
        size -= n;
    }
    return 0;
}
