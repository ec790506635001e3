// The controller's device records: Device and the Decoder, Encoder and Controller built on it.
#include "core/Device.h"

// Sets only dtype and the six identity texts; index, params, version, extra, status and the serial
// fields keep whatever they held, so each constructor below starts from the default member values
// (index 0, params empty, numbers 0) before this runs.
void Device::setIdentity(int kind, const std::string& nameText, const std::string& hostText,
                         const std::string& ipText, const std::string& macText,
                         const std::string& maskText, const std::string& gatewayText) {
    dtype = kind;
    name = nameText;
    hostname = hostText;
    ip = ipText;
    mac = macText;
    netmask = maskText;
    gateway = gatewayText;
}

// Goes through setIdentity, so a field added there is copied here too; status is not among them,
// and the Decoder conversion copies it by hand.
void Device::copyIdentity(const Device& d) {
    setIdentity(d.dtype, d.name, d.hostname, d.ip, d.mac, d.netmask, d.gateway);
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText, const std::string& versionText,
               const std::string& extraText) {
    // Identity first, then only the extra values this overload takes (version and extra); status
    // stays 0.
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
    version = versionText;
    extra = extraText;
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText, const std::string& versionText, int statusValue) {
    // Like the one above but with status in place of extra, which stays empty.
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
    version = versionText;
    status = statusValue;
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText, const std::string& versionText) {
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
    version = versionText;
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText, const std::string& versionText, int statusValue,
               const std::string& extraText) {
    // The overload taking all three of version, status and extra.
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
    version = versionText;
    status = statusValue;
    extra = extraText;
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText) {
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
}

Device::Device(int kind, const std::string& nameText, const std::string& hostText,
               const std::string& ipText, const std::string& macText, const std::string& maskText,
               const std::string& gatewayText, int statusValue) {
    setIdentity(kind, nameText, hostText, ipText, macText, maskText, gatewayText);
    status = statusValue;
}

// Only the params entries from the first parameter field on travel with an entry copy: they are
// the ones discovery fills.
Device Device::entryCopy(const Device& d, int i) {
    // The plain copy takes every field, params included; the loop then empties only the entries
    // below devproto::field::FirstParam, so those from FirstParam on stay as discovery filled
    // them.
    Device c(d);
    c.index = i;
    for (int k = 0; k < devproto::field::FirstParam; ++k) c.params[k].clear();
    return c;
}

// Built from Device(), not Decoder(), so dtype ends up as d.dtype rather than being forced to
// DTYPE_DECODER; status is copied because for decoders it holds the window split count.
Decoder::Decoder(const Device& d) : Device() {
    copyIdentity(d);
    status = d.status;
}

namespace {

// The identity fields every device kind lists first (those copyIdentity copies), then rest.
template <typename R>
std::vector<RecordField<R>> identityThen(std::initializer_list<RecordField<R>> rest) {
    // Each entry sets exactly one of the number and text pointers; copyListed picks by which one
    // is non-null.
    std::vector<RecordField<R>> fields = {
        {"dtype", &R::dtype, nullptr},       {"name", nullptr, &R::name},
        {"hostname", nullptr, &R::hostname}, {"ip", nullptr, &R::ip},
        {"mac", nullptr, &R::mac},           {"netmask", nullptr, &R::netmask},
        {"gateway", nullptr, &R::gateway},
    };
    // The kind's own fields go after the identity ones, so every listFields order is identity
    // first.
    fields.insert(fields.end(), rest);
    return fields;
}

// A record of kind R with only the listed fields of d, everything else as R() leaves it.
template <typename R>
R copyListed(const R& d, const std::vector<RecordField<R>>& fields) {
    // c starts as R() leaves it (for Decoder dtype DTYPE_DECODER), and the dtype entry then
    // overwrites it with d's.
    R c;
    for (const RecordField<R>& f : fields) {
        if (f.number)
            c.*f.number = d.*f.number;
        else
            c.*f.text = d.*f.text;
    }
    return c;
}

}  // namespace

const std::vector<RecordField<Decoder>>& Decoder::listFields() {
    // Built once on the first call and returned by reference, so listCopy and every caller walk
    // the same vector.
    static const std::vector<RecordField<Decoder>> fields = identityThen<Decoder>({
        {"status", &Decoder::status, nullptr},
        {"luma", &Decoder::luma, nullptr},
        {"contrast", &Decoder::contrast, nullptr},
        {"hue", &Decoder::hue, nullptr},
        {"saturation", &Decoder::saturation, nullptr},
        {"audiooutput", &Decoder::audiooutput, nullptr},
    });
    return fields;
}

Decoder Decoder::listCopy(const Decoder& d) {
    // Fields outside the list (index, params, version, extra, bynetip, serial integers) stay as
    // Decoder() sets them.
    return copyListed(d, listFields());
}

Encoder::Encoder(const Device& d) : Device() {
    // Unlike the Decoder conversion, status is not copied and stays 0.
    copyIdentity(d);
}

const std::vector<RecordField<Encoder>>& Encoder::listFields() {
    static const std::vector<RecordField<Encoder>> fields = identityThen<Encoder>({
        {"etype", &Encoder::etype, nullptr},
        {"port", &Encoder::port, nullptr},
        {"channel", &Encoder::channel, nullptr},
        {"ratecontrol", &Encoder::ratecontrol, nullptr},
        {"audiofrom", &Encoder::audiofrom, nullptr},
        {"audioto", &Encoder::audioto, nullptr},
        {"fps", &Encoder::fps, nullptr},
        {"vbrbitrate", &Encoder::vbrbitrate, nullptr},
        {"cbrbitrate", &Encoder::cbrbitrate, nullptr},
        {"url0", nullptr, &Encoder::url0},
        {"url1", nullptr, &Encoder::url1},
        {"user", nullptr, &Encoder::user},
        {"pass", nullptr, &Encoder::pass},
    });
    return fields;
}

Encoder Encoder::listCopy(const Encoder& d) {
    // Status is not in Encoder's list, so the copy has status 0.
    return copyListed(d, listFields());
}

// Returns a copy; an index other than 0 or 1, negative ones included, yields an empty string.
std::string Encoder::getUrl(int i) {
    if (i == 0) return url0;
    if (i == 1) return url1;
    return std::string();
}

// As with Decoder, the Device() base leaves dtype to copyIdentity, so it becomes d.dtype and not
// DTYPE_CONTROLLER.
Controller::Controller(const Device& d) : Device() {
    copyIdentity(d);
}
