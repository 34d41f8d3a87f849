#pragma once

#include "routes.h"

class JsonWriter;

// kvc routes --format=json: one JSON document, written a piece at a time.
// Every run writes one, whatever happens:
//
//   {"version": 1, "command": "routes",
//    "file": "venue.kvc",                    ("fileBytes" too for a name that is no text)
//    "status": "verified",                   or "error" or "unreadable"
//    "readError": "...",                     only when unreadable
//    "errors": [{"line": 4, "reason": ..., "message": ..., "code": "KVC104"}],
//    and for a verified file:
//    "devices": [2, 3],                      the devices the configuration programs
//    "routes": [{"sender": 2, "sensor": "t1", "receiver": 3,
//                "sendLines": [1],           every send line, ascending
//                "receiveLines": [{"line": 3, "action": "Play", "mapping": [0, 127]}],
//                "findings": ["duplicate"]}],
//    "findings": [{"kind": "not handled", "lines": [1], "text": "device 2 sends ...",
//                  "code": "KVC204"}],
//    "ok": true}                             exactly when the exit status is 0
//
// A route is one sensor from one sender to one receiver, with all its send
// and receive lines: the same lines are written once however often they
// repeat, so the document grows with the configuration, never faster.
// This writes "devices", "routes" and "findings" into the open document.
void writeRoutesJson(const kvc::RouteMap &map, const kvc::DeviceList &devices, JsonWriter &json);
