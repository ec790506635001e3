// The four device table files: loading, whole-file rewrites and changes-only writes.
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "box/Text.h"
#include "device/DevServer.h"

namespace {

// A stored name longer than this is replaced by the kind's fallback name on reading.
const size_t kMaxStoredName = 40;

// What a read gives for a key that is missing (or holds the other type): no stored text can
// hold this byte.
const char* const kMissingText = "\x01";

// A value ready to be written under one key: isInt says whether i or s holds it, and the writers
// pick WriteInt or WriteString from it.
struct FileField {
    const char* key;
    bool isInt;
    int i;
    std::string s;
};

// Builds a number field; s stays empty so the field carries only the int.
FileField intField(const char* key, int v) {
    return FileField{key, true, v, std::string()};
}
// Builds a text field; i is 0 and is never read because isInt is false.
FileField textField(const char* key, const std::string& v) {
    return FileField{key, false, 0, v};
}

// Expands a record format with its table position, for example "decoder%02d_" with 7 gives
// "decoder07_", and a key is then appended to it, as in "decoder07_ip". snprintf cuts anything
// past the 31 characters that fit the buffer.
std::string recordPrefix(const char* format, int position) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, format, position);
    return prefix;
}

// Keeps a stored count inside the table: -3 gives 0, and a count above QEL_MAX_DEVICES gives
// QEL_MAX_DEVICES. The loaders use it as the loop bound while filling fixed arrays.
int boundedCount(int stored) {
    if (stored < 0) return 0;
    return stored > QEL_MAX_DEVICES ? QEL_MAX_DEVICES : stored;
}

// A 41-character name gives the fallback, and a 40-character one is kept. An empty name is kept as
// it is.
std::string boundedName(const std::string& name, const char* fallback) {
    return name.size() > kMaxStoredName ? std::string(fallback) : name;
}

// One stored key of a record R: its name, the member it holds and what a file without the key
// gives. The writers and the loader walk the same list, so a key is added once.
template <class R>
struct StoredKey {
    // The key without its record prefix; the prefix is joined to it on each read and write.
    const char* key;
    int R::*number;        // null for a text
    std::string R::*text;  // null for a number
    // Only the default that matches the non-null member pointer is ever used.
    int numberDefault;
    const char* textDefault;
};

// Leaves the text pointer null, and fieldsOf and readKeys test exactly that pointer to tell a
// number key from a text key.
template <class R>
constexpr StoredKey<R> numberKey(const char* key, int R::*member, int def) {
    return StoredKey<R>{key, member, nullptr, def, nullptr};
}
// Sets the number pointer to null, so fieldsOf and readKeys treat the key as text.
template <class R>
constexpr StoredKey<R> textKey(const char* key, std::string R::*member, const char* def) {
    return StoredKey<R>{key, nullptr, member, 0, def};
}

// The keys of a decoder or encoder record in their writing order: the identity, the kind's own
// keys, then the serial settings and the version. Loading also reads "type" into dtype (files
// of earlier controllers carry it; this one writes none), and bounds the name.
template <class R>
std::vector<StoredKey<R>> deviceKeys(std::initializer_list<StoredKey<R>> own) {
    // The six identity keys come first for both kinds, so decoder and encoder files share their
    // leading layout.
    std::vector<StoredKey<R>> keys = {
        textKey<R>("ip", &R::ip, "0.0.0.0"),    textKey<R>("name", &R::name, "unnamed"),
        textKey<R>("mac", &R::mac, ""),         textKey<R>("hostname", &R::hostname, ""),
        textKey<R>("netmask", &R::netmask, ""), textKey<R>("gateway", &R::gateway, ""),
    };
    // The kind's own keys go between the identity keys and the serial keys, keeping the writing
    // order given above.
    keys.insert(keys.end(), own);
    keys.insert(keys.end(), {
                                numberKey<R>("baud", &R::baud, 115200),
                                numberKey<R>("databits", &R::databits, 8),
                                numberKey<R>("parity", &R::parity, 0),
                                numberKey<R>("stopbits", &R::stopbits, 1),
                                numberKey<R>("bynetswitch", &R::bynetswitch, 0),
                                numberKey<R>("bynetmode", &R::bynetmode, 0),
                                textKey<R>("bynetip", &R::bynetip, "255.255.255.255"),
                                textKey<R>("version", &R::version, "Version 1.0"),
                            });
    return keys;
}

