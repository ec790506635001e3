// The controller's device manager: the device, encoder, decoder, controller and IP-source
// tables with their files under /mnt, the queued road of controller-side commands to the
// devices (the CmdProcess thread), acknowledged commands, discovery, firmware and resource
// updates, serial settings, the CSV export, IP sources, the queries and the controller's own
// settings.
//
// Locking: the five tables (and the records in them) are shared by the command thread, the
// CmdProcess thread and the direct senders; every operation that reads or changes them holds
// tableMutex. It is recursive, so an operation may call another one while holding it. It is
// never held across a network wait: a send, the pause after it and every wait for a reply run
// without it (take the values a send needs under the lock, then release it before sending).
// The QelConfig files have their own locks; they may be taken while tableMutex is held, never
// the other way round.
//
// Store writes: an operator command binds its transaction (writes); the table files' writes
// of the command's thread are then staged in it and land with the command's other files, or
// not at all (reloadFromFiles then). Writes from any other thread (the sending thread's camera
// renames) land at once; the commit takes each table file's document as it is then, under
// tableMutex, so it never writes back an older one over them. (The tables in memory are shared,
// so such a write carries what the command has changed in that table so far.)
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/ArrayList.h"
#include "core/Device.h"
#include "core/QelConfig.h"
#include "core/QelServer.h"
#include "core/Records.h"
#include "device/DevCmdTable.h"
#include "device/DevServerDiscovery.h"
#include "device/DevSendPlan.h"

// A table never holds more than this many records.
const int QEL_MAX_DEVICES = 255;

// Kinds selecting tables and files (the kind/dtype values of the tables).
const int QEL_KIND_ENCODER = 0;
const int QEL_KIND_DECODER = 1;
const int QEL_KIND_CONTROLLER = 2;
const int QEL_KIND_ALL = 4;

// The device files (box paths).
extern const char* const QEL_DECODER_FILE;     // "/mnt/qeldevDecoder.ini"
extern const char* const QEL_ENCODER_FILE;     // "/mnt/qeldevEncoder.ini"
extern const char* const QEL_CONTROLLER_FILE;  // "/mnt/qeldevController.ini"
extern const char* const QEL_IPSOURCE_FILE;    // "/mnt/qeldevIPSource.ini"
// The addresses each MAC has held, as discoveries found them (see devdiscovery::Holdings).
extern const char* const QEL_HELD_FILE;  // "/mnt/qeldevHeld.txt"

// Thread body of the command-sending thread; arg is the DevServer. Returns at once for null.
void* CmdProcess(void* arg);

// Set once the TFTP server has been started; the start is a test-and-set on it.
extern std::atomic<int> iRunTftpd;
// Thread body that starts the TFTP server serving /dev/tftpboot/ the first time only.
void* tftpdProcess(void* arg);

class DevServer : public QelServer {
public:
    static DevServer* createNew(UsageEnvironment& env, Port port, unsigned int arg);
    ~DevServer() override;

    // --- Device server set-up -------------------------------------------------------------
    // Finds the first record with address ip (kind 1 decoders, 0 encoders, 2 controllers,
    // 4 all three in that order) and sets its name and status. Returns its position in its
    // table, 0 when nothing matches. Writes no file.
    int iUpdateQelDevice(int kind, std::string ip, std::string name, int status);

