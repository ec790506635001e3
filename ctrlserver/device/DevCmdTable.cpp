// The device command table: command prefixes, wire texts and the acknowledgements awaited.
#include "device/DevCmdTable.h"

#include <arpa/inet.h>

#include <cstring>

#include "box/DeviceProtocol.h"
#include "device/DevServerText.h"

namespace {

using devproto::V;

// Both are constexpr lookups into devproto's verb table, so each row below takes its texts from
// the verb at the same position in V.
constexpr const char* wireText(V v) {
    return devproto::verb(v).wire;
}
constexpr const char* ackText(V v) {
    return devproto::verb(v).ack;
}

}  // namespace

// Each row's texts are tied to the row's position in V, so rows must stay in V's order. Rows 0-3
// are the discovery verbs. The final null row lets a scan stop at a null cmd.
const QelDevCmdRow QelDevCmd[QEL_DEV_CMD_COUNT + 1] = {
    {wireText(V::GetDevices), ackText(V::GetDevices), 0, 0},
    {wireText(V::GetControllers), ackText(V::GetControllers), 0, 3},
    {wireText(V::GetEncoders), ackText(V::GetEncoders), 0, devproto::encoderfield::Count},
    {wireText(V::GetDecoders), ackText(V::GetDecoders), 0, devproto::decoderfield::Count},
    {wireText(V::SetNetParams), ackText(V::SetNetParams), 4, 2},
    {wireText(V::GetUrlParams), ackText(V::GetUrlParams), 2, 3},
    {wireText(V::SetConnect), ackText(V::SetConnect), 1, 2},
    {wireText(V::SetReboot), ackText(V::SetReboot), 1, 2},
    {wireText(V::SetSplitParams), ackText(V::SetSplitParams), 3, 2},
    {wireText(V::SetUrlParams), ackText(V::SetUrlParams), 3, 2},
    {wireText(V::SetLayerParams), ackText(V::SetLayerParams), 3, 2},
    {wireText(V::SetDisplayParams), ackText(V::SetDisplayParams), 3, 2},
    {wireText(V::SetClipParams), ackText(V::SetClipParams), 8, 2},
    {wireText(V::SetPosParams), ackText(V::SetPosParams), 8, 2},
    {wireText(V::SetVideoParams), ackText(V::SetVideoParams), 12, 2},
    {wireText(V::SetEncoderParams), ackText(V::SetEncoderParams), 8, 2},
    {wireText(V::GetEncoderParams), ackText(V::GetEncoderParams), 2, 9},
    {wireText(V::SetDecoderParams), ackText(V::SetDecoderParams), 6, 2},
    {wireText(V::GetDecoderParams), ackText(V::GetDecoderParams), 2, 7},
    {wireText(V::SetDecodersDisplayIp), ackText(V::SetDecodersDisplayIp), 0, 2},
    {wireText(V::SetCutEdgeParams), ackText(V::SetCutEdgeParams), 3, 2},
    {wireText(V::SetSerialParams), ackText(V::SetSerialParams), 8, 2},
    {wireText(V::GetSerialParams), ackText(V::GetSerialParams), 2, 9},
    {wireText(V::SetSerialByNet), ackText(V::SetSerialByNet), 4, 2},
    {wireText(V::GetSerialByNet), ackText(V::GetSerialByNet), 2, 9},
    {wireText(V::SetUpdateFile), ackText(V::SetUpdateFile), 3, 2},
    {wireText(V::SetDecoderName), ackText(V::SetDecoderName), 2, 2},
    {wireText(V::SetEncoderName), ackText(V::SetEncoderName), 2, 2},
    {wireText(V::SetIpSourceName), ackText(V::SetIpSourceName), 2, 2},
    {wireText(V::SetSplitUndisParams), ackText(V::SetSplitUndisParams), 3, 2},
    {wireText(V::SetMulHideParams), ackText(V::SetMulHideParams), 2, 2},
    {wireText(V::SetNormalHideParams), ackText(V::SetNormalHideParams), 3, 2},
    {wireText(V::SetRestoreFactory), ackText(V::SetRestoreFactory), 1, 2},
    {wireText(V::FlashLed), ackText(V::FlashLed), 1, 2},
    {wireText(V::SetSerialSend), ackText(V::SetSerialSend), 2, 2},
    {wireText(V::ShowDevice), ackText(V::ShowDevice), 1, 2},
    {wireText(V::SetRxDisplayIp), ackText(V::SetRxDisplayIp), 1, 2},
    {wireText(V::SetNetAndNameParams), ackText(V::SetNetAndNameParams), 5, 2},
    {wireText(V::SetInternalCmd), ackText(V::SetInternalCmd), 2, 2},
    {wireText(V::SetHdmiOut), ackText(V::SetHdmiOut), 2, 2},
    {nullptr, nullptr, 0, 0},
};

