#pragma once
// A simulated device that speaks the framed link: it rebuilds the frames it is written
// from 65-byte reports, checks their checksums, acknowledges data-only frames with the
// one-byte 0xFF frame (unless told otherwise) and hands each frame to OnFrame. Its frame
// code is written apart from the product's, from the protocol's worked examples, so
// that a fault in one is not mirrored by the other.
//
// Faults: acknowledgements left out or doubled (SetAckCopies; late ones by leaving them
// out and calling SendAck later), frames split over several reads (SendPieces, with the
// test's own pauses between pieces), raw reports of any content (SendReport), and
// unplugging and plugging back at any moment through SimBus (a replugged device has
// lost the frame it was rebuilding, as after a power cycle).

#include <mutex>
#include <vector>

#include "tests/sim/sim_bus.h"

namespace sim {

using Bytes = std::vector<unsigned char>;

// The frame of a payload: BE, LEN, payload, checksum (data-only or header-inclusive).
Bytes MakeFrame(const Bytes& payload, bool headerInclusive);
// The frame cut into 64-byte report bodies, the last one padded with zeros.
std::vector<Bytes> FrameToReports(const Bytes& frame);

struct ReceivedFrame {
    Bytes payload;
    bool headerInclusive;
};

class SimLinkDevice : public SimDevice {
public:
    using SimDevice::SimDevice;

    // Whether data-only frames are acknowledged automatically (default true).
    void SetAutoAck(bool on);
    // How many acknowledgements answer each data-only frame: 0 none, 1 normal, 2 doubled.
    void SetAckCopies(int copies);
    // Sends one frame as input reports.
    void SendFrame(const Bytes& payload, bool headerInclusive = false);
    void SendAck(bool headerInclusive = false) { SendFrame(Bytes{0xFF}, headerInclusive); }
    // Sends one report body as it is, padded with zeros to 64 bytes.
    void SendReport(const Bytes& body);
    // Sends the bytes of a frame cut into pieces of the given sizes, each piece as an
    // input of its own without padding, so that each arrives in a short read of its
    // own. The bytes left after the listed sizes go in one last piece.
    void SendPieces(const Bytes& frame, const std::vector<size_t>& sizes);
    // Every frame received so far (acknowledgements from the host included).
    std::vector<ReceivedFrame> Received() const;
    // Payloads received so far that are not acknowledgements.
    std::vector<Bytes> Commands() const;
    // Frames whose checksum matched neither variant.
    int BadFrames() const;

    void OnReport(const unsigned char* report, size_t length) override;
    void OnPlugged() override;

protected:
    // Called for every well-formed frame received, after the automatic acknowledgement.
    virtual void OnFrame(const ReceivedFrame& frame);

    mutable std::mutex m_linkMutex;

private:
    Bytes m_partial;           // bytes of the frame being rebuilt
    size_t m_expected = 0;     // its total length once LEN is known
    int m_ackCopies = 1;
    std::vector<ReceivedFrame> m_received;
    int m_badFrames = 0;
};

}  // namespace sim
