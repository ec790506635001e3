// The device command table: controller-side command prefixes, their wire commands and the
// acknowledgements devices answer with, plus the controller's side of the device protocol
// (ports, datagram limits, reply syntax).
//
// The rest of the controller writes device commands in the controller-side form ("config set
// url params <address> <window> <url>"); every sending operation turns them into the wire form
// ("config qel set url params <address> <window> <url>") through this table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "box/DeviceProtocol.h"

// The rows are the verbs the controller sends, in the order of devproto::V: row r is the verb
// devproto::kVerbs[r], whose `sent` is the row's controller-side prefix. The controller reads the
// prefixes from there ("devproto::verb(V::SetReboot).sent").

// Number of command rows; QelDevCmd has one more, the closing row.
const int QEL_DEV_CMD_COUNT = devproto::kControllerVerbCount;
// Rows below this are reserved to discovery and never matched from a controller-side text.
const int QEL_DEV_CMD_FIRST_SENT = 4;

// The controller-side prefix of a row (0 to QEL_DEV_CMD_COUNT - 1).
constexpr const char* qelDevPrefix(int row) {
    return devproto::kVerbs[row].sent;
}
// The verb of a row.
constexpr devproto::V qelDevVerb(int row) {
    return static_cast<devproto::V>(row);
}

struct QelDevCmdRow {
    const char* cmd;    // wire command that replaces the prefix
    const char* ack;    // wire acknowledgement the device answers with
    int argCount;       // informational: no operation checks it
    int ackFieldCount;  // '#'-separated fields of the acknowledgement, text and status included
};

// 41 rows: rows 0-39 are the verbs' rows, row 40 (null texts, zero counts) closes the table.
extern const QelDevCmdRow QelDevCmd[QEL_DEV_CMD_COUNT + 1];

// Ports of the device protocol (UDP).
const int QEL_DEV_CMD_PORT = devproto::kCommandPort;  // devices take commands here
const int QEL_DEV_ACK_PORT =
    devproto::kAckPort;  // local port of acknowledged commands and discovery
const int QEL_DEV_UPDATE_PORT = devproto::kUpdatePort;  // the devices' update service

// Wire texts and replies are built and read in buffers of this size, and devices read
// datagrams of at most this size: a wire text holds at most QEL_DEV_WIRE_MAX - 1 bytes.
const int QEL_DEV_WIRE_MAX = 1024;

// The first row among 4-39 whose controller-side prefix begins text (byte comparison over the
// prefix only), or -1. Rows 0-3 are never returned.
int findQelDevCmdRow(const char* text);

// Builds the wire text of text for row: the row's cmd followed by the rest of text behind the
// prefix, unchanged. Returns its length, or -1 (out emptied) when the row is not 4-39, the text
// does not begin with the row's prefix, or the wire text would not fit in outSize bytes
// with its terminating zero byte.
int buildQelDevWire(const char* text, int row, char* out, size_t outSize);

// Splits a device reply of len bytes (a NUL ends it earlier) at '#': runs of '#' count as one
// separator and leading ones are skipped, as a standard tokenizer does. Stores at most
// maxFields fields; returns how many were stored.
int splitQelDevReply(const char* reply, size_t len, int maxFields,
                     std::vector<std::string>& fields);

// Reads a reply to a command of row: fields receives exactly ackFieldCount + 1 texts (those
// the reply lacks are empty). True when it is the awaited acknowledgement: field 0 begins with
// the row's ack text and field 1 contains "SUCCEED". The values, untrimmed, are fields 2 on.
bool parseQelDevAck(const char* reply, size_t len, int row, std::vector<std::string>& fields);

// True when text is an IPv4 address in dotted decimal form ("255.255.255.255" included).
bool isQelDevAddress(const char* text);
