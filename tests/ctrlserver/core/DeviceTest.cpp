// Unit tests of the device records: fields, copies and identities of each kind.
#include "core/Device.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::map<std::string, std::string>;

// Every field of a record by name, as text ("params[7]" for the params entries).
Fields fields(const Device& d) {
    // Each record is flattened into name-to-text pairs. A whole record can then be compared with
    // one map equality, and any field can be tested for "zero or empty" through isZero, whatever
    // its type.
    Fields f;
    f["index"] = std::to_string(d.index);
    for (int i = 0; i < DEVICE_PARAM_COUNT; ++i)
        f["params[" + std::to_string(i) + "]"] = d.params[i];
    f["dtype"] = std::to_string(d.dtype);
    f["name"] = d.name;
    f["hostname"] = d.hostname;
    f["ip"] = d.ip;
    f["mac"] = d.mac;
    f["netmask"] = d.netmask;
    f["gateway"] = d.gateway;
    f["baud"] = std::to_string(d.baud);
    f["parity"] = std::to_string(d.parity);
    f["stopbits"] = std::to_string(d.stopbits);
    f["databits"] = std::to_string(d.databits);
    f["bynetswitch"] = std::to_string(d.bynetswitch);
    f["bynetmode"] = std::to_string(d.bynetmode);
    f["bynetip"] = d.bynetip;
    f["version"] = d.version;
    f["extra"] = d.extra;
    f["status"] = std::to_string(d.status);
    return f;
}

// The Decoder and Encoder overloads start from the Device fields through the cast. Base fields
// therefore have the same names in every map, and each overload adds its kind's own fields after
// them.
Fields fields(const Decoder& d) {
    Fields f = fields(static_cast<const Device&>(d));
    f["luma"] = std::to_string(d.luma);
    f["contrast"] = std::to_string(d.contrast);
    f["hue"] = std::to_string(d.hue);
    f["saturation"] = std::to_string(d.saturation);
    f["audiooutput"] = std::to_string(d.audiooutput);
    return f;
}

Fields fields(const Encoder& e) {
    Fields f = fields(static_cast<const Device&>(e));
    f["etype"] = std::to_string(e.etype);
    f["port"] = std::to_string(e.port);
    f["channel"] = std::to_string(e.channel);
    f["ratecontrol"] = std::to_string(e.ratecontrol);
    f["audiofrom"] = std::to_string(e.audiofrom);
    f["audioto"] = std::to_string(e.audioto);
    f["fps"] = std::to_string(e.fps);
    f["vbrbitrate"] = std::to_string(e.vbrbitrate);
    f["cbrbitrate"] = std::to_string(e.cbrbitrate);
    f["url0"] = e.url0;
    f["url1"] = e.url1;
    f["user"] = e.user;
    f["pass"] = e.pass;
    return f;
}

// Unset numbers print as "0" and unset strings are "", so both count as zero. A field a copy must
// keep therefore needs a nonzero, non-empty value in the source; otherwise keeping and dropping it
// would look the same.
bool isZero(const std::string& v) {
    return v.empty() || v == "0";
}

// Each field gets a distinct, nonzero or non-empty value, with params filled as "p0", "p1", and so
// on. The kind argument goes to dtype.
void fillDevice(Device& d, int kind) {
    d.index = 42;
    for (int i = 0; i < DEVICE_PARAM_COUNT; ++i) d.params[i] = "p" + std::to_string(i);
    d.dtype = kind;
    d.name = "name";
    d.hostname = "host";
    d.ip = "10.0.0.9";
    d.mac = "00:11:22:33:44:55";
    d.netmask = "255.255.255.0";
    d.gateway = "10.0.0.1";
    d.baud = 115200;
    d.parity = 2;
    d.stopbits = 3;
    d.databits = 8;
    d.bynetswitch = 5;
    d.bynetmode = 6;
    d.bynetip = "10.0.0.7";
    d.version = "Version 2";
    d.extra = "rtsp://x";
    d.status = 4;
}

Decoder fullDecoder() {
    Decoder d;
    fillDevice(d, DTYPE_DECODER);
    d.luma = 11;
    d.contrast = 12;
    d.hue = 13;
    d.saturation = 14;
    d.audiooutput = 15;
    return d;
}

Encoder fullEncoder() {
    Encoder e;
    // A kind other than 0, so that a copy keeping it can be told from one zeroing it.
    fillDevice(e, DTYPE_NULL);
    e.etype = 21;
    e.port = 554;
    e.channel = 23;
    e.ratecontrol = 1;
    e.audiofrom = 25;
    e.audioto = 26;
    e.fps = 27;
    e.vbrbitrate = 28;
    e.cbrbitrate = 29;
    e.url0 = "rtsp://main";
    e.url1 = "rtsp://sub";
    e.user = "admin";
    e.pass = "secret";
    return e;
}

