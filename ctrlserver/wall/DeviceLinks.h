// The wall model's links to the device tables: devices looked up by alias, host name or
// address, and a device's new name or address carried into every place that shows it.
#pragma once

class VSServer;

class DeviceLinks {
public:
    explicit DeviceLinks(VSServer& model) : model_(model) {}

    // Lookups (DeviceLinks.cpp).
    // Device lookups by alias or host name (and, for the IP forms, address): 1 with the
    // first match's fields copied into the out buffers (VS_LOOKUP_TEXT_SIZE bytes each, cut
    // to fit), 0 with nothing written. An IP-source match leaves version as it was.
    int blGetDeviceInfoByUsingAliasHostNameRX(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameIPRX(const char* key, char* ip, char* alias, char* mac,
                                                char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameTX(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostName(const char* key, char* ip, char* alias, char* mac,
                                            char* version, int& kind);
    int blGetDeviceInfoByUsingAliasHostNameIP(const char* key, char* ip, char* alias, char* mac,
                                              char* version, int& kind);

    // Propagation (DeviceLinksPropagate.cpp).
    // A device's new name carried into every decoder place and window source that shows it:
    // true. A device's new address (found by MAC) carried into every place, with the rewritten
    // stream URLs queued to the decoders showing them: true, or false when nothing changed.
    bool blUpdateVScreenUnicastDevName(const char* ip, const char* name);
    bool blUpdateVScreenUnicastDevIp(const char* mac, const char* newIp);

    // Parameter texts (DeviceLinksParams.cpp).
    // Decoder and encoder parameter texts for one device or, for "255.255.255.255", one per
    // known decoder (encoder) with its own address and name. False when a text did not fit
    // (that text is not queued). The arguments are never written.
    bool cmdSetRXParams(const char* ip, const char* luma, const char* contrast, const char* hue,
                        const char* saturation, const char* audio, const char* name);
    bool cmdSetTXParams(const char* ip, const char* fps, const char* bitrate,
                        const char* ratecontrol, const char* audioFrom, const char* audioTo,
                        const char* name);

private:
    VSServer& model_;
};
