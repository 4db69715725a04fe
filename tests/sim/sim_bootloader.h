#pragma once
// A device in its boot loader, and a device in normal mode that restarts into one.
//
// The boot loader answers the handshake FC "FW_" with its greeting (after a number of
// handshakes, before the first one, or never), checks every line FC "FW_SRE" + S-record
// it is sent (record type, count, hex digits, checksum, the CR CR line end) and replies
// as a test scripts it: by default "_NL_" to a good data line, "_OK_" to a good end
// record and "_ER_" to a malformed line. Its replies are header-inclusive frames, like a
// real boot loader's. Once it has accepted an end record and the host has let go of it,
// it restarts: it leaves the bus and the device it was given to restart into is plugged.
//
// The frame and S-record code here is the simulator's own, written from the protocol's
// examples; it shares nothing with the product.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/sim_link_device.h"

namespace sim {

// Whether text (an S-record line without its line end) is a well-formed record: "S", a
// type digit (not 4), a count that matches the hex pairs after it, room for the type's
// address, and a checksum that makes the bytes sum to 0xFF.
bool IsValidSRecord(const std::string& text);
// One S-record line of the given type (without line end): address and data bytes, with
// its count and checksum.
std::string MakeSRecord(char type, uint32_t address, const Bytes& data);
// A whole image with CR LF line ends: an S0 header, `records` data records of dataBytes
// bytes each of type dataType ('1', '2' or '3'), and the matching end record.
std::string MakeSRecordImage(char dataType, size_t records, size_t dataBytes);
// The lines of a text, each with its line end.
std::vector<std::string> SplitLines(const std::string& text);

class SimBootloader : public SimLinkDevice {
public:
    enum class Greeting { AfterHandshake, BeforeHandshake, Never };

    // The reply to line index (0-based) whose text (without the prefix) is line, given
    // whether it checked out: std::nullopt keeps the default reply, an empty payload
    // sends nothing, anything else is sent as it is.
    using Script = std::function<std::optional<Bytes>(size_t index, const std::string& line, bool valid)>;

    SimBootloader(uint16_t vendorId, uint16_t productId, std::wstring serial, std::string greeting);

    // Greets in answer to the n-th handshake and every one after it (default: the first).
    void GreetAfterHandshakes(int n);
    void SetGreeting(Greeting mode);
    void SetScript(Script script);
    // At its n-th handshake the boot loader drops off the bus and comes back at once,
    // behind `ahead` (plugged in meanwhile, ahead of it in the enumeration; may be null).
    void DropAtHandshake(int n, std::shared_ptr<SimDevice> ahead);
    // The device plugged in when the boot loader restarts after the burn (may be null).
    void SetRestartInto(std::shared_ptr<SimDevice> device);
    // The boot loader accepts the end record (and restarts once let go), but its reply to
    // it is lost on the way.
    void LoseEndReply();

    int Handshakes() const;
    // Every line received, in order: the payload after the 7-byte prefix, line end included.
    std::vector<std::string> Lines() const;
    // Line frames that failed the S-record check.
    int BadLines() const;
    // Frames that were neither a handshake nor a line, or came data-only.
    int StrayFrames() const;
    bool EndAccepted() const;
    bool Restarted() const;
    // Handles open on the boot loader now, and the most that were open at once.
    int OpenHandles() const;
    int MaxOpenHandles() const;

    void OnOpened() override;
    void OnClosed() override;

protected:
    void OnFrame(const ReceivedFrame& frame) override;

private:
    void SendGreeting();
    void Restart();

    std::string m_greeting;
    Greeting m_mode = Greeting::AfterHandshake;
    int m_greetAfter = 1;
    Script m_script;
    int m_dropAtHandshake = 0;
    std::shared_ptr<SimDevice> m_dropAhead;
    std::shared_ptr<SimDevice> m_restartInto;
    int m_handshakes = 0;
    std::vector<std::string> m_lines;
    int m_badLines = 0;
    int m_strayFrames = 0;
    bool m_endAccepted = false;
    bool m_loseEndReply = false;
    bool m_restarted = false;
    int m_openHandles = 0;
    int m_maxOpenHandles = 0;
};

// A device in normal mode that, on the enter-boot-loader command FC, leaves the bus and
// comes back as the boot loader it was given (which carries the boot-loader serial and
// the same product id).
class SimRestartingDevice : public SimLinkDevice {
public:
    SimRestartingDevice(uint16_t vendorId, uint16_t productId, std::wstring serial,
                        std::shared_ptr<SimBootloader> bootloader);

    // Enter-boot-loader commands received.
    int EnterCommands() const;

protected:
    void OnFrame(const ReceivedFrame& frame) override;

private:
    std::shared_ptr<SimBootloader> m_bootloader;
    int m_enterCommands = 0;
};

}  // namespace sim
