// Carrying a device's new name or new address through every place of the model that holds
// it: the decoder of each live-wall cell, unicast slot, scene-wall cell and scene display,
// and the source of every window. An address change also sends the rewritten stream URLs
// to the decoders that show them.
#include <algorithm>
#include <string>
#include <vector>

#include "core/AddressMatch.h"
#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// The address the tables hold for the device with MAC mac when it is not now; "" otherwise.
std::string addressToReplace(DevServer& devServer, const std::string& mac, const std::string& now) {
    ArrayList<Device> devices;
    devServer.iGetQelDevices(devices);
    for (ArrayListNode<Device>* n = devices.head->next; n && n->data; n = n->next)
        if (n->data->mac == mac && n->data->ip != now) return n->data->ip;
    return "";
}

// The two stream URLs of the encoder at ip; left as they are when no encoder is there.
void encoderStreams(DevServer& devServer, const std::string& ip, std::string (&streams)[2]) {
    ArrayList<Encoder> encoders;
    devServer.iGetQelEncoderDevices(encoders);
    for (ArrayListNode<Encoder>* n = encoders.head->next; n && n->data; n = n->next) {
        if (n->data->ip != ip) continue;
        streams[0] = n->data->url0;
        streams[1] = n->data->url1;
        return;
    }
}

// Key writes collected per file; each touched file is saved once, at the end.
class KeyBatch {
public:
    void write(QelConfig* conf, const std::string& key, const std::string& value) {
        if (!conf) return;
        conf->WriteString(key, value, false);
        if (std::find(touched.begin(), touched.end(), conf) == touched.end())
            touched.push_back(conf);
    }
    void save() {
        for (QelConfig* conf : touched) conf->Save();
        touched.clear();
    }

private:
    std::vector<QelConfig*> touched;
};

// Which field of a decoder place a change sets.
enum class Place { Name, Address };

// Sets the name or the address of every decoder place (live-wall cell, unicast slot, cell and
// display of each preset of each valid scene) whose address is device, and its key.
void setDecoderPlaces(VSServer& m, const std::string& device, Place field, const std::string& value,
                      KeyBatch& keys) {
    auto set = [&](QelConfig* conf, const char* nameKey, const char* ipKey, int n, std::string& ip,
                   std::string& name) {
        if (ip != device) return;
        keys.write(conf, vsNumbered(field == Place::Address ? ipKey : nameKey, n), value);
        (field == Place::Address ? ip : name) = value;
    };
    if (m.liveWall.record) {
        for (int i = 0; i < vsGridCells(iScreenRows, iScreenColumns); ++i)
            set(m.liveWall.store.get(), VS_KEY_CELL_NAME, VS_KEY_CELL_IP, i,
                m.liveWall.record->ip[i], m.liveWall.record->name[i]);
    }
    if (m.unicast.record) {
        for (int k = 0; k < UNICAST_SLOTS; ++k)
            set(m.unicast.store.get(), VS_KEY_UNI_NAME, VS_KEY_UNI_IP, k, m.unicast.record->ip[k],
                m.unicast.record->name[k]);
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(m, s)) continue;
        for (int p : vsPresets()) {
            VSenceScreen* rec = m.scenes.presets[s][p].get();
            if (!rec) continue;
            QelConfig* conf = m.scenes.presetStores[s][p].get();
            for (int i = 0; i < vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]); ++i)
                set(conf, VS_KEY_CELL_NAME, VS_KEY_CELL_IP, i, rec->screenIP[i],
                    rec->screenName[i]);
            for (int d = 0; d < WALL_CELLS; ++d)
                set(conf, VS_KEY_DIS_NAME, VS_KEY_DIS_IP, d, rec->disIP[d], rec->disName[d]);
        }
    }
}

// Sets the name of a window and of its pre-maximise copy.
void renameWin(VWin* cur, VWin* org, const std::string& name) {
    if (cur) cur->name = name;
    if (org) org->name = name;
}

}  // namespace

bool DeviceLinks::blUpdateVScreenUnicastDevName(const char* ip, const char* name) {
    if (!ip || !*ip) return true;
    const std::string device(ip);
    const std::string given = name ? name : "";
    // An empty name (the alias removed) falls back to the default names the device lists
    // give decoders and encoders.
    const std::string decoderName = given.empty() ? "RX" : given;
    const std::string sourceName = given.empty() ? "TX" : given;
    KeyBatch keys;

    // Decoder places: exact address.
    setDecoderPlaces(model_, device, Place::Name, decoderName, keys);

    // Source places: the address as a whole in the window's URL, on a cell, slot or display
    // that has a decoder.
    auto showsDevice = [&](const VWin* w) { return w && addressInText(w->url, device); };
    if (model_.liveWall.record) {
        const int windows = VS_CELL_WINDOWS * vsGridCells(model_.liveWall.record->rows,
                                                          model_.liveWall.record->columns);
        for (int w = 0; w < windows; ++w) {
            if (model_.liveWall.record->ip[w / VS_CELL_WINDOWS].empty() ||
                !showsDevice(model_.liveWall.win[w].get()))
                continue;
            renameWin(model_.liveWall.win[w].get(), model_.liveWall.winOrg[w].get(), sourceName);
            model_.saveIniWin(w);
        }
    }
    if (model_.unicast.record) {
        for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
            if (model_.unicast.record->ip[w / VS_CELL_WINDOWS].empty() ||
                !showsDevice(model_.unicast.win[w].get()))
                continue;
            renameWin(model_.unicast.win[w].get(), model_.unicast.winOrg[w].get(), sourceName);
            model_.saveIniUniWin(w);
        }
    }
    if (model_.multicast.record && addressInText(model_.multicast.record->winUrl, device)) {
        model_.multicast.record->winUrlName = sourceName;
        model_.multicast.write();
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(model_, s)) continue;
        for (int p : vsPresets()) {
            const VSenceScreen* rec = model_.scenes.presets[s][p].get();
            if (!rec) continue;
            const int windows =
                VS_CELL_WINDOWS * vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
            for (int w = 0; w < windows; ++w) {
                if (rec->screenIP[w / VS_CELL_WINDOWS].empty() ||
                    !showsDevice(model_.scenes.wallWin[s][p][w].get()))
                    continue;
                renameWin(model_.scenes.wallWin[s][p][w].get(),
                          model_.scenes.wallWinOrg[s][p][w].get(), sourceName);
                model_.saveIniWinSence(s, p, w);
            }
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                if (rec->disIP[w / VS_CELL_WINDOWS].empty() ||
                    !showsDevice(model_.scenes.disWin[s][p][w].get()))
                    continue;
                renameWin(model_.scenes.disWin[s][p][w].get(),
                          model_.scenes.disWinOrg[s][p][w].get(), sourceName);
                model_.saveIniDisWin(s, p, w);
            }
        }
    }
    keys.save();
    return true;
}

