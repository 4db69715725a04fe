#include "devices/family_device.h"

#include <cstring>

#include "devices/device_info_text.h"
#include "devices/probe_data.h"

// The handling of every message a device sends while its update dialog is open.

int FamilyDevice::HandleMessage(const unsigned char* payload, int length)
{
    if (!payload || length < 1) return 0;
    switch (payload[0]) {
    case MSG_IDENTIFICATION: {
        if (!m_owner) break;
        const bool fifth = m_class.generation == 5;
        // The first to fourth generations hold the device lock around the whole message.
        if (!fifth) m_lock.Enter();
        char text[ID_TEXT_SIZE];
        bool ok;
        {
            wxCriticalSectionLocker lock(ProbeLock);
            ok = fifth ? ExtractIdTextEx(payload, length) : ExtractIdText(payload, length);
            std::memcpy(text, IdTextBuffer, sizeof text);
        }
        text[ID_TEXT_SIZE - 1] = '\0';
        if (fifth)
            m_owner->SetInfoText(FIELD_DEVICE_FW, ok ? wxString(text) : wxString("Parse failed"));
        else
            m_owner->SetInfoText(FIELD_DEVICE_FW, ok ? wxString(text, wxCSConv(wxFONTENCODING_ISO8859_1))
                                                     : wxString("----.--.---.----"));
        if (!fifth) m_lock.Leave();
        break;
    }
    case MSG_PASSWORD_STATE:
        if (length >= 2) m_passwordState = payload[1] == 0xFF ? PASSWORD_STATE_OPEN : PASSWORD_STATE_REQUIRED;
        break;
    case MSG_FILE_SERVICE:
        if (m_class.generation == 5) HandleFileService(payload, length);
        break;
    default:
        break;
    }
    return 0;
}
