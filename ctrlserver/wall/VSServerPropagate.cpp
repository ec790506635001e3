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

bool VSServer::blUpdateVScreenUnicastDevName(const char* ip, const char* name) {
    if (!ip || !*ip) return true;
    const std::string device(ip);
    const std::string given = name ? name : "";
    // An empty name (the alias removed) falls back to the default names the device lists
    // give decoders and encoders.
    const std::string decoderName = given.empty() ? "RX" : given;
    const std::string sourceName = given.empty() ? "TX" : given;
    KeyBatch keys;

    // Decoder places: exact address.
    setDecoderPlaces(*this, device, Place::Name, decoderName, keys);

    // Source places: the address as a whole in the window's URL, on a cell, slot or display
    // that has a decoder.
    auto showsDevice = [&](const VWin* w) { return w && addressInText(w->url, device); };
    if (liveWall.record) {
        const int windows =
            VS_CELL_WINDOWS * vsGridCells(liveWall.record->rows, liveWall.record->columns);
        for (int w = 0; w < windows; ++w) {
            if (liveWall.record->ip[w / VS_CELL_WINDOWS].empty() ||
                !showsDevice(liveWall.win[w].get()))
                continue;
            renameWin(liveWall.win[w].get(), liveWall.winOrg[w].get(), sourceName);
            saveIniWin(w);
        }
    }
    if (unicast.record) {
        for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
            if (unicast.record->ip[w / VS_CELL_WINDOWS].empty() ||
                !showsDevice(unicast.win[w].get()))
                continue;
            renameWin(unicast.win[w].get(), unicast.winOrg[w].get(), sourceName);
            saveIniUniWin(w);
        }
    }
    if (multicast.record && addressInText(multicast.record->winUrl, device)) {
        multicast.record->winUrlName = sourceName;
        multicast.write();
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(*this, s)) continue;
        for (int p : vsPresets()) {
            const VSenceScreen* rec = scenes.presets[s][p].get();
            if (!rec) continue;
            const int windows =
                VS_CELL_WINDOWS * vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
            for (int w = 0; w < windows; ++w) {
                if (rec->screenIP[w / VS_CELL_WINDOWS].empty() ||
                    !showsDevice(scenes.wallWin[s][p][w].get()))
                    continue;
                renameWin(scenes.wallWin[s][p][w].get(), scenes.wallWinOrg[s][p][w].get(),
                          sourceName);
                saveIniWinSence(s, p, w);
            }
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                if (rec->disIP[w / VS_CELL_WINDOWS].empty() ||
                    !showsDevice(scenes.disWin[s][p][w].get()))
                    continue;
                renameWin(scenes.disWin[s][p][w].get(), scenes.disWinOrg[s][p][w].get(),
                          sourceName);
                saveIniDisWin(s, p, w);
            }
        }
    }
    keys.save();
    return true;
}

bool VSServer::blUpdateVScreenUnicastDevIp(const char* mac, const char* newIp) {
    if (!mac || !*mac || !newIp || !*newIp) return false;
    const std::string now(newIp);
    const std::string old = addressToReplace(devServer, mac, now);
    // A device without an address is in no place of the model (an empty text there means
    // "no decoder").
    if (old.empty()) return false;

    // Decoder places: exact address.
    KeyBatch keys;
    setDecoderPlaces(*this, old, Place::Address, now, keys);
    keys.save();

    // The encoder's two stream URLs: windows showing either one get the new address.
    std::string streams[2];
    encoderStreams(devServer, old, streams);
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
        queueDevText("config set url params " + decoder + " " + std::to_string(window) + " " + url);
    };

    if (liveWall.record) {
        const int cells = vsGridCells(liveWall.record->rows, liveWall.record->columns);
        for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
            const int own = w / VS_CELL_WINDOWS;
            if (liveWall.record->ip[own].empty() ||
                !rewrite(liveWall.win[w].get(), liveWall.winOrg[w].get()))
                continue;
            const std::string url = liveWall.win[w]->url;
            for (int c = 0; c < cells; ++c) {
                if (c == own)
                    send(liveWall.record->ip[c], w % VS_CELL_WINDOWS, url);
                else if (checkWhetherWindowIsOverlapScreen(w, c) == 0)
                    send(liveWall.record->ip[c], VS_SPILL_WINDOW, url);
            }
            saveIniWin(w);
        }
    }
    if (unicast.record) {
        for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
            const std::string& decoder = unicast.record->ip[w / VS_CELL_WINDOWS];
            if (decoder.empty() || !rewrite(unicast.win[w].get(), unicast.winOrg[w].get()))
                continue;
            send(decoder, w % VS_CELL_WINDOWS, unicast.win[w]->url);
            saveIniUniWin(w);
        }
    }
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(*this, s)) continue;
        const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
        for (int p : vsPresets()) {
            const VSenceScreen* rec = scenes.presets[s][p].get();
            if (!rec) continue;
            for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
                const int own = w / VS_CELL_WINDOWS;
                VWin* cur = scenes.wallWin[s][p][w].get();
                if (rec->screenIP[own].empty() || !rewrite(cur, scenes.wallWinOrg[s][p][w].get()))
                    continue;
                for (int c = 0; c < cells; ++c) {
                    if (c == own)
                        send(rec->screenIP[c], w % VS_CELL_WINDOWS, cur->url);
                    else if (checkWhetherWindowIsOverlapSenceScreen(s, p, w, c) == 0)
                        send(rec->screenIP[c], VS_SPILL_WINDOW, cur->url);
                }
                saveIniWinSence(s, p, w);
            }
            for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
                const std::string& decoder = rec->disIP[w / VS_CELL_WINDOWS];
                if (decoder.empty() ||
                    !rewrite(scenes.disWin[s][p][w].get(), scenes.disWinOrg[s][p][w].get()))
                    continue;
                send(decoder, w % VS_CELL_WINDOWS, scenes.disWin[s][p][w]->url);
                saveIniDisWin(s, p, w);
            }
        }
    }
    return true;
}