// These are the identity fields that every copy in the table below keeps.
const std::set<std::string> kIdentity = {"dtype", "name",    "hostname", "ip",
                                         "mac",   "netmask", "gateway"};

// The first set is taken by value, so the constant sets passed in, such as kIdentity, stay
// unchanged and the union is returned.
std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// ---- Copies: exactly the fields each copy is meant to keep are kept ----

struct CopyCase {
    const char* name;
    std::function<Fields(Fields& source)> copy;  // makes the copy, reports the source's fields
    std::set<std::string> kept;
    int wantIndex;
};
// gtest calls PrintTo to show a parameter, so a failing case is shown by its name instead of as
// raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

// The kept set holds identity plus the listed serial, network-switch, version, extra and status
// fields. It includes params only from devproto::field::FirstParam upward, so any params entry
// below that must come out empty in an entry copy.
std::set<std::string> deviceCopyKept() {
    std::set<std::string> kept =
        with(kIdentity, {"baud", "parity", "stopbits", "databits", "bynetswitch", "bynetmode",
                         "bynetip", "version", "extra", "status"});
    for (int i = devproto::field::FirstParam; i < DEVICE_PARAM_COUNT; ++i)
        kept.insert("params[" + std::to_string(i) + "]");
    return kept;
}

const std::vector<CopyCase>& copyCases() {
    // The table is built on the first call, when the suite is instantiated. It uses kIdentity,
    // which is defined above it in this file and is therefore already initialized.
    static const std::vector<CopyCase> cases = {
        {"DeviceEntryCopy",
         [](Fields& src) {
             Decoder d = fullDecoder();
             // An entry copy returns a Device, so only the base fields are compared. The source
             // map is taken through the same cast, which keeps the Decoder's own fields out of the
             // comparison.
             src = fields(static_cast<Device&>(d));
             // The second argument becomes the copy's index: 0 here and 7 in the next case.
             // wantIndex checks it.
             return fields(Device::entryCopy(d, 0));
         },
         deviceCopyKept(), 0},
        {"DeviceEntryCopyWithIndex",
         [](Fields& src) {
             Decoder d = fullDecoder();
             src = fields(static_cast<Device&>(d));
             return fields(Device::entryCopy(d, 7));
         },
         deviceCopyKept(), 7},
        {"DecoderFromDevice",
         [](Fields& src) {
             Decoder d = fullDecoder();
             src = fields(static_cast<Device&>(d));
             // A Decoder built from a plain Device keeps identity and status. Every other field,
             // including the picture settings the source had, must come out zero.
             return fields(Decoder(static_cast<Device&>(d)));
         },
         with(kIdentity, {"status"}), 0},
        {"DecoderListCopy",
         [](Fields& src) {
             Decoder d = fullDecoder();
             src = fields(d);
             return fields(Decoder::listCopy(d));
         },
         with(kIdentity, {"status", "luma", "contrast", "hue", "saturation", "audiooutput"}), 0},
        {"EncoderFromDevice",
         [](Fields& src) {
             Encoder e = fullEncoder();
             src = fields(static_cast<Device&>(e));
             // An Encoder built from a Device keeps only the identity fields, not even status.
             return fields(Encoder(static_cast<Device&>(e)));
         },
         kIdentity, 0},
        {"EncoderListCopy",
         [](Fields& src) {
             Encoder e = fullEncoder();
             src = fields(e);
             return fields(Encoder::listCopy(e));
         },
         with(kIdentity, {"etype", "port", "channel", "ratecontrol", "audiofrom", "audioto", "fps",
                          "vbrbitrate", "cbrbitrate", "url0", "url1", "user", "pass"}),
         0},
        {"ControllerFromDevice",
         [](Fields& src) {
             Encoder e = fullEncoder();
             // The source's kind is changed to DTYPE_CONTROLLER before its fields are recorded, so
             // the Controller's dtype is compared against that kind.
             e.dtype = DTYPE_CONTROLLER;
             src = fields(static_cast<Device&>(e));
             return fields(Controller(static_cast<Device&>(e)));
         },
         kIdentity, 0},
    };
    return cases;
}

class DeviceCopyTest : public ::testing::TestWithParam<CopyCase> {};