bool DeviceLinks::blUpdateVScreenUnicastDevIp(const char* mac, const char* newIp) {
    if (!mac || !*mac || !newIp || !*newIp) return false;
    const std::string now(newIp);
    const std::string old = addressToReplace(model_.devServer, mac, now);
    // A device without an address is in no place of the model (an empty text there means
    // "no decoder").
    if (old.empty()) return false;

    // Decoder places: exact address.
    KeyBatch keys;
    setDecoderPlaces(model_, old, Place::Address, now, keys);
    keys.save();

    // The encoder's two stream URLs: windows showing either one get the new address.
    std::string streams[2];
    encoderStreams(model_.devServer, old, streams);
    // Rewrites the window (and its pre-maximise copy) when it shows one of the streams.
    auto rewrite = [&](VWin* cur, VWin* org) {
        if (!cur || cur->url.empty()) return false;
        if (cur->url != streams[0] && cur->url != streams[1]) return false;
        std::string url = cur->url;
        const size_t at = url.find(old);
        if (at != std::string::npos) url.replace(at, old.size(), now);
        cur->url = url;
        if (org) org->url = url;
        return true;
    };
    auto send = [&](const std::string& decoder, int window, const std::string& url) {
        if (decoder.empty()) return;  // no decoder in that cell
        model_.queueDevText("config set url params " + decoder + " " + std::to_string(window) +
                            " " + url);
    };

    if (model_.liveWall.record) {
        const int cells =
            vsGridCells(model_.liveWall.record->rows, model_.liveWall.record->columns);
        for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
            const int own = w / VS_CELL_WINDOWS;
            if (model_.liveWall.record->ip[own].empty() ||
                !rewrite(model_.liveWall.win[w].get(), model_.liveWall.winOrg[w].get()))
                continue;
            const std::string url = model_.liveWall.win[w]->url;
            for (int c = 0; c < cells; ++c) {
                if (c == own)
                    send(model_.liveWall.record->ip[c], w % VS_CELL_WINDOWS, url);
                else if (model_.checkWhetherWindowIsOverlapScreen(w, c) == 0)
                    send(model_.liveWall.record->ip[c], VS_SPILL_WINDOW, url);
            }
            model_.saveIniWin(w);
        }
    }
    if (model_.unicast.record) {
        for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
            const std::string& decoder = model_.unicast.record->ip[w / VS_CELL_WINDOWS];
            if (decoder.empty() ||
                !rewrite(model_.unicast.win[w].get(), model_.unicast.winOrg[w].get()))
                continue;
            send(decoder, w % VS_CELL_WINDOWS, model_.unicast.win[w]->url);
            model_.saveIniUniWin(w);
        }
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(model_, s)) continue;
        const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
        for (int p : vsPresets()) {
            const VSenceScreen* rec = model_.scenes.presets[s][p].get();
            if (!rec) continue;
            for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
                const int own = w / VS_CELL_WINDOWS;
                VWin* cur = model_.scenes.wallWin[s][p][w].get();
                if (rec->screenIP[own].empty() ||
                    !rewrite(cur, model_.scenes.wallWinOrg[s][p][w].get()))
                    continue;
                for (int c = 0; c < cells; ++c) {
                    if (c == own)
                        send(rec->screenIP[c], w % VS_CELL_WINDOWS, cur->url);
                    else if (model_.checkWhetherWindowIsOverlapSenceScreen(s, p, w, c) == 0)
                        send(rec->screenIP[c], VS_SPILL_WINDOW, cur->url);
                }
                model_.saveIniWinSence(s, p, w);
            }
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                const std::string& decoder = rec->disIP[w / VS_CELL_WINDOWS];
                if (decoder.empty() || !rewrite(model_.scenes.disWin[s][p][w].get(),
                                                model_.scenes.disWinOrg[s][p][w].get()))
                    continue;
                send(decoder, w % VS_CELL_WINDOWS, model_.scenes.disWin[s][p][w]->url);
                model_.saveIniDisWin(s, p, w);
            }
        }
    }
    return true;
}