// Decoder keys. The "splitnum" key is read into and written from Decoder::status, with 1 as its
// default.
const std::vector<StoredKey<Decoder>> kDecoderKeys = deviceKeys<Decoder>({
    numberKey<Decoder>("luma", &Decoder::luma, 50),
    numberKey<Decoder>("contrast", &Decoder::contrast, 50),
    numberKey<Decoder>("saturation", &Decoder::saturation, 50),
    numberKey<Decoder>("hue", &Decoder::hue, 50),
    numberKey<Decoder>("audiooutput", &Decoder::audiooutput, 0),
    numberKey<Decoder>("splitnum", &Decoder::status, 1),
});

// Encoder keys: two URLs and the rate and audio settings, each defaulting to empty or 0.
const std::vector<StoredKey<Encoder>> kEncoderKeys = deviceKeys<Encoder>({
    textKey<Encoder>("url0", &Encoder::url0, ""),
    textKey<Encoder>("url1", &Encoder::url1, ""),
    numberKey<Encoder>("fps", &Encoder::fps, 0),
    numberKey<Encoder>("ratecontrol", &Encoder::ratecontrol, 0),
    numberKey<Encoder>("vbrbitrate", &Encoder::vbrbitrate, 0),
    numberKey<Encoder>("cbrbitrate", &Encoder::cbrbitrate, 0),
    numberKey<Encoder>("audiofrom", &Encoder::audiofrom, 0),
    numberKey<Encoder>("audioto", &Encoder::audioto, 0),
});

// Controller records store only these four network keys, with no type key written, no serial keys
// and no version.
const std::vector<StoredKey<Controller>> kControllerKeys = {
    textKey<Controller>("ip", &Controller::ip, "0.0.0.0"),
    textKey<Controller>("mac", &Controller::mac, ""),
    textKey<Controller>("netmask", &Controller::netmask, ""),
    textKey<Controller>("gateway", &Controller::gateway, ""),
};

// An IP source's "id" is written as its position; loading numbers the sources it keeps afresh.
const char* const kIpSourceId = "id";
// IP sources use a layout of their own rather than deviceKeys. "channel" defaults to 2 when it is
// read, and "id" is read into index but the loader then overwrites index.
const std::vector<StoredKey<Encoder>> kIpSourceKeys = {
    textKey<Encoder>("ip", &Encoder::ip, ""),
    numberKey<Encoder>(kIpSourceId, &Encoder::index, 0),
    textKey<Encoder>("mac", &Encoder::mac, ""),
    textKey<Encoder>("netmask", &Encoder::netmask, ""),
    textKey<Encoder>("gateway", &Encoder::gateway, ""),
    numberKey<Encoder>("etype", &Encoder::etype, 0),
    textKey<Encoder>("name", &Encoder::name, ""),
    numberKey<Encoder>("port", &Encoder::port, 0),
    textKey<Encoder>("user", &Encoder::user, ""),
    textKey<Encoder>("pass", &Encoder::pass, ""),
    textKey<Encoder>("url0", &Encoder::url0, ""),
    textKey<Encoder>("url1", &Encoder::url1, ""),
    numberKey<Encoder>("channel", &Encoder::channel, 2),
};

// Takes a snapshot of the record's values in key order. The snapshot can be edited before writing,
// as the IP-source rewrite does with "id".
template <class R>
std::vector<FileField> fieldsOf(const R& r, const std::vector<StoredKey<R>>& keys) {
    std::vector<FileField> out;
    out.reserve(keys.size());
    for (const StoredKey<R>& k : keys)
        out.push_back(k.number ? intField(k.key, r.*k.number) : textField(k.key, r.*k.text));
    return out;
}