// A linear scan in which the first matching row wins. A prefix that also begins a later row's
// prefix would take that row's texts, so row order matters here.
int findQelDevCmdRow(const char* text) {
    if (text == nullptr) return -1;
    for (int r = QEL_DEV_CMD_FIRST_SENT; r < QEL_DEV_CMD_COUNT; r++) {
        const char* prefix = qelDevPrefix(r);
        if (strncmp(text, prefix, strlen(prefix)) == 0) return r;
    }
    return -1;
}

int buildQelDevWire(const char* text, int row, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return -1;
    // Emptied before any check, so every failure below leaves out as an empty string.
    out[0] = '\0';
    if (text == nullptr || row < QEL_DEV_CMD_FIRST_SENT || row >= QEL_DEV_CMD_COUNT) return -1;
    size_t prefixLen = strlen(qelDevPrefix(row));
    if (strncmp(text, qelDevPrefix(row), prefixLen) != 0) return -1;
    const char* rest = text + prefixLen;
    size_t cmdLen = strlen(QelDevCmd[row].cmd);
    size_t restLen = strlen(rest);
    // Strictly less than outSize so the terminating zero fits. For example, a 10-byte cmd with a
    // 5-byte rest fits in 16 bytes but not in 15.
    if (cmdLen + restLen >= outSize) return -1;
    memcpy(out, QelDevCmd[row].cmd, cmdLen);
    memcpy(out + cmdLen, rest, restLen);
    out[cmdLen + restLen] = '\0';
    return static_cast<int>(cmdLen + restLen);
}

int splitQelDevReply(const char* reply, size_t len, int maxFields,
                     std::vector<std::string>& fields) {
    fields.clear();
    // fields was cleared above, so a null reply or a non-positive cap yields no fields.
    if (reply == nullptr || maxFields <= 0) return 0;
    // The buffer need not be terminated: only its first len bytes, up to a NUL, are the reply.
    const std::string text(reply, strnlen(reply, len));
    fields = devtext::splitHashFields(text.c_str(), static_cast<size_t>(maxFields));
    return static_cast<int>(fields.size());
}

bool parseQelDevAck(const char* reply, size_t len, int row, std::vector<std::string>& fields) {
    if (row < 0 || row >= QEL_DEV_CMD_COUNT) {
        fields.clear();
        return false;
    }
    const QelDevCmdRow& r = QelDevCmd[row];
    // The split is capped at want fields, so the resize below only pads with empty strings. For
    // example, GetEncoderParams has 9 ack fields, so want is 10; a reply with 4 fields gains 6
    // empty ones.
    int want = r.ackFieldCount + 1;
    splitQelDevReply(reply, len, want, fields);
    fields.resize(want);
    return devtext::isAcceptedReply(fields, r.ack);
}

bool isQelDevAddress(const char* text) {
    if (text == nullptr || text[0] == '\0' || strlen(text) > 15) return false;
    struct in_addr a;
    return inet_pton(AF_INET, text, &a) == 1;
}
