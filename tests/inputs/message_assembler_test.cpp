// What the input makes of the bytes a port hands over: whole messages out of running status,
// pieces of a long system-exclusive message and clock bytes anywhere; and where each goes.
#include "inputs/message_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inputs/input_routing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One assembler takes every event of a case in turn, so a running status or a half-received system
// exclusive carries over from one event to the next. Each call starts with a new one, so no case
// inherits state from the case before.
std::vector<Bytes> Assemble(const std::vector<Bytes>& events) {
    inputs::MessageAssembler assembler;
    std::vector<Bytes> messages;
    for (const Bytes& event : events) {
        assembler.Feed(event, [&messages](std::span<const uint8_t> message) {
            // The span is only a view of the bytes, so each message is copied to outlast the
            // callback.
            messages.emplace_back(message.begin(), message.end());
        });
    }
    return messages;
}

TEST(MessageAssembler, MakesWholeMessagesOfWhatAPortHandsOver) {
    struct Case {
        std::string name;
        std::vector<Bytes> events;
        std::vector<Bytes> messages;
    };
    // A status of 0x90 takes two data bytes, so 60, 100, 62, 90, 60, 0 after it make three
    // messages, each given the 0x90 again; 0xD1 takes one, so 10, 20 make two. In the system
    // common case, the loose 0x10, 0x20 would come out as 0xB0, 0x10, 0x20 if the running status
    // outlived 0xF2.
    const Case cases[] = {
        {"whole messages",
         {{0x93, 60, 100}, {0xC3, 5}, {0x83, 60, 0}},
         {{0x93, 60, 100}, {0xC3, 5}, {0x83, 60, 0}}},
        {"running status",
         {{0x90, 60, 100, 62, 90, 60, 0}},
         {{0x90, 60, 100}, {0x90, 62, 90}, {0x90, 60, 0}}},
        {"running status of a one-byte message", {{0xD1, 10, 20}}, {{0xD1, 10}, {0xD1, 20}}},
        {"clock bytes anywhere",
         {{0xF8}, {0x90, 0xF8, 60, 0xFE, 100}, {0xFA, 0xFC, 0xFF}},
         {{0x90, 60, 100}}},
        {"system common with its data left out, and the running status with it",
         {{0xB0, 7, 100},
          {0xF2, 0x10, 0x20},
          {0x10, 0x20},
          {0xF1, 0x33},
          {0xF3, 4},
          {0xF6},
          {0xE0, 0, 0x40}},
         {{0xB0, 7, 100}, {0xE0, 0, 0x40}}},
        {"system exclusive whole",
         {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
         {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
        {"system exclusive in pieces, with a clock byte inside",
         {{0xF0, 0x41, 0x10}, {0x42, 0xF8, 0x12}, {0x40, 0xF7}},
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0xF7}}},
        {"an unfinished system exclusive dropped at the next status",
         {{0xF0, 0x41, 0x10}, {0x91, 64, 80}},
         {{0x91, 64, 80}}},
        {"data with no status to belong to", {{60, 100}, {0xF7}, {0x92, 61, 1}}, {{0x92, 61, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Assemble(c.events), c.messages) << c.name;
}

TEST(MessageAssembler, DropsASystemExclusiveMessageTooLongToPassWhole) {
    // The length counts the 0xF0 and 0xF7 set below, so the whole message is one byte over the
    // limit.
    Bytes longer(inputs::MessageAssembler::MAX_SYSTEM_EXCLUSIVE + 1, 0x11);
    longer.front() = 0xF0;
    longer.back() = 0xF7;
    // The short message goes through the same assembler, which shows that dropping the long one
    // does not spoil what follows.
    EXPECT_EQ(Assemble({longer, {0xF0, 1, 0xF7}}), (std::vector<Bytes>{{0xF0, 1, 0xF7}}));
}

TEST(InputRouting, KeepsOrMovesTheChannelAndPassesSystemExclusiveOnlyWhenAsked) {
    struct Case {
        Bytes message;
        int channel;
        bool passSystemExclusive;
        inputs::InputAction action;
        // The message as Route leaves it, checked for ignored messages too.
        Bytes routed;
    };
    using enum inputs::InputAction;
    // Channels count from 0 and replace the low four bits of the status: 9 turns 0xE2 into 0xE9.
    // System exclusive keeps its 0xF0 whatever the channel, and an empty message is ignored even
    // with passing switched on.
    const Case cases[] = {
        {{0x93, 60, 100}, inputs::OWN_CHANNEL, false, PlayChannelMessage, {0x93, 60, 100}},
        {{0x93, 60, 100}, 0, false, PlayChannelMessage, {0x90, 60, 100}},
        {{0x80, 60, 0}, 15, false, PlayChannelMessage, {0x8F, 60, 0}},
        {{0xE2, 0, 0x40}, 9, false, PlayChannelMessage, {0xE9, 0, 0x40}},
        {{0xC4, 7}, 1, false, PlayChannelMessage, {0xC1, 7}},
        {{0xF0, 0x7E, 0xF7}, 3, true, SendSystemExclusive, {0xF0, 0x7E, 0xF7}},
        {{0xF0, 0x7E, 0xF7}, 3, false, Ignore, {0xF0, 0x7E, 0xF7}},
        {{}, 3, true, Ignore, {}},
    };
    for (const Case& c : cases) {
        inputs::InputRouting routing;
        routing.channel = c.channel;
        routing.passSystemExclusive = c.passSystemExclusive;
        // Route changes the status byte in place, so it gets a copy of the constant case.
        Bytes message = c.message;
        EXPECT_EQ(inputs::Route(message, routing), c.action)
            << int(c.message.empty() ? 0 : c.message[0]);
        EXPECT_EQ(message, c.routed);
    }
}

}  // namespace