// Any missing key falls back to its default, so an empty file gives a record built only from
// defaults.
template <class R>
void readKeys(QelConfig& cfg, const std::string& prefix, const std::vector<StoredKey<R>>& keys,
              R& r) {
    for (const StoredKey<R>& k : keys) {
        if (k.number)
            r.*k.number = cfg.ReadInt(prefix + k.key, k.numberDefault);
        else
            r.*k.text = cfg.ReadString(prefix + k.key, k.textDefault);
    }
}

// These four wrappers bind each record type to its key list, so the table writers can take a plain
// callable.
std::vector<FileField> decoderFields(const Decoder& d) {
    return fieldsOf(d, kDecoderKeys);
}
std::vector<FileField> encoderFields(const Encoder& e) {
    return fieldsOf(e, kEncoderKeys);
}
std::vector<FileField> controllerFields(const Controller& c) {
    return fieldsOf(c, kControllerKeys);
}
std::vector<FileField> ipSourceFields(const Encoder& e) {
    return fieldsOf(e, kIpSourceKeys);
}

// Each write passes false. The callers then finish with a count write that passes true.
void writeFields(QelConfig& cfg, const std::string& prefix, const std::vector<FileField>& fields) {
    for (const FileField& f : fields) {
        if (f.isInt)
            cfg.WriteInt(prefix + f.key, f.i, false);
        else
            cfg.WriteString(prefix + f.key, f.s, false);
    }
}

// True when the key is absent (or holds the other type) or holds another value.
bool differs(QelConfig& cfg, const std::string& key, const FileField& f) {
    // A text key counts as missing when the read returns the marker. No real stored value can
    // equal the marker.
    if (!f.isInt) {
        std::string stored = cfg.ReadString(key, kMissingText);
        return stored == kMissingText || stored != f.s;
    }
    // INT_MIN alone can be a stored value. A second read with INT_MAX tells the cases apart: a
    // missing key returns INT_MAX there, while a stored INT_MIN still reads as INT_MIN.
    int stored = cfg.ReadInt(key, INT_MIN);
    if (stored == INT_MIN && cfg.ReadInt(key, INT_MAX) == INT_MAX) return true;  // missing
    return stored != f.i;
}

// Writes the values of one record that differ from the file; true when any did.
bool writeChangedFields(QelConfig& cfg, const std::string& prefix,
                        const std::vector<FileField>& fields) {
    // Writes only the keys whose stored value differs, so a record equal to the file causes no
    // writes at all.
    bool changed = false;
    for (const FileField& f : fields) {
        std::string key = prefix + f.key;
        if (!differs(cfg, key, f)) continue;
        if (f.isInt)
            cfg.WriteInt(key, f.i, false);
        else
            cfg.WriteString(key, f.s, false);
        changed = true;
    }
    return changed;
}

// The prefix comes from the table position, so a null slot leaves its number unused. For example,
// with count 3 and slot 1 empty, only "00" and "02" are written.
template <class T, class FieldsOf>
void rewriteTable(QelConfig& cfg, const std::unique_ptr<T>* table, int count, const char* format,
                  FieldsOf fieldsOf) {
    for (int i = 0; i < count; i++) {
        if (table[i]) writeFields(cfg, recordPrefix(format, i), fieldsOf(*table[i]));
    }
}

// Visits every slot, without stopping at the first change, so every changed record is written. The
// result is true if any of them changed.
template <class T, class FieldsOf>
bool writeChangedTable(QelConfig& cfg, const std::unique_ptr<T>* table, int count,
                       const char* format, FieldsOf fieldsOf) {
    bool changed = false;
    for (int i = 0; i < count; i++) {
        if (table[i] && writeChangedFields(cfg, recordPrefix(format, i), fieldsOf(*table[i])))
            changed = true;
    }
    return changed;
}

// One decoder, encoder or controller record of a device file: the kind, then its keys.
template <class R>
void readRecord(QelConfig& cfg, const std::string& p, int kind,
                const std::vector<StoredKey<R>>& keys, R& r) {
    // A file without a "type" key gives the kind passed in, so every loaded record has a kind.
    r.dtype = cfg.ReadInt(p + "type", kind);
    readKeys(cfg, p, keys, r);
}

}  // namespace