    // --- Command sending thread -----------------------------------------------------------
    // Most texts that may wait for the wire. A full queue is many seconds of backlog; an
    // operator changing the wall faster than that gets refusals instead of a queue (and memory)
    // that grows without end.
    static constexpr int QEL_DEV_QUEUE_MAX = 1024;
    // A decoder needs this long between two texts; different decoders do not wait for each
    // other. Counted from the moment a text has left the controller (its send returned) to the
    // moment the next one to the same decoder is sent; a broadcast counts for every decoder.
    static constexpr std::chrono::milliseconds QEL_DEV_TEXT_GAP{15};
    // Kept on top of the gap: a datagram reaches the decoder a little after its send returned,
    // by more when the network stack is busy, and the gap must hold where it arrives.
    static constexpr std::chrono::microseconds QEL_DEV_WIRE_MARGIN{1000};
    // The target of a text to every device.
    static constexpr const char* kBroadcastTarget = "255.255.255.255";
    // How long cmdDev waits for the device's answer at least: a decoder answers a text once it
    // has acted on the texts the controller queued to it before (a picture setting stored on its
    // flash, after a store of each other host with such a text waiting), which takes longer than
    // one 0.1 s try when other hosts keep it busy. A device that does not answer costs the
    // caller this wait (it cost 0.1 s).
    static constexpr std::chrono::milliseconds QEL_DEV_ACK_PATIENCE{1000};
    // Queues a controller-side command for CmdProcess and returns 0 at once; arg is unused.
    // Name and parameter changes reach the tables and files before it returns (the datagram
    // follows later). A text that could never be sent (no row, no valid target, too long) is
    // dropped with a message (still 0); -1, with a message, when the queue is full.
    int cmdQelDev(char* cmd, char* arg);
    // Queues the texts of one change as a whole, back to back, or none of them: 0, or -1 with
    // a message when they would take the queue past QEL_DEV_QUEUE_MAX. Texts that could never be
    // sent are dropped alone, as by cmdQelDev. A group larger than the bound itself is taken
    // only into an empty queue, so a large scene recall waits for nothing to be ahead of it and
    // is never cut. The tables take the changes of a group that is taken, none of one refused;
    // camera renames ("config set ipsource name") are done here and never queued.
    int cmdQelDevGroup(const std::vector<std::string>& texts);
    // cmdQelDevGroup in two steps, for a change whose files must land before its texts go out:
    // takeQelDevGroup decides as cmdQelDevGroup does and the tables take the changes of a group
    // that fits (0; -1 and nothing taken when it does not); taken receives the texts to queue,
    // which queueTakenQelDevTexts then queues. Only the command thread queues texts and the
    // sending thread only takes them off, so a group that fitted still fits.
    int takeQelDevGroup(const std::vector<std::string>& texts, std::vector<std::string>& taken);
    void queueTakenQelDevTexts(std::vector<std::string>& taken);
    // Sends one controller-side command to port 8888 of ip (broadcast for "255.255.255.255")
    // and mirrors it into the tables and files; returns 0. cmd must be writable. A text that
    // matches no row, an ip that is not a dotted IPv4 address or a wire text over 1023 bytes is
    // not sent (with a message) and mirrors nothing. Does not take tableMutex while sending.
    int cmdQelDevInternal(char* cmd, char* ip);
    // Renames an IP source locally ("config set ipsource name <address> <name>"); returns 0.
    int cmdQelNoDevInternal(char* cmd);
    // The mirroring of a command: name and parameter changes go into the decoder and encoder
    // tables and their files.
    void mirrorQelDevCmd(const char* cmd);
    // Handles one text taken from the command queue, as CmdProcess does (tests call it): a
    // camera rename locally, anything else as a datagram only (its change was taken when it
    // was queued).
    void processQueuedCmd(char* text);
    // Texts accepted and not yet sent.
    int devTextsUnsent();
    // Waits until every accepted text has been sent, at most ms milliseconds; true when none
    // is left. For an orderly stop.
    bool drainDevTexts(int ms);
    // Forgets every text not yet sent.
    void clearDevTexts();
    // The body of CmdProcess: takes the queued texts into the send plan and sends each when
    // the plan lets it (one text every 15 ms to a decoder; see DevSendPlan), until the server
    // stops.
    void sendPlanned();
    // Sends a text of another road (an acknowledged command, a discovery request, a direct
    // send) to port 8888 of target ("255.255.255.255": every device) in its turn: waits until
    // the gap since the last text to that decoder (to any, for a broadcast) has passed, holding
    // back the queued texts it would otherwise wait behind, then calls send and counts the text
    // as sent when send returns. Must not be called with tableMutex held.
    void sendInTurn(const std::string& target, const std::function<void()>& send);

    // --- Acknowledged device commands -----------------------------------------------------
    // Broadcasts cmd from port 8887 and waits for the acknowledgement; appends its values.
    // Returns ackFieldCount - 2, -1 or 0 as described with the operation.
    int cmdDev(char* cmd, ArrayList<Param>& values, unsigned int arg);

