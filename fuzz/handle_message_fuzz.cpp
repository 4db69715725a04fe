// Hands arbitrary messages to HandleMessage of a device object of every class, as the
// update dialog does with each frame its device sends. The input is a sequence of
// messages, each a length byte and that many bytes, so that messages which depend on an
// earlier one (the identification before message 131, a second message 181) are
// reached. Message 79, the host file service, is left to its own target: it creates
// files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/init.h>

#include "devices/family_device.h"
#include "devices/device_commands.h"
#include "devices/probe_data.h"

namespace {

// Takes the labels as the update dialog would, without a window.
class LabelOwner : public DeviceOwner {
public:
    wxEvtHandler* GetEventSink() override { return &m_sink; }
    void SetInfoText(DeviceInfoField field, const wxString& text) override { m_labels[field] = text; }

private:
    wxEvtHandler m_sink;
    wxString m_labels[FIELD_SRD_FW + 1];
};

// A device object of the class with an owner and started settings, as the update
// dialog's, but without a link: no thread runs, and nothing it would send goes out.
class UnlinkedDevice : public FamilyDevice {
public:
    UnlinkedDevice(DeviceKind kind, DeviceOwner* owner) : FamilyDevice(kind, 0)
    {
        m_owner = owner;
        Settings().Start();
    }
};

struct Devices {
    wxInitializer initializer;
    LabelOwner owner;
    std::vector<std::unique_ptr<UnlinkedDevice>> objects;

    Devices()
    {
        for (int kind = KIND_OXR01; kind <= KIND_OXR05_D2; ++kind)
            objects.push_back(std::make_unique<UnlinkedDevice>(static_cast<DeviceKind>(kind), &owner));
    }
};

Devices& TheDevices()
{
    static Devices devices;
    return devices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Devices& devices = TheDevices();
    for (auto& device : devices.objects) {
        device->ResetModel();
        ClearIdTextBuffer();
        size_t at = 0;
        while (at < size) {
            const size_t length = data[at++];
            if (length == 0 || length > size - at) break;
            // An exact-size heap copy, so that any read past the message is caught.
            std::vector<unsigned char> message(data + at, data + at + length);
            at += length;
            if (message[0] == MSG_FILE_SERVICE) continue;
            device->HandleMessage(message.data(), static_cast<int>(length));
        }
    }
    return 0;
}