// Each table is reloaded only when its file object exists, and a table without a file keeps its
// records. Index is the table position, and names longer than the limit are replaced with "RX" or
// "TX". Holding tableMutex keeps queries from seeing a table half-filled.
bool DevServer::blGetQelDeviceFromConfig() {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (decoderConfig) {
        QelConfig& cfg = *decoderConfig;
        clearTable(decoders, decoderCount);
        // The count read from the file decides how many records are read. Records past it in the
        // file are ignored, and missing keys inside the count take their defaults.
        int count = boundedCount(cfg.ReadInt("decoder_count", 0));
        for (int i = 0; i < count; i++) {
            std::string p = recordPrefix("decoder%02d_", i);
            auto d = std::make_unique<Decoder>();
            d->index = i;
            readRecord(cfg, p, QEL_KIND_DECODER, kDecoderKeys, *d);
            d->name = boundedName(d->name, "RX");
            decoders[i] = std::move(d);
        }
        decoderCount = count;
    }
    if (encoderConfig) {
        QelConfig& cfg = *encoderConfig;
        clearTable(encoders, encoderCount);
        int count = boundedCount(cfg.ReadInt("encoder_count", 0));
        for (int i = 0; i < count; i++) {
            std::string p = recordPrefix("encoder%02d_", i);
            auto e = std::make_unique<Encoder>();
            e->index = i;
            readRecord(cfg, p, QEL_KIND_ENCODER, kEncoderKeys, *e);
            e->name = boundedName(e->name, "TX");
            encoders[i] = std::move(e);
        }
        encoderCount = count;
    }
    if (controllerConfig) {
        QelConfig& cfg = *controllerConfig;
        clearTable(controllers, controllerCount);
        int count = boundedCount(cfg.ReadInt("controller_count", 0));
        for (int i = 0; i < count; i++) {
            std::string p = recordPrefix("controller%02d_", i);
            auto c = std::make_unique<Controller>();
            c->index = i;
            readRecord(cfg, p, QEL_KIND_CONTROLLER, kControllerKeys, *c);
            controllers[i] = std::move(c);
        }
        controllerCount = count;
    }
    return true;
}

// Clears the IP-source table before checking for the file, so with no file the table ends up
// empty. The result is true in every case.
bool DevServer::blGetQelEncoderFromConfig() {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    clearTable(ipSources, ipSourceCount);
    if (!ipSourceConfig) return true;
    QelConfig& cfg = *ipSourceConfig;
    int stored = boundedCount(cfg.ReadInt("ipsource_count", 0));
    // count only grows for records that are kept, so the table stays dense. For example, if the
    // file stores 3 records and record 1 has no address, records 0 and 2 end up at positions 0 and
    // 1.
    int count = 0;
    for (int i = 0; i < stored; i++) {
        std::string p = recordPrefix("ipsource%02d_", i);
        std::string ip = cfg.ReadString(p + "ip", "");
        // A camera without an address cannot be used; it must not cost the others theirs.
        if (ip.empty()) {
            env << "IP source " << i << " has no address; skipped\n";
            continue;
        }
        auto e = std::make_unique<Encoder>();
        // readKeys writes the stored "id" into index, and the line after it sets index to the new
        // position.
        readKeys(cfg, p, kIpSourceKeys, *e);
        e->dtype = QEL_KIND_ENCODER;
        e->index = count;
        e->name = boundedName(e->name, "CAM");
        ipSources[count++] = std::move(e);
    }
    ipSourceCount = count;
    return true;
}

