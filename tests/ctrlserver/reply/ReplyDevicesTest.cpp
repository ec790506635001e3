// The device list replies: keys per builder, the kinds they list, and the values carried from
// one element to the next.
#include <string>

#include "ReplyTest.h"

using replytest::build;
using replytest::device;
using replytest::fill;
using replytest::parse;

namespace {

// The builders take the command text as a non-const char*, so it is kept in a mutable string and
// passed as &cmdText[0]; the same text comes back in the acknowledgement.
std::string cmdText = "config get devicelist";

// Builds the acknowledged device list with flag 1 and returns only its "devicelist" member, so the
// tests that use it look at the elements and not at the "ack" part.
Json::Value newDevlist(ArrayList<Device>& list) {
    return build([&](char* out, size_t n) {
        BuildNewDevlistJsonString(list, out, n, 1, &cmdText[0]);
    })["devicelist"];
}

// Of the six entries e, d, c, e, odd, f, the controller and the entry of kind -1 are not listed.
// That leaves e, d, e, f in that order, which is what the split-number carry below depends on.
TEST(ReplyDevlist, ListsEncodersAndDecodersCarryingTheSplitNumber) {
    Device d = device<Device>(DTYPE_DECODER, "D", "DEC-1", "10.0.0.1");
    // The decoder's status comes out as its "devsplitnum".
    d.status = 4;
    Device e = device<Device>(DTYPE_ENCODER, "E", "ENC-1", "10.0.0.2");
    Device c = device<Device>(DTYPE_CONTROLLER, "C", "CTL", "10.0.0.3");
    Device f = device<Device>(DTYPE_DECODER, "F", "DEC-2", "10.0.0.4");
    f.status = 9;
    Device odd = device<Device>(-1, "N", "X", "10.0.0.5");  // kind 3 by its low bits
    ArrayList<Device> list;
    fill(list, {e, d, c, e, odd, f});
    Json::Value v = build([&](char* out, size_t n) { BuildDevlistJsonString(list, out, n); });
    // Four elements: encoder, decoder D, encoder, decoder F.
    ASSERT_EQ(v["devinfo"].size(), 4u);
    // An encoder before any decoder has no split number; one after a decoder repeats it.
    EXPECT_FALSE(v["devinfo"][0].isMember("devsplitnum"));
    // The exact object pins every key a decoder carries. Its id is 0 because a record copied in by
    // fill keeps index 0, as the camera test notes.
    EXPECT_EQ(v["devinfo"][1], parse(R"({"id": 0, "devname": "D", "devhostname": "DEC-1",
        "devaddr": "10.0.0.1", "devmac": "00:11:22:33:44:.1", "devnetmask": "255.255.255.0",
        "devgateway": "10.0.0.254", "devtype": "decoder", "devsplitnum": 4})"));
    EXPECT_EQ(v["devinfo"][2]["devtype"].asString(), "encoder");
    // The second encoder repeats the 4 of decoder D before it, and not anything from the
    // controller or the odd entry between them.
    EXPECT_EQ(v["devinfo"][2]["devsplitnum"].asInt(), 4);
    // Decoder F shows its own status 9, not the carried 4.
    EXPECT_EQ(v["devinfo"][3]["devsplitnum"].asInt(), 9);

    // A list that holds only controllers has nothing to list, so the whole reply is null, the same
    // as an empty list.
    ArrayList<Device> controllers;
    fill(controllers, {c, c});
    EXPECT_TRUE(
        build([&](char* out, size_t n) { BuildDevlistJsonString(controllers, out, n); }).isNull());
}

// Each older per-kind builder is pinned as a whole object. The controller has devtype "ctrl" and
// no devhostname. The encoder has empty url_00/url_01 and its channel. The decoder shows its
// status as devsplitnum.
TEST(ReplyDevlist, OlderListsOfEachKind) {
    Controller c = device<Controller>(DTYPE_CONTROLLER, "C", "CTL", "10.0.0.3");
    ArrayList<Controller> controllers;
    fill(controllers, {c});
    EXPECT_EQ(
        build([&](char* out, size_t n) { BuildDevControllerlistJsonString(controllers, out, n); }),
        parse(R"({"devinfo": [{"id": 0, "devname": "C", "devaddr": "10.0.0.3",
            "devmac": "00:11:22:33:44:.3", "devnetmask": "255.255.255.0",
            "devgateway": "10.0.0.254", "devtype": "ctrl"}]})"));

    Encoder e = device<Encoder>(DTYPE_ENCODER, "E", "ENC", "10.0.0.2");
    // The channel set here must appear as "channel": 3.
    e.channel = 3;
    ArrayList<Encoder> encoders;
    fill(encoders, {e});
    EXPECT_EQ(build([&](char* out, size_t n) { BuildDevEncoderlistJsonString(encoders, out, n); }),
              parse(R"({"devinfo": [{"id": 0, "devname": "E", "devhostname": "ENC",
                  "url_00": "", "url_01": "", "channel": 3, "devaddr": "10.0.0.2",
                  "devmac": "00:11:22:33:44:.2", "devnetmask": "255.255.255.0",
                  "devgateway": "10.0.0.254", "devtype": "encoder"}]})"));

    Decoder d = device<Decoder>(DTYPE_DECODER, "D", "DEC", "10.0.0.1");
    // Status 5 must come out as "devsplitnum": 5 even in the single-kind decoder list.
    d.status = 5;
    ArrayList<Decoder> decoders;
    fill(decoders, {d});
    EXPECT_EQ(build([&](char* out, size_t n) { BuildDevDecoderlistJsonString(decoders, out, n); }),
              parse(R"({"devinfo": [{"id": 0, "devname": "D", "devhostname": "DEC",
                  "devaddr": "10.0.0.1", "devmac": "00:11:22:33:44:.1",
                  "devnetmask": "255.255.255.0", "devgateway": "10.0.0.254",
                  "devsplitnum": 5, "devtype": "decoder"}]})"));
}

