// The device protocol between the controller and the devices, defined once for both ends: the
// verbs (the text the controller writes, the text on the wire, the acknowledgement, which program
// answers, the transports and the port), the reply words, and the fields of the discovery reply,
// which are also the fields of a device's params.
//
// The controller's command table (ctrlserver/device/DevCmdTable.cpp), the decoder's command
// table (rxplayer/control/qelDecodeServer.cpp) and the test devices take their texts from here,
// so a verb or a reply field is added in one place.
#pragma once

#include <cstddef>
#include <string>

namespace devproto {

// Ports of the device protocol.
constexpr int kCommandPort = 8888;  // devices take commands here (UDP, the decoder also TCP)
constexpr int kAckPort = 8887;      // replies of acknowledged commands and discovery leave here
constexpr int kUpdatePort = 8884;   // the devices' update service

// The transports a verb is served on, or'ed.
enum Transport : unsigned {
    kUdp = 1u << 0,
    kTcp = 1u << 1,
};

// Who answers a verb.
enum class Answerer {
    Decoder,      // the decoder (rxplayer)
    OtherDevice,  // encoders or the devices' update service: no program of this tree
};

// The verbs, in the order of the rows of kVerbs. The first kControllerVerbCount are sent by the
// controller (their order is the controller's row order); the rest are verbs the decoder serves
// for other clients.
enum class V : int {
    GetDevices,
    GetControllers,
    GetEncoders,
    GetDecoders,
    SetNetParams,
    GetUrlParams,
    SetConnect,
    SetReboot,
    SetSplitParams,
    SetUrlParams,
    SetLayerParams,
    SetDisplayParams,
    SetClipParams,
    SetPosParams,
    SetVideoParams,
    SetEncoderParams,
    GetEncoderParams,
    SetDecoderParams,
    GetDecoderParams,
    SetDecodersDisplayIp,
    SetCutEdgeParams,
    SetSerialParams,
    GetSerialParams,
    SetSerialByNet,
    GetSerialByNet,
    SetUpdateFile,
    SetDecoderName,
    SetEncoderName,
    SetIpSourceName,
    SetSplitUndisParams,
    SetMulHideParams,
    SetNormalHideParams,
    SetRestoreFactory,
    FlashLed,
    SetSerialSend,
    ShowDevice,
    SetRxDisplayIp,
    SetNetAndNameParams,
    SetInternalCmd,
    SetHdmiOut,
    // Served by the decoder, sent by no program of this tree.
    AreYouRaro,
    Connect,
    GetMac,
    SetMac,
    SetSysCmd,
    SetSyncMode,
    SetSyncTimeOffset,
    SetSyncTime,
    SetSplitPara,
    SetUrlPara,
    SetLayerPara,
    SetDisplayPara,
    SetClipPara,
    SetPosPara,
    SetVideoPara,
    Count
};

struct Verb {
    V id;
    const char* sent;  // the controller's form, nullptr when the controller does not send it
    const char* wire;  // the text on the wire; the verb is recognised by this prefix
    const char* ack;   // the acknowledgement's first field, nullptr when there is none
    Answerer by;
    unsigned transports;  // Transport bits
    int port;
};

constexpr int kVerbCount = static_cast<int>(V::Count);
constexpr int kControllerVerbCount = static_cast<int>(V::AreYouRaro);

constexpr unsigned kUdpTcp = kUdp | kTcp;
constexpr Answerer kDec = Answerer::Decoder;
constexpr Answerer kOther = Answerer::OtherDevice;

// clang-format off
inline constexpr Verb kVerbs[kVerbCount] = {
    {V::GetDevices, "config get devices", "config qel get devices", "config qel ack get devices", kOther, kUdp, kCommandPort},
    {V::GetControllers, "config get controllers", "config qel get controllers", "config qel ack get controllers", kOther, kUdp, kCommandPort},
    {V::GetEncoders, "config get encoders", "config qel get encoders", "config qel ack get encoders", kOther, kUdp, kCommandPort},
    {V::GetDecoders, "config get decoders", "config qel get decoders", "config qel ack get decoders", kDec, kUdp, kCommandPort},
    {V::SetNetParams, "config set net params", "config qel set net params", "config qel ack set net params", kDec, kUdpTcp, kCommandPort},
    {V::GetUrlParams, "config get url params", "config qel get url params", "config qel ack get url params", kDec, kUdpTcp, kCommandPort},
    {V::SetConnect, "config set connect", "config qel set connect", "config qel ack set connect", kDec, kUdpTcp, kCommandPort},
    {V::SetReboot, "config set reboot", "config qel set reboot", "config qel ack set reboot", kDec, kUdpTcp, kCommandPort},
    {V::SetSplitParams, "config set split params", "config qel set split params", "config qel ack set split params", kDec, kUdpTcp, kCommandPort},
    {V::SetUrlParams, "config set url params", "config qel set url params", "config qel ack set url params", kDec, kUdpTcp, kCommandPort},
    {V::SetLayerParams, "config set layer params", "config qel set layer params", "config qel ack set layer params", kDec, kUdpTcp, kCommandPort},
    {V::SetDisplayParams, "config set display params", "config qel set display params", "config qel ack set display params", kDec, kUdpTcp, kCommandPort},
    {V::SetClipParams, "config set clip params", "config qel set clip params", "config qel ack set clip params", kDec, kUdpTcp, kCommandPort},
    {V::SetPosParams, "config set pos params", "config qel set pos params", "config qel ack set pos params", kDec, kUdpTcp, kCommandPort},
    {V::SetVideoParams, "config set video params", "config qel set video params", "config qel ack set video params", kDec, kUdpTcp, kCommandPort},
    {V::SetEncoderParams, "config set encoder params", "config qel set encoder params", "config qel ack set encoder params", kOther, kUdp, kCommandPort},
    {V::GetEncoderParams, "config get encoder params", "config qel get encoder params", "config qel ack get encoder params", kOther, kUdp, kCommandPort},
    {V::SetDecoderParams, "config set decoder params", "config qel set decoder params", "config qel ack set decoder params", kDec, kUdpTcp, kCommandPort},
    {V::GetDecoderParams, "config get decoder params", "config qel get decoder params", "config qel ack get decoder params", kOther, kUdp, kCommandPort},
    {V::SetDecodersDisplayIp, "config set decoders display ip", "config qel set decoders display ip", "config qel ack set decoders display ip", kDec, kUdp, kCommandPort},
    {V::SetCutEdgeParams, "config set cutedge params", "config qel set cutedge params", "config qel ack set cutedge params", kDec, kUdp, kCommandPort},
    {V::SetSerialParams, "config set serial params", "config qel set serial params", "config qel ack set serial params", kDec, kUdp, kCommandPort},
    {V::GetSerialParams, "config get serial params", "config qel get serial params", "config qel ack get serial params", kOther, kUdp, kCommandPort},
    {V::SetSerialByNet, "config set serialbynet", "config qel set serialbynet", "config qel ack set serialbynet", kDec, kUdp, kCommandPort},
    {V::GetSerialByNet, "config get serialbynet", "config qel get serialbynet", "config qel ack get serialbynet", kOther, kUdp, kCommandPort},
    {V::SetUpdateFile, "config set update file", "config qel set update file", "config qel ack set update file", kOther, kUdp, kUpdatePort},
    {V::SetDecoderName, "config set decoder name", "config qel set decoder name", "config qel ack set decoder name", kDec, kUdp, kCommandPort},
    {V::SetEncoderName, "config set encoder name", "config qel set encoder name", "config qel ack set encoder name", kOther, kUdp, kCommandPort},
    {V::SetIpSourceName, "config set ipsource name", "config qel set ipsource name", "config qel ack set ipsource name", kOther, kUdp, kCommandPort},
    {V::SetSplitUndisParams, "config set splitundis params", "config qel set splitundis params", "config qel ack set splitundis params", kDec, kUdpTcp, kCommandPort},
    {V::SetMulHideParams, "config set mul hide params", "config qel set mul hide params", "config qel ack set mul hide params", kDec, kUdp, kCommandPort},
    {V::SetNormalHideParams, "config set normal hide params", "config qel set normal hide params", "config qel ack set normal hide params", kDec, kUdp, kCommandPort},
    {V::SetRestoreFactory, "config set device restorefactory", "config qel set device restorefactory", "config qel ack set device restorefactory", kDec, kUdpTcp, kCommandPort},
    {V::FlashLed, "config flash device led", "config qel flash device led", "config qel ack flash device led", kDec, kUdpTcp, kCommandPort},
    {V::SetSerialSend, "config set serial send", "config qel set serial send", "config qel ack set serial send", kDec, kUdpTcp, kCommandPort},
    {V::ShowDevice, "config show device", "config qel show device", "config qel ack show device", kDec, kUdpTcp, kCommandPort},
    {V::SetRxDisplayIp, "config set rx display ip", "config qel set rx display ip", "config qel ack set rx display ip", kDec, kUdpTcp, kCommandPort},
    {V::SetNetAndNameParams, "config set netandname params", "config qel set netandname params", "config qel ack set netandname params", kDec, kUdpTcp, kCommandPort},
    {V::SetInternalCmd, "config set internalcmd", "config qel set internalcmd", "config qel ack set internalcmd", kDec, kUdp, kCommandPort},
    {V::SetHdmiOut, "config set hdmiout", "config qel set hdmiout", "config qel ack set hdmiout", kDec, kUdp, kCommandPort},
    {V::AreYouRaro, nullptr, "Are you RARO_Decoder?", nullptr, kDec, kUdp, kCommandPort},
    {V::Connect, nullptr, "connect", nullptr, kDec, kUdp, kCommandPort},
    {V::GetMac, nullptr, "config get mac", nullptr, kDec, kTcp, kCommandPort},
    {V::SetMac, nullptr, "config set mac", nullptr, kDec, kTcp, kCommandPort},
    {V::SetSysCmd, nullptr, "SetSysCmd", nullptr, kDec, kUdp, kCommandPort},
    {V::SetSyncMode, nullptr, "SetSyncMode", nullptr, kDec, kUdp, kCommandPort},
    {V::SetSyncTimeOffset, nullptr, "SetSyncTimeOffset", nullptr, kDec, kUdp, kCommandPort},
    {V::SetSyncTime, nullptr, "SetSyncTime", nullptr, kDec, kUdp, kCommandPort},
    {V::SetSplitPara, nullptr, "SetSplitPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetUrlPara, nullptr, "SetUrlPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetLayerPara, nullptr, "SetLayerPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetDisplayPara, nullptr, "SetDisplayPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetClipPara, nullptr, "SetClipPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetPosPara, nullptr, "SetPosPara", nullptr, kDec, kUdp, kCommandPort},
    {V::SetVideoPara, nullptr, "SetVideoPara", nullptr, kDec, kUdp, kCommandPort},
};
// clang-format on

constexpr bool verbsInOrder() {
    for (int i = 0; i < kVerbCount; ++i)
        if (static_cast<int>(kVerbs[i].id) != i) return false;
    return true;
}
static_assert(verbsInOrder(), "kVerbs rows follow the order of V");

constexpr const Verb& verb(V v) {
    return kVerbs[static_cast<int>(v)];
}
constexpr const char* wire(V v) {
    return verb(v).wire;
}

// Reply words. A device answers "<ack> #SUCCEED " or "<ack> #FAILED "; the controller takes a
// reply whose status field holds kSucceedWord as accepted.
inline constexpr char kSucceed[] = " #SUCCEED ";
inline constexpr char kFailed[] = " #FAILED ";
inline constexpr char kSucceedWord[] = "SUCCEED";

// The answer to verb v (a verb with an acknowledgement): "<ack> #SUCCEED " or "<ack> #FAILED ".
inline std::string ackReply(V v, bool ok) {
    return std::string(verb(v).ack) + (ok ? kSucceed : kFailed);
}

// The fields of a discovery reply, separated by '#'. Fields 0-4 are common to decoders and
// encoders; the rest are the device's params. A device's params (on the controller) are kept
// by these field numbers.
namespace field {
enum : int { Head, Status, Mac, Netmask, Gateway, FirstParam };
}
namespace decoderfield {
enum : int {
    Luma = field::FirstParam,
    Contrast,
    Hue,
    Saturation,
    AudioOutput,
    Baud,
    DataBits,
    Parity,
    StopBits,
    ByNetSwitch,
    ByNetIp,
    Version,
    Name,
    SplitCount,
    Count
};
}
namespace encoderfield {
enum : int {
    Fps = field::FirstParam,
    RateControl,
    VbrBitrate,
    CbrBitrate,
    AudioFrom,
    AudioTo,
    Baud,
    DataBits,
    Parity,
    StopBits,
    ByNetSwitch,
    ByNetIp,
    Version,
    Name,
    Count
};
}
// How a reply grows: a new field is appended behind the kind's last one (before Count), with
// its default in the controller's defaults of that kind. Devices of an older firmware keep
// answering in their format, so the controller reads a reply by this rule: a reply with at least
// the fields of the kind's first format (below) keeps every field it carries, and only the fields
// it lacks take their defaults; a shorter reply, from firmware older than that format, keeps its
// MAC, netmask and gateway and takes the defaults for every param.
constexpr int kDecoderFirstFormatFields = 19;
constexpr int kEncoderFirstFormatFields = 19;
static_assert(kDecoderFirstFormatFields <= int(decoderfield::Count) &&
                  kEncoderFirstFormatFields <= int(encoderfield::Count),
              "a reply only grows");
static_assert(int(decoderfield::Version) < kDecoderFirstFormatFields &&
                  int(encoderfield::Version) < kEncoderFirstFormatFields,
              "the version is read from every format");
// The most fields of either kind's reply: the size of a device's params.
constexpr int kDiscoveryFields = int(decoderfield::Count) > int(encoderfield::Count)
                                     ? int(decoderfield::Count)
                                     : int(encoderfield::Count);

// The fields both kinds have at different places.
constexpr int versionField(bool encoder) {
    return encoder ? int(encoderfield::Version) : int(decoderfield::Version);
}
constexpr int nameField(bool encoder) {
    return encoder ? int(encoderfield::Name) : int(decoderfield::Name);
}

// The discovery replies' formats, one conversion a field after the first two, in field order:
// the decoder's (mac, netmask, gateway, luma, contrast, hue, saturation, audio output, baud,
// data bits, parity, stop bits, by-net switch, by-net ip, version, name, split count) and an
// encoder's (mac, netmask, gateway, fps, rate control, vbr, cbr, audio from, audio to, baud,
// data bits, parity, stop bits, by-net switch, by-net ip, version, name).
#define QEL_DECODER_DISCOVERY_FORMAT                                                        \
    "config qel ack get decoders #SUCCEED #%s #%s #%s #%d #%d #%d #%d #%d #%d #%d #%d #%d " \
    "#%d #%s #%s #%s #%d"
#define QEL_ENCODER_DISCOVERY_FORMAT                                                        \
    "config qel ack get encoders #SUCCEED #%s #%s #%s #%d #%d #%d #%d #%d #%d #%d #%d #%d " \
    "#%d #%d #%s #%s #%s"

// The '#'-separated fields of a text.
constexpr int hashFields(const char* s) {
    int n = 1;
    for (; *s != '\0'; ++s)
        if (*s == '#') ++n;
    return n;
}
constexpr bool startsWith(const char* s, const char* prefix) {
    for (; *prefix != '\0'; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}
static_assert(hashFields(QEL_DECODER_DISCOVERY_FORMAT) == decoderfield::Count,
              "the decoder's discovery format has a conversion for every field");
static_assert(hashFields(QEL_ENCODER_DISCOVERY_FORMAT) == encoderfield::Count,
              "the encoder's discovery format has a conversion for every field");
static_assert(startsWith(QEL_DECODER_DISCOVERY_FORMAT, kVerbs[int(V::GetDecoders)].ack),
              "the decoder's discovery reply begins with its acknowledgement");
static_assert(startsWith(QEL_ENCODER_DISCOVERY_FORMAT, kVerbs[int(V::GetEncoders)].ack),
              "an encoder's discovery reply begins with its acknowledgement");

}  // namespace devproto
