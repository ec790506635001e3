// The part of the wall model that owns a command handler: the model itself, a family, or one
// of the command sets that reach across the families. Callers that keep handlers as member
// pointers (the dispatcher's tables, the tests' runners) reach the handler's object through it.
#pragma once

#include "wall/VSServer.h"

template <class Part>
Part& wallPart(VSServer& vs);

template <>
inline VSServer& wallPart<VSServer>(VSServer& vs) {
    return vs;
}
template <>
inline SceneCommands& wallPart<SceneCommands>(VSServer& vs) {
    return vs.sceneCommands;
}
template <>
inline PresetCommands& wallPart<PresetCommands>(VSServer& vs) {
    return vs.presetCommands;
}
template <>
inline ModeCommands& wallPart<ModeCommands>(VSServer& vs) {
    return vs.modeCommands;
}
template <>
inline UnicastCommands& wallPart<UnicastCommands>(VSServer& vs) {
    return vs.unicastCommands;
}
template <>
inline ScreenClears& wallPart<ScreenClears>(VSServer& vs) {
    return vs.clears;
}
template <>
inline DecoderUsage& wallPart<DecoderUsage>(VSServer& vs) {
    return vs.decoderUsage;
}
template <>
inline DeviceLinks& wallPart<DeviceLinks>(VSServer& vs) {
    return vs.deviceLinks;
}
template <>
inline MulticastScreen& wallPart<MulticastScreen>(VSServer& vs) {
    return vs.multicast;
}
template <>
inline AspectRatio& wallPart<AspectRatio>(VSServer& vs) {
    return vs.ratio;
}