    // --- Discovery ------------------------------------------------------------------------
    // The kinds a discovery asks for, or-ed into its flags.
    static constexpr int kFindEncoders = 1;
    static constexpr int kFindDecoders = 2;
    // A discovery asked while another with the same flags runs, or within
    // devdiscovery::kShareAfterMs after one ended, is answered from that one (the same devices
    // and count), so that callers asking at once wait for one discovery, not one each.
    int iFindQelDevices(int flags, ArrayList<Device>& found, unsigned int arg);
    // 0: rebuild the encoder, decoder and controller tables from the device table; otherwise
    // load them from the files. Then reload the IP-source table; returns that load's result.
    bool blBuildQelDevices(unsigned int fromFiles);

    // --- Firmware and resource update -----------------------------------------------------
    bool blUpdateFirmware(char* target, char* file, char* filesize, char* type);
    bool blUpdateRes(char* target, char* file, char* filesize, char* type);
    int cmdQelUpdateInternal(char* cmd, char* ip);

    // --- Serial parameters ----------------------------------------------------------------
    bool blQelGetDevSerialParams(int kind, char* text, DevSerParam& out);
    bool blQelGetDevSerialByNetParams(DevSerParam& out);
    bool blQelSetDevSerialParams(int kind, char* text, DevSerParam& out, int& changed);

    // --- Device list export ---------------------------------------------------------------
    bool blSaveQelDeviceToCsvConfig();

    // --- Device table files ---------------------------------------------------------------
    // Loads the decoder, encoder and controller tables from their files; true.
    bool blGetQelDeviceFromConfig();
    // Loads the IP-source table; records with an empty "ip" are skipped. True.
    bool blGetQelEncoderFromConfig();
    // Rewrites whole files: kind 1 decoders, 0 encoders, 2 controllers, 4 all three. True.
    bool blSaveQelDeviceToConfig(int kind);
    // Writes only the values that differ from the file (a missing key counts as differing);
    // the count key, with the save, only when something differed. True.
    bool blNewSaveQelDeviceToConfig(int kind);
    // The same changes-only write for the IP-source table. True.
    bool blSaveQelEncoderToConfig();
    // Rewrites the whole IP-source file (after a camera was added or removed). True.
    bool blSaveQelIPSourceFileToConfig();
    // Loads the four table files again, as a start does, dropping what the documents and the
    // tables hold beyond them: after a change whose files were not written.
    void reloadFromFiles();

    // --- IP sources -----------------------------------------------------------------------
    bool blAddQelIPSource(char* args);
    bool blAddQelIPSource_2(char* args);
    bool blRemoveQelIPSource(char* args);

    // --- Device queries (append heap copies; never clear the list) -------------------------
    int iGetQelDevices(ArrayList<Device>& list);
    int iGetQelDevicesIncludeIpc(ArrayList<Device>& list);
    int iGetQelDevicesDecoders(ArrayList<Device>& list);
    int iGetQelDevices(ArrayList<Device>& list, const char* ip);
    int iGetQelDevices(ArrayList<Decoder>& decoderList, ArrayList<Encoder>& encoderList,
                       const char* ip);
    int iGetQelDeviceWithMac(ArrayList<Device>& list, const char* mac);
    int iGetQelDecoderDevices(ArrayList<Decoder>& list);
    int iGetQelDecoderParamsWithIP(ArrayList<Decoder>& list, const char* ip);
    int iGetQelEncoderDevices(ArrayList<Encoder>& list);
    int iGetQelEncoderParamsWithIP(ArrayList<Encoder>& list, const char* ip);
    int iGetQelIPSource(ArrayList<Encoder>& list);
    int iGetQelIPSourceWithIP(const char* ip, ArrayList<Encoder>& list);
    int iGetQelEncoderIPSourceDevices(ArrayList<Encoder>& list);
    int iGetQelControllerDevices(ArrayList<Controller>& list);
    std::string iGetQelEncoderUrl(const char* ip);

