// The controller's device manager: its device tables, their files and its command thread.
#include "device/DevServer.h"

#include <cstdio>

const char* const QEL_DECODER_FILE = "/mnt/qeldevDecoder.ini";
const char* const QEL_ENCODER_FILE = "/mnt/qeldevEncoder.ini";
const char* const QEL_CONTROLLER_FILE = "/mnt/qeldevController.ini";
const char* const QEL_IPSOURCE_FILE = "/mnt/qeldevIPSource.ini";
const char* const QEL_HELD_FILE = "/mnt/qeldevHeld.txt";

DevServer* DevServer::createNew(UsageEnvironment& env, Port port, unsigned int arg) {
    return new DevServer(env, port, arg);
}

// The plan's gap is the 15 ms text gap plus the 1000 µs margin, 16 ms in all, counted per decoder.
DevServer::DevServer(UsageEnvironment& e, Port port, unsigned int arg)
    : QelServer(e, port, arg),
      deviceCount(0),
      encoderCount(0),
      ipSourceCount(0),
      decoderCount(0),
      controllerCount(0),
      decoderConfig(nullptr),
      encoderConfig(nullptr),
      controllerConfig(nullptr),
      ipSourceConfig(nullptr),
      cmdThread(),
      cmdThreadStarted(false),
      queueSignal(std::make_shared<QueueSignal>()),
      sendPlan(QEL_DEV_TEXT_GAP + QEL_DEV_WIRE_MARGIN) {
    running = 1;

    // Every table file shares the command transaction writes and tableMutex, so its staged writes
    // take part in the operator command's commit.
    auto open = [this](const char* file) {
        return new QelConfig(file, QelConfig::MODE_KEYVALUE, &writes, &tableMutex);
    };
    decoderConfig = open(QEL_DECODER_FILE);
    encoderConfig = open(QEL_ENCODER_FILE);
    controllerConfig = open(QEL_CONTROLLER_FILE);
    ipSourceConfig = open(QEL_IPSOURCE_FILE);

    // A failed load is not acted on: the tables are then as the loaders left them.
    blBuildQelDevices(1);
    blGetQelEncoderFromConfig();

    running = 1;
    // The signal is set before the thread starts, so a text queued at any time can wake it.
    cmdQueue()->SetSignal(queueSignal);
    // Records whether the thread exists, so the destructor joins only a thread that was started.
    cmdThreadStarted = pthread_create(&cmdThread, nullptr, CmdProcess, this) == 0;

    sysInfo.statistics = "Serial supported | Controller & Encoder";
    sysInfo.info = "ARM & Embeded Linux";
    sysInfo.status = "System Is Running";
    serverIP.clear();
}

DevServer::~DevServer() {
    // running is cleared before the notify, so the woken thread sees the stop instead of waiting
    // again.
    running = 0;
    queueSignal->notify();
    // The thread uses this object; it must be gone before the tables are.
    if (cmdThreadStarted) pthread_join(cmdThread, nullptr);
    // Taken after the join, so no other thread can be holding the records while they are released.
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    clearTable(devices, deviceCount);
    clearTable(encoders, encoderCount);
    clearTable(ipSources, ipSourceCount);
    clearTable(decoders, decoderCount);
    clearTable(controllers, controllerCount);
    delete decoderConfig;
    delete encoderConfig;
    delete controllerConfig;
    delete ipSourceConfig;
    decoderConfig = encoderConfig = controllerConfig = ipSourceConfig = nullptr;
}

template <class T>
void DevServer::clearTable(std::unique_ptr<T>* table, int& count) {
    // Resets all QEL_MAX_DEVICES entries, not just those below count, so the table is all null
    // afterwards.
    for (int i = 0; i < QEL_MAX_DEVICES; i++) table[i].reset();
    count = 0;
}

// The template is defined in this file, so these instantiations provide the versions other files
// link against. ipSources is an Encoder table, so it uses the Encoder version.
template void DevServer::clearTable<Device>(std::unique_ptr<Device>*, int&);
template void DevServer::clearTable<Encoder>(std::unique_ptr<Encoder>*, int&);
template void DevServer::clearTable<Decoder>(std::unique_ptr<Decoder>*, int&);
template void DevServer::clearTable<Controller>(std::unique_ptr<Controller>*, int&);

int DevServer::iUpdateQelDevice(int kind, std::string ip, std::string name, int status) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    // Tables are searched decoders, then encoders, then controllers, and the first match returns.
    // With kind 4, an address present in both the decoder and encoder tables updates only the
    // decoder.
    if (kind == QEL_KIND_DECODER || kind == QEL_KIND_ALL) {
        for (int i = 0; i < decoderCount; i++) {
            if (decoders[i] && decoders[i]->ip == ip) {
                decoders[i]->name = name;
                decoders[i]->status = status;
                return i;
            }
        }
    }
    if (kind == QEL_KIND_ENCODER || kind == QEL_KIND_ALL) {
        for (int i = 0; i < encoderCount; i++) {
            if (encoders[i] && encoders[i]->ip == ip) {
                encoders[i]->name = name;
                encoders[i]->status = status;
                return i;
            }
        }
    }
    if (kind == QEL_KIND_CONTROLLER || kind == QEL_KIND_ALL) {
        for (int i = 0; i < controllerCount; i++) {
            if (controllers[i] && controllers[i]->ip == ip) {
                controllers[i]->name = name;
                controllers[i]->status = status;
                return i;
            }
        }
    }
    return 0;
}
