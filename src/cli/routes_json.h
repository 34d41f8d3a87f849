#pragma once

#include "routes.h"

class JsonWriter;

// kvc routes --format=json: one JSON document, written a piece at a time.
//
//   {"version": 1,
//    "devices": [2, 3],                      the devices the configuration programs
//    "routes": [{"sender": 2, "sensor": "t1", "receiver": 3,
//                "sendLines": [1],           every send line, ascending
//                "receiveLines": [{"line": 3, "action": "Play", "mapping": [0, 127]}],
//                "findings": ["duplicate"]}],
//    "findings": [{"kind": "not handled", "lines": [1], "text": "device 2 sends ..."}]}
//
// A route is one sensor from one sender to one receiver, with all its send
// and receive lines: the same lines are written once however often they
// repeat, so the document grows with the configuration, never faster.
void writeRoutesJson(const kvc::RouteMap &map, const kvc::DeviceList &devices, JsonWriter &json);
