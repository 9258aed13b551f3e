// One line of text per recorded device call, so a test states the traffic it expects as a short
// list that reads like a trace:
//   "ctl 80:E0 p=64 max=1 len=1 d=01 00 max=2 len=2"   a control call with both packets
//   "ctl 80:0A"                                          a control call without packets
//   "read 1 -> F0"   "read 20 ->"   "write 00 93 3C 64"  data traffic
//   "... !FF02"                                          a call that returned a code
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scripted_device.h"

namespace mputest {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char part[4];
    for (uint8_t byte : bytes) {
        std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", byte);
        text += part;
    }
    return text;
}

inline std::string Packet(const char* name, bool null, const std::vector<uint8_t>& bytes,
                          uint32_t maximum, uint32_t length) {
    if (null && length == 0) return "";
    std::string text = std::string(" ") + name + "=" + (null ? "null" : Hex(bytes));
    return text + " max=" + std::to_string(maximum) + " len=" + std::to_string(length);
}

inline std::string Describe(const testsupport::DeviceCall& call) {
    using testsupport::CallKind;
    std::string text;
    char head[32];
    switch (call.kind) {
        case CallKind::Open:
            text = "open";
            break;
        case CallKind::Close:
            text = "close";
            break;
        case CallKind::Interrupt:
            text = "interrupt";
            break;
        case CallKind::Write:
            text = "write " + Hex(call.bytes);
            break;
        case CallKind::Read:
            text = "read " + std::to_string(call.requested) + " ->";
            if (!call.bytes.empty()) text += " " + Hex(call.bytes);
            break;
        case CallKind::Control:
            std::snprintf(head, sizeof head, "ctl %02X:%02X", call.category, call.function);
            text = head;
            text += Packet("p", call.parameterNull, call.parameter, call.parameterMax,
                           call.parameterLengthIn);
            text += Packet("d", call.dataNull, call.data, call.dataMax, call.dataLengthIn);
            break;
    }
    if (call.result != 0) {
        std::snprintf(head, sizeof head, " !%04X", call.result);
        text += head;
    }
    return text;
}

inline std::vector<std::string> Describe(const std::vector<testsupport::DeviceCall>& calls) {
    std::vector<std::string> lines;
    for (const auto& call : calls) lines.push_back(Describe(call));
    return lines;
}

}  // namespace mputest