// Erases the whole file, then writes every record, then writes the count last. The count is the
// only write that passes true.
bool DevServer::blSaveQelDeviceToConfig(int kind) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    bool all = kind == QEL_KIND_ALL;
    if ((kind == QEL_KIND_DECODER || all) && decoderConfig) {
        decoderConfig->Erase(false);
        rewriteTable(*decoderConfig, decoders, decoderCount, "decoder%02d_", decoderFields);
        decoderConfig->WriteInt("decoder_count", decoderCount, true);
    }
    if ((kind == QEL_KIND_ENCODER || all) && encoderConfig) {
        encoderConfig->Erase(false);
        rewriteTable(*encoderConfig, encoders, encoderCount, "encoder%02d_", encoderFields);
        encoderConfig->WriteInt("encoder_count", encoderCount, true);
    }
    if ((kind == QEL_KIND_CONTROLLER || all) && controllerConfig) {
        // The three controller settings are read before Erase, because Erase would remove them
        // too.
        QelConfig& cfg = *controllerConfig;
        // The controller's own settings share this file and must survive the rewrite.
        std::string masterIp = box::withoutStoredLineEnd(cfg.ReadString("master_ip", ""));
        std::string masterEn = box::withoutStoredLineEnd(cfg.ReadString("master_en", ""));
        std::string pass = cfg.ReadString("pass", "");
        cfg.Erase(false);
        rewriteTable(cfg, controllers, controllerCount, "controller%02d_", controllerFields);
        cfg.WriteString("master_ip", masterIp, false);
        cfg.WriteString("master_en", masterEn, false);
        cfg.WriteString("pass", pass, false);
        cfg.WriteInt("controller_count", controllerCount, true);
    }
    return true;
}

// Writes only the keys that changed, leaving everything else in the file as it is. A table with no
// records is skipped entirely, and the count is written only when some key changed.
bool DevServer::blNewSaveQelDeviceToConfig(int kind) {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    bool all = kind == QEL_KIND_ALL;
    if ((kind == QEL_KIND_DECODER || all) && decoderConfig && decoderCount > 0) {
        if (writeChangedTable(*decoderConfig, decoders, decoderCount, "decoder%02d_",
                              decoderFields))
            decoderConfig->WriteInt("decoder_count", decoderCount, true);
    }
    if ((kind == QEL_KIND_ENCODER || all) && encoderConfig && encoderCount > 0) {
        if (writeChangedTable(*encoderConfig, encoders, encoderCount, "encoder%02d_",
                              encoderFields))
            encoderConfig->WriteInt("encoder_count", encoderCount, true);
    }
    if ((kind == QEL_KIND_CONTROLLER || all) && controllerConfig && controllerCount > 0) {
        if (writeChangedTable(*controllerConfig, controllers, controllerCount, "controller%02d_",
                              controllerFields))
            controllerConfig->WriteInt("controller_count", controllerCount, true);
    }
    return true;
}

// Changes-only save for IP sources. Since "id" is written from index here, it matches the table
// position whenever index has been kept in step with it.
bool DevServer::blSaveQelEncoderToConfig() {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (!ipSourceConfig) return true;
    if (writeChangedTable(*ipSourceConfig, ipSources, ipSourceCount, "ipsource%02d_",
                          ipSourceFields))
        ipSourceConfig->WriteInt("ipsource_count", ipSourceCount, true);
    return true;
}

// Rewrites the IP-source file from scratch. A null slot is skipped but its number is still counted
// in ipsource_count.
bool DevServer::blSaveQelIPSourceFileToConfig() {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    if (!ipSourceConfig) return true;
    ipSourceConfig->Erase(false);
    // "id" is the record's position in the rewritten file.
    for (int i = 0; i < ipSourceCount; i++) {
        if (!ipSources[i]) continue;
        std::vector<FileField> fields = ipSourceFields(*ipSources[i]);
        for (FileField& f : fields)
            if (strcmp(f.key, kIpSourceId) == 0) f.i = i;
        writeFields(*ipSourceConfig, recordPrefix("ipsource%02d_", i), fields);
    }
    ipSourceConfig->WriteInt("ipsource_count", ipSourceCount, true);
    return true;
}

// Every file that exists is cleared and loaded again, and the tables are then rebuilt through
// blBuildQelDevices. The lock is held for the whole sequence.
void DevServer::reloadFromFiles() {
    box::LockGuard<box::RecursiveMutex> lock(tableMutex);
    for (QelConfig* f : {decoderConfig, encoderConfig, controllerConfig, ipSourceConfig}) {
        if (!f) continue;
        // A file that is missing leaves an empty document, not the one the change built.
        f->Clear();
        f->Load();
    }
    blBuildQelDevices(1);
}