    // --- Controller settings --------------------------------------------------------------
    bool blGetSysStatus(SysInfo& info);
    bool blGetDevStatus(int kind, char* ip, SysInfo& info);
    bool blSetControllerMaster(char* args);
    bool blGetControllerMaster();
    bool blSetSysPass(char* pass);
    bool blCheckSysPass(char* pass);
    bool blUpdateServerIP(char* ip);
    // Empties the four device tables and their files, then sends the reboot to ip; with a
    // null ip nothing is sent (a caller that must know the files were written first sends it
    // with blReboot). true.
    bool blFactoryResetToDefault(char* ip);
    bool blReboot(char* ip);
    bool blRestorefactory(char* ip);

    // --- Members --------------------------------------------------------------------------
    // Each table owns its records; entries at and beyond the count are null. Every record's
    // index is its position. Code outside DevServer holds tableMutex while it uses them.
    // The devices of the last discovery, address order.
    std::unique_ptr<Device> devices[QEL_MAX_DEVICES] QEL_GUARDED_BY(tableMutex);
    int deviceCount QEL_GUARDED_BY(tableMutex);
    std::unique_ptr<Encoder> encoders[QEL_MAX_DEVICES] QEL_GUARDED_BY(tableMutex);
    int encoderCount QEL_GUARDED_BY(tableMutex);
    std::unique_ptr<Encoder> ipSources[QEL_MAX_DEVICES] QEL_GUARDED_BY(tableMutex);  // IP cameras
    int ipSourceCount QEL_GUARDED_BY(tableMutex);
    std::unique_ptr<Decoder> decoders[QEL_MAX_DEVICES] QEL_GUARDED_BY(tableMutex);
    int decoderCount QEL_GUARDED_BY(tableMutex);
    std::unique_ptr<Controller> controllers[QEL_MAX_DEVICES] QEL_GUARDED_BY(tableMutex);
    int controllerCount QEL_GUARDED_BY(tableMutex);

    QelConfig* decoderConfig;     // "/mnt/qeldevDecoder.ini"
    QelConfig* encoderConfig;     // "/mnt/qeldevEncoder.ini"
    QelConfig* controllerConfig;  // "/mnt/qeldevController.ini"
    QelConfig* ipSourceConfig;    // "/mnt/qeldevIPSource.ini"
    // The transaction of the operator command being run (see the top of this file).
    TxnBinding writes;

    SysInfo sysInfo;  // platform, state and feature texts
    // The controller's own address; empty until set.
    std::string serverIP QEL_GUARDED_BY(tableMutex);

    // Guards the five tables, their records and serverIP (see the top of this file).
    mutable box::RecursiveMutex tableMutex;

protected:
    DevServer(UsageEnvironment& env, Port port, unsigned int arg);

    // The MACs the tables hold by address, and as holdings (a discovery's first step).
    void seedFromTables(std::map<std::string, std::string>& tableMacs,
                        devdiscovery::Holdings& holdings);
    // A discovery's last step, once its socket is closed: what the answers the picker heard
    // (with the addresses that flooded a pass and the count of answers the socket dropped)
    // make of the tables. The devices kept, in address order, and their count; the tables take
    // them unless none was found.
    int settleDiscovery(int flags, const devdiscovery::AnswerPicker& picker,
                        const std::set<std::string>& flooders, unsigned long dropped,
                        const std::map<std::string, std::string>& tableMacs,
                        devdiscovery::Holdings& holdings, std::vector<Device>& found);

private:
    // Releases every record of a table and sets its count to 0.
    template <class T>
    static void clearTable(std::unique_ptr<T>* table, int& count);

    // The row and target address of a text for the queue; -1 when it could never be sent
    // (reported, unless it matches no row at all).
    int queuedQelDevRow(const char* text, std::string& target);
    // Whether the text is handled here and never sent.
    static bool isLocalQelDevText(const char* text);
    // Sends the wire text of cmd (of row) to port 8888 of ip from a fresh socket and returns
    // the socket, still open; -1 (with a message) when nothing was sent.
    int sendQelDevWire(const char* cmd, int row, const char* ip);