// Each case is checked in both directions. Every kept field must equal the source's value and be
// nonzero, every other field must be zero or empty, and the last loop makes sure no kept name is
// missing from the copy.
TEST_P(DeviceCopyTest, KeepsExactlyTheNamedFields) {
    const CopyCase& c = GetParam();
    Fields src;
    Fields copy = c.copy(src);
    // index is checked on its own against wantIndex, because entry copies set it from their
    // argument rather than from the source.
    EXPECT_EQ(copy["index"], std::to_string(c.wantIndex));
    for (const auto& [field, value] : copy) {
        if (field == "index") continue;
        if (c.kept.count(field)) {
            ASSERT_TRUE(src.count(field)) << field;
            EXPECT_EQ(value, src[field]) << field << " must be kept";
            EXPECT_FALSE(isZero(value)) << field << ": the test's source must set it";
        } else {
            EXPECT_TRUE(isZero(value)) << field << " must be dropped, is " << value;
        }
    }
    for (const std::string& field : c.kept) EXPECT_TRUE(copy.count(field)) << field;
}

// The fourth argument names each instance after its case, for example
// Copies/DeviceCopyTest.KeepsExactlyTheNamedFields/DecoderFromDevice.
INSTANTIATE_TEST_SUITE_P(Copies, DeviceCopyTest, ::testing::ValuesIn(copyCases()),
                         [](const ::testing::TestParamInfo<CopyCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- Constructors ----

struct CtorCase {
    const char* name;
    std::function<Device()> make;
    Fields set;  // every field not listed must be 0 or empty
};
void PrintTo(const CtorCase& c, std::ostream* os) {
    *os << c.name;
}

// These are the identity arguments every constructor call below passes, written as fields() prints
// them. The kind 1 therefore appears as "1".
const Fields kIds = {{"dtype", "1"},        {"name", "n"}, {"hostname", "h"},
                     {"ip", "1.2.3.4"},     {"mac", "m"},  {"netmask", "255.0.0.0"},
                     {"gateway", "1.2.3.1"}};

// map::insert does not overwrite a key that is already there, so on a clash the value from a wins.
Fields plus(Fields a, const Fields& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const std::vector<CtorCase>& ctorCases() {
    // VersionStatus and VersionExtra differ only in the type of the ninth argument, int 5 or
    // string "e". The overload chosen therefore decides whether status or extra is set.
    // VersionStatusExtra takes both.
    static const std::vector<CtorCase> cases = {
        {"VersionExtra",
         [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1", "v", "e"); },
         plus(kIds, {{"version", "v"}, {"extra", "e"}})},
        {"VersionStatus",
         [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1", "v", 5); },
         plus(kIds, {{"version", "v"}, {"status", "5"}})},
        {"Version", [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1", "v"); },
         plus(kIds, {{"version", "v"}})},
        {"VersionStatusExtra",
         [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1", "v", 5, "e"); },
         plus(kIds, {{"version", "v"}, {"status", "5"}, {"extra", "e"}})},
        {"IdentityOnly", [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1"); },
         kIds},
        {"IdentityStatus",
         [] { return Device(1, "n", "h", "1.2.3.4", "m", "255.0.0.0", "1.2.3.1", 5); },
         plus(kIds, {{"status", "5"}})},
        {"Default", [] { return Device(); }, {}},
    };
    return cases;
}

class DeviceCtorTest : public ::testing::TestWithParam<CtorCase> {};

// A field listed for the case must equal the expected text; every other field must be zero or
// empty. The "Default" case lists nothing, so every field of Device() must be zero.
TEST_P(DeviceCtorTest, SetsWhatItTakesAndZeroesTheRest) {
    const CtorCase& c = GetParam();
    Fields got = fields(c.make());
    for (const auto& [field, value] : got) {
        auto it = c.set.find(field);
        if (it != c.set.end())
            EXPECT_EQ(value, it->second) << field;
        else
            EXPECT_TRUE(isZero(value)) << field << " is " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(Constructors, DeviceCtorTest, ::testing::ValuesIn(ctorCases()),
                         [](const ::testing::TestParamInfo<CtorCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(DeviceTest, DefaultKinds) {
    EXPECT_EQ(Device().dtype, DTYPE_ENCODER);
    EXPECT_EQ(Encoder().dtype, DTYPE_ENCODER);
    EXPECT_EQ(Decoder().dtype, DTYPE_DECODER);
    EXPECT_EQ(Controller().dtype, DTYPE_CONTROLLER);
    // The decoder loop skips only dtype, so every other field of a default Decoder must be zero.
    for (const auto& [field, value] : fields(Decoder())) {
        if (field == "dtype") continue;
        EXPECT_TRUE(isZero(value)) << field;
    }
    // The encoder loop does not skip dtype, so DTYPE_ENCODER must print as "0" for this to pass.
    for (const auto& [field, value] : fields(Encoder())) EXPECT_TRUE(isZero(value)) << field;
}

// ---- Copies keep everything; only the named entry and list copies drop fields ----

TEST(DeviceTest, CopiesAndAssignmentsKeepEveryFieldWhereTheNamedCopiesDrop) {
    // A copy constructor or assignment must reproduce every field. listCopy must differ, which
    // shows that the named copy is what drops fields, not plain copying.
    const Decoder decoder = fullDecoder();
    Decoder copied(decoder);
    Decoder assigned;
    assigned = decoder;
    EXPECT_EQ(fields(copied), fields(decoder));
    EXPECT_EQ(fields(assigned), fields(decoder));
    EXPECT_NE(fields(Decoder::listCopy(decoder)), fields(decoder));

    const Encoder encoder = fullEncoder();
    Encoder encoderCopy(encoder);
    EXPECT_EQ(fields(encoderCopy), fields(encoder));
    EXPECT_NE(fields(Encoder::listCopy(encoder)), fields(encoder));

    Controller controller;
    fillDevice(controller, DTYPE_CONTROLLER);
    Controller controllerCopy(controller);
    EXPECT_EQ(fields(controllerCopy), fields(controller));
    // An entry copy with the controller's own index still drops fields: params[0] comes out empty
    // although fillDevice set it to "p0".
    const Device entry = Device::entryCopy(controller, controller.index);
    EXPECT_EQ(entry.params[0], "");
    EXPECT_NE(fields(entry), fields(controller));
}

// A list copy keeps exactly the fields of the list it is built from, each under the name the
// record's users know it by, and every other field is empty or 0.
template <typename R>
void expectListCopyKeepsExactlyItsListedFields(const R& d) {
    // src is built from the full record, so it also holds the kind's own fields that the list
    // compares against.
    const Fields src = fields(d);
    std::set<std::string> listed;
    // Each RecordField names a field and points to the member that holds it. f.number is set for
    // numeric members, and otherwise f.text points to a string member.
    for (const RecordField<R>& f : R::listFields()) {
        listed.insert(f.name);
        ASSERT_EQ(src.count(f.name), 1u) << f.name;
        // The value is read through the member pointer and compared with the same name in
        // fields(). A list entry whose pointer leads to a different member than its name says
        // fails here.
        const std::string value = f.number ? std::to_string(d.*f.number) : d.*f.text;
        EXPECT_EQ(value, src.at(f.name)) << f.name << " names another field";
        EXPECT_FALSE(isZero(value)) << f.name;
    }
    // The set can be smaller than the list only if some name appears twice.
    EXPECT_EQ(listed.size(), R::listFields().size()) << "a field listed twice";
    // Every value a record has beyond a device's is one a query list shows.
    const Fields base = fields(static_cast<const Device&>(d));
    for (const auto& [field, value] : src)
        if (!base.count(field)) {
            EXPECT_EQ(listed.count(field), 1u) << field << " is not listed";
        }
    // The list copy must match the source on listed fields and hold zero or empty everywhere else,
    // base fields included.
    for (const auto& [field, value] : fields(R::listCopy(d))) {
        if (listed.count(field)) {
            EXPECT_EQ(value, src.at(field)) << field;
        } else {
            EXPECT_TRUE(isZero(value)) << field;
        }
    }
}

TEST(DeviceFieldList, DecoderListCopyKeepsExactlyItsListedFields) {
    expectListCopyKeepsExactlyItsListedFields(fullDecoder());
}

TEST(DeviceFieldList, EncoderListCopyKeepsExactlyItsListedFields) {
    expectListCopyKeepsExactlyItsListedFields(fullEncoder());
}

// ---- getUrl ----

struct UrlCase {
    int i;
    const char* want;
};
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << "getUrl(" << c.i << ")";
}

class EncoderUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(EncoderUrlTest, GivesTheStreamOrEmpty) {
    Encoder e = fullEncoder();
    // Indexes 0 and 1 give url0 and url1. Every other index, including 2, 5 and -1, must give an
    // empty string.
    EXPECT_EQ(e.getUrl(GetParam().i), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Streams, EncoderUrlTest,
                         ::testing::Values(UrlCase{0, "rtsp://main"}, UrlCase{1, "rtsp://sub"},
                                           UrlCase{2, ""}, UrlCase{5, ""}, UrlCase{-1, ""}));

}  // namespace
