// The device records of the controller: Device and the three kinds built from it,
// Decoder, Encoder (also used for IP cameras) and Controller.
//
// Copies, assignments and moves keep every field, so a record returned by value or held in a
// container that grows loses nothing. The copies a table entry or a query list takes, which
// keep only the fields their users rely on, are named functions (entryCopy, listCopy).
#pragma once

#include <string>
#include <vector>

#include "box/DeviceProtocol.h"

// Values of Device::dtype. Reply builders show them as "encoder", "decoder", "ctrl" and "null".
enum DevType : int {
    DTYPE_ENCODER = 0,  // TX, also IP cameras
    DTYPE_DECODER = 1,  // RX
    DTYPE_CONTROLLER = 2,
    DTYPE_NULL = 3,
};

// The most fields of a discovery reply of either kind: Device::params keeps them by field number.
const int DEVICE_PARAM_COUNT = devproto::kDiscoveryFields;

class Device {
public:
    // Everything 0 or empty (dtype DTYPE_ENCODER).
    Device() = default;
    // The six identity texts are, in this order: name, hostname, ip, mac, netmask, gateway.
    // Each constructor sets index 0, every params entry empty, and what it does not take to 0
    // or empty.
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway,
           const std::string& version, const std::string& extra);
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway,
           const std::string& version, int status);
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway,
           const std::string& version);
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway,
           const std::string& version, int status, const std::string& extra);
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway);
    Device(int dtype, const std::string& name, const std::string& hostname, const std::string& ip,
           const std::string& mac, const std::string& netmask, const std::string& gateway,
           int status);

    // Copies, assignments and moves keep every field.
    Device(const Device&) = default;
    Device(Device&&) = default;
    // The copy a table or list entry takes: every field of d but index, which is i, and params
    // entries 0 to 4, which stay empty.
    static Device entryCopy(const Device& d, int i);
    Device& operator=(const Device&) = default;
    Device& operator=(Device&&) = default;
    // Virtual because lists of Device may be
    // handed a Decoder or an Encoder, and deleting one through a Device pointer must be safe.
    virtual ~Device() = default;

    int index = 0;                           // position in its table
    std::string params[DEVICE_PARAM_COUNT];  // discovery reply fields by field number
    int dtype = DTYPE_ENCODER;
    std::string name;  // the operator's name ("alias"/"devname")
    std::string hostname;
    std::string ip;
    std::string mac;
    std::string netmask;
    std::string gateway;
    int baud = 0;
    int parity = 0;
    int stopbits = 0;
    int databits = 0;
    int bynetswitch = 0;  // serial over the network on (non-zero) or off
    int bynetmode = 0;
    std::string bynetip;
    std::string version;
    std::string extra;  // a stream URL carried in the device list; usually empty
    int status = 0;     // decoders: the window split count

protected:
    // Sets dtype and the six identity texts.
    void setIdentity(int dtype, const std::string& name, const std::string& hostname,
                     const std::string& ip, const std::string& mac, const std::string& netmask,
                     const std::string& gateway);
    // Sets dtype and the six identity texts from d.
    void copyIdentity(const Device& d);
};

// A number or text member of a record R, by the name the record's users know it by.
template <class R>
struct RecordField {
    const char* name;
    int R::*number;        // null for a text
    std::string R::*text;  // null for a number
};

class Decoder : public Device {
public:
    // Everything 0 or empty, dtype DTYPE_DECODER.
    Decoder() { dtype = DTYPE_DECODER; }
    // Keeps dtype, the six identity texts and status; everything else 0 or empty.
    explicit Decoder(const Device& d);
    Decoder(const Decoder&) = default;
    Decoder(Decoder&&) = default;
    // The copy a query list takes: the fields of listFields; index 0, params, bynetip,
    // version and extra empty, serial integers 0.
    static Decoder listCopy(const Decoder& d);
    // The fields a query list copy keeps: dtype, the six identity texts, status, luma,
    // contrast, hue, saturation and audiooutput. listCopy copies exactly these, and the copy
    // tests walk the same list.
    static const std::vector<RecordField<Decoder>>& listFields();
    Decoder& operator=(const Decoder&) = default;
    Decoder& operator=(Decoder&&) = default;

    int luma = 0;
    int contrast = 0;
    int hue = 0;
    int saturation = 0;
    int audiooutput = 0;
};

class Encoder : public Device {
public:
    // Everything 0 or empty, dtype DTYPE_ENCODER.
    Encoder() = default;
    // Keeps dtype and the six identity texts; everything else 0 or empty.
    explicit Encoder(const Device& d);
    Encoder(const Encoder&) = default;
    Encoder(Encoder&&) = default;
    // The copy a query list takes: the fields of listFields; index 0, params, bynetip, version
    // and extra empty, serial integers and status 0.
    static Encoder listCopy(const Encoder& d);
    // The fields a query list copy keeps: dtype, the six identity texts and every Encoder
    // field (etype to pass). listCopy copies exactly these, and the copy tests walk the same
    // list.
    static const std::vector<RecordField<Encoder>>& listFields();
    Encoder& operator=(const Encoder&) = default;
    Encoder& operator=(Encoder&&) = default;

    // url0 for 0, url1 for 1, empty for any other value.
    std::string getUrl(int i);

    int etype = 0;  // camera type of an IP camera
    int port = 0;   // RTSP port of an IP camera
    int channel = 0;
    int ratecontrol = 0;  // 1: vbrbitrate is the reported bit rate, else cbrbitrate
    int audiofrom = 0;
    int audioto = 0;
    int fps = 0;
    int vbrbitrate = 0;
    int cbrbitrate = 0;
    std::string url0;  // main stream
    std::string url1;  // second stream
    std::string user;
    std::string pass;  // camera login
};

class Controller : public Device {
public:
    // Everything 0 or empty, dtype DTYPE_CONTROLLER.
    Controller() { dtype = DTYPE_CONTROLLER; }
    // Keeps dtype and the six identity texts; everything else 0 or empty.
    explicit Controller(const Device& d);
};