// In the IP source list, devtype is the encoder's etype printed as a number (7), not a kind word.
// The list also carries port, user, pass and both stream URLs.
TEST(ReplyDevlist, CamerasShowTheirKindAsANumber) {
    Encoder cam = device<Encoder>(DTYPE_ENCODER, "Cam", "", "10.0.0.9");
    cam.etype = 7;
    cam.port = 554;
    cam.channel = 1;
    cam.user = "admin";
    cam.pass = "pw";
    cam.url0 = "rtsp://10.0.0.9/main";
    cam.url1 = "rtsp://10.0.0.9/sub";
    ArrayList<Encoder> cams;
    fill(cams, {cam});
    // Index is set after fill, so "id": 2 shows the id is read from the record's index field.
    cams.get(0)->index = 2;  // a vector copy of a record leaves index 0
    EXPECT_EQ(build([&](char* out, size_t n) { BuildDevIPSourcelistJsonString(cams, out, n); }),
              parse(R"({"ipsourcedev": [{"id": 2, "devname": "Cam",
                  "url_00": "rtsp://10.0.0.9/main", "url_01": "rtsp://10.0.0.9/sub",
                  "channel": 1, "devaddr": "10.0.0.9", "devtype": 7, "port": 554,
                  "user": "admin", "pass": "pw"}]})"));
    // The newer camera list keeps only alias and ip4addr, under the "ipclist" key.
    EXPECT_EQ(build([&](char* out, size_t n) {
                  BuildNewIpclistJsonString(cams, out, n, 1, &cmdText[0]);
              })["ipclist"],
              parse(R"([{"alias": "Cam", "ip4addr": "10.0.0.9"}])"));
}

// Free decoders report their index as id, so a gap (0, then 4) survives. Elements have no
// devhostname, and flag 1 gives a success acknowledgement.
TEST(ReplyDevlist, FreeDecodersKeepTheirPositionsAsIds) {
    Device a = device<Device>(DTYPE_DECODER, "A", "DEC-A", "10.0.0.1");
    Device b = device<Device>(DTYPE_DECODER, "B", "DEC-B", "10.0.0.5");
    ArrayList<Device> list;
    // The records are added directly through entryCopy, not through fill, so each keeps the index
    // given here instead of 0.
    list.add(new Device(Device::entryCopy(a, 0)));
    list.add(new Device(Device::entryCopy(b, 4)));
    Json::Value v = build([&](char* out, size_t n) {
        BuildDevFreeDecoderlistJsonString(list, out, n, 1, &cmdText[0]);
    });
    ASSERT_EQ(v["devinfo"].size(), 2u);
    EXPECT_EQ(v["devinfo"][0]["id"].asInt(), 0);
    EXPECT_EQ(v["devinfo"][1]["id"].asInt(), 4);
    EXPECT_EQ(v["devinfo"][1]["devtype"].asString(), "decoder");
    EXPECT_FALSE(v["devinfo"][1].isMember("devhostname"));
    EXPECT_EQ(v["ack"][0]["status"].asString(), "success");
}