    // One discovery on the network: the devices kept, in address order, and their count; the
    // tables take them unless none was found.
    int findQelDevicesNow(int flags, std::vector<Device>& found);
    // Its steps (seedFromTables and settleDiscovery, above, among them): the socket the
    // answers come to (-1, with a message, when there is none); the MACs the tables hold by
    // address, and as holdings; the four passes of requests and answers, which returns the
    // addresses that flooded a pass (left out of the picker); the devices of the kept answers
    // (a disagreeing pair's stored record, kept by address too); the stored records at flooding
    // addresses; and the tables, the device files and the holdings made from them.
    int openDiscoverySocket();
    std::set<std::string> hearDiscoveryAnswers(int fd, int flags,
                                               devdiscovery::AnswerPicker& picker,
                                               unsigned long& dropped);
    void takeKeptAnswers(const std::vector<const devdiscovery::AnswerPicker::Candidate*>& kept,
                         std::vector<Device>& found,
                         std::map<std::string, std::unique_ptr<Device>>& storedKept);
    void keepFloodedRecords(const std::set<std::string>& flooders,
                            const std::map<std::string, std::string>& tableMacs,
                            std::vector<Device>& found,
                            std::map<std::string, std::unique_ptr<Device>>& storedKept);
    // In a discovery a flood disturbed (an address left out, answers dropped by the socket):
    // every device the tables hold (of the kinds asked) keeps its record, address and MAC, and
    // an answer claiming its address or its MAC is refused.
    void keepKnownRecords(int flags, const std::map<std::string, std::string>& tableMacs,
                          std::vector<Device>& found,
                          std::map<std::string, std::unique_ptr<Device>>& storedKept);
    void adoptDiscovery(const std::vector<Device>& found,
                        const std::map<std::string, std::unique_ptr<Device>>& storedKept,
                        devdiscovery::Holdings& holdings);
    // A copy of the record the tables hold for (ip, mac) of the kind, or null.
    std::unique_ptr<Device> storedRecord(const std::string& ip, const std::string& mac,
                                         bool encoder);
    // Puts back, over the rebuilt tables, the stored records kept (by address).
    void restoreStoredRecords(const std::map<std::string, std::unique_ptr<Device>>& kept);
    // Writes the holdings file (removes it for null), within the command's transaction if one
    // is open.
    void writeHoldings(const std::string* text);
    // Drops the kept result of the last discovery (after the tables were erased).
    void forgetDiscovery();

    // A serial request's command for a device, with its target address.
    struct SerialSend;
    // The steps of blQelSetDevSerialParams over its tokens t: before a device leads serial by
    // network, the pairings of the devices it names (or of all) are dissolved; then dev (null:
    // not in the tables) takes the settings and its peers follow it, dev's own kind first.
    void dissolveSerialPairings(const std::vector<std::string>& t, std::vector<SerialSend>& sends)
        QEL_REQUIRES(tableMutex);
    void pairSerialPeers(Device* dev, bool devIsDecoder, const std::vector<std::string>& t,
                         std::vector<SerialSend>& sends) QEL_REQUIRES(tableMutex);

    pthread_t cmdThread;
    bool cmdThreadStarted;
    // Wakes CmdProcess when a text is queued.
    std::shared_ptr<QueueSignal> queueSignal;
    // The texts CmdProcess has taken off the queue and not yet sent. planMutex guards it and
    // each move of a text from the queue into it, so that a count sees every text once. It may
    // be taken while tableMutex is held, never the other way round.
    DevSendPlan sendPlan QEL_GUARDED_BY(planMutex);
    box::Mutex planMutex;

    // The running discovery and the result of the last one, shared with the discoveries asked
    // meanwhile or soon after. discoveryMutex is never held across the discovery itself.
    std::mutex discoveryMutex;
    std::condition_variable discoveryDone;
    bool discoveryRunning = false;
    unsigned long discoveryRound = 0;  // discoveries ended
    bool discoveryKept = false;        // whether the fields below hold a result
    int discoveryFlags = 0;
    int discoveryCount = 0;
    std::vector<Device> discoveryFound;
    std::chrono::steady_clock::time_point discoveryEnded;
};