// In the newer device list, the kind word follows the last decoder seen, a record with no host
// name becomes an IP camera, and a camera's url_01 comes from its extra text.
TEST(ReplyNewDevlist, KindsHostNamesAndCameraUrl) {
    Device dec = device<Device>(DTYPE_DECODER, "D", "DEC", "10.0.0.1");
    Device ctl = device<Device>(DTYPE_CONTROLLER, "C", "CTL", "10.0.0.2");
    Device bare = device<Device>(DTYPE_ENCODER, "E", "", "10.0.0.3");
    Device cam = device<Device>(DTYPE_ENCODER, "Cam", "", "10.0.0.4");
    cam.extra = "rtsp://10.0.0.4/live";
    ArrayList<Device> list;
    // Order matters: ctl before any decoder, then dec, then ctl again after it, then two encoders
    // without host names.
    fill(list, {ctl, dec, ctl, bare, cam});
    Json::Value v = newDevlist(list);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FALSE(v[0].isMember("type"));  // a controller first has no kind word
    EXPECT_EQ(v[1]["type"].asString(), "RX");
    EXPECT_EQ(v[2]["type"].asString(), "RX");  // carried from the decoder before it
    // The kind is carried over, but the host name is the controller's own.
    EXPECT_EQ(v[2]["hostname"].asString(), "CTL");
    // No host name: an IP camera, whatever the kind.
    EXPECT_EQ(v[3], parse(R"({"alias": "E", "hostname": "IPC", "type": "IPC",
                              "ip4addr": "10.0.0.3", "url_01": ""})"));
    // The extra text set on the camera is what fills url_01; the bare encoder above, with empty
    // extra, gets "".
    EXPECT_EQ(v[4]["url_01"].asString(), "rtsp://10.0.0.4/live");
}

// Each short list builder gives alias, hostname and ip4addr per element; the name-parameters list
// gives only alias and hostname.
TEST(ReplyNewDevlist, ShortListsOfEachKind) {
    Encoder e = device<Encoder>(DTYPE_ENCODER, "E", "ENC", "10.0.0.2");
    Decoder d = device<Decoder>(DTYPE_DECODER, "D", "DEC", "10.0.0.1");
    Device any = device<Device>(DTYPE_DECODER, "X", "HX", "10.0.0.7");
    ArrayList<Encoder> encoders;
    ArrayList<Decoder> decoders;
    ArrayList<Device> devices;
    fill(encoders, {e});
    fill(decoders, {d});
    fill(devices, {any});
    std::string cmd = "config get list";
    // Flag 2 still acknowledges as "success", so any nonzero flag counts as success.
    EXPECT_EQ(build([&](char* out, size_t n) {
                  BuildNewEncoderlistJsonString(encoders, out, n, 2, &cmd[0]);
              }),
              parse(R"({"ack": [{"cmd": "config get list", "status": "success"}],
                  "encoderlist": [{"alias": "E", "hostname": "ENC", "ip4addr": "10.0.0.2"}]})"));
    EXPECT_EQ(build([&](char* out, size_t n) {
                  BuildNewDecoderlistJsonString(decoders, out, n, 1, &cmd[0]);
              })["decoderlist"],
              parse(R"([{"alias": "D", "hostname": "DEC", "ip4addr": "10.0.0.1"}])"));
    EXPECT_EQ(build([&](char* out, size_t n) {
                  BuildNewNameparamsJsonString(devices, out, n, 1, &cmd[0]);
              })["namealiasinfo"],
              parse(R"([{"alias": "X", "hostname": "HX"}])"));
}

}  // namespace
