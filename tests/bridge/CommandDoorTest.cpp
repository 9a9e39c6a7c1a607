// SPDX-License-Identifier: MIT
// The bridge's door to the network, in process: what a command may spell, where an answer may go,
// how a payload is shown, the once-an-hour line, the order in which the queue is handed over, the
// words for a failed link, one state per change and the Home Assistant entries.
#include "DeliveryQueue.h"
#include "Edges.h"
#include "LogLimiter.h"
#include "ModuleCommands.h"
#include "MqttLink.h"
#include "Payloads.h"
#include "Topics.h"

#include <mosquitto.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <thread>

namespace zarvell::bridge {
namespace {

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

ModuleSettings moduleWith(int dout) {
    ModuleSettings module;
    module.name = "press-7";
    module.dout = dout;
    return module;
}

CommandRequest requestOf(CommandKind kind, std::string channel, std::string payload) {
    CommandRequest request;
    request.kind = kind;
    request.channel = std::move(channel);
    request.payload = std::move(payload);
    return request;
}

struct PlanCase {
    const char* name;
    CommandKind kind;
    const char* channel;
    std::string payload;
    int dout;
    std::optional<PlannedCommand> plan; // nullopt: refused
    const char* reason = "";            // a part of the refusal
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

bool samePlan(const PlannedCommand& a, const PlannedCommand& b) {
    if (a.index() != b.index())
        return false;
    if (const auto* all = std::get_if<WriteEveryDo>(&a))
        return all->value == std::get<WriteEveryDo>(b).value;
    if (const auto* one = std::get_if<WriteChannel>(&a))
        return one->channel == std::get<WriteChannel>(b).channel &&
               one->on == std::get<WriteChannel>(b).on;
    return true;
}

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, TakeOneSpellingOfEachValueAndChannel) {
    const PlanCase& c = GetParam();
    const auto plan = planCommand(moduleWith(c.dout), requestOf(c.kind, c.channel, c.payload));
    if (c.plan) {
        ASSERT_TRUE(std::holds_alternative<PlannedCommand>(plan)) << std::get<std::string>(plan);
        EXPECT_TRUE(samePlan(std::get<PlannedCommand>(plan), *c.plan));
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(plan));
        const std::string& reason = std::get<std::string>(plan);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_LT(reason.size(), 200u) << "a reason quotes a payload short";
        EXPECT_TRUE(validUtf8(reason)) << reason;
    }
}

constexpr auto kAll = CommandKind::SetDo;
constexpr auto kOne = CommandKind::SetDoChannel;

INSTANTIATE_TEST_SUITE_P(
    Door, Plans,
    ::testing::Values(
        PlanCase{"Hex", kAll, "", "a5", 8, WriteEveryDo{0xA5}},
        PlanCase{"HexWith0x", kAll, "", "0xFF", 8, WriteEveryDo{0xFF}},
        PlanCase{"EightDigitsOn32", kAll, "", "ffffffff", 32, WriteEveryDo{0xFFFFFFFF}},
        PlanCase{"LeadingZerosWithin8", kAll, "", "0000000f", 8, WriteEveryDo{0xF}},
        PlanCase{"NineDigits", kAll, "", "00000000f", 32, std::nullopt, "not a hex value"},
        PlanCase{"AMegabyteOfZeros", kAll, "", std::string(1 << 20, '0'), 32, std::nullopt,
                 "not a hex value"},
        // Not a number in floating point but five hex digits: past 8 DO channels.
        PlanCase{"ExponentIsHexTooWide", kAll, "", "1e309", 8, std::nullopt, "bits above"},
        PlanCase{"ExponentWithADot", kAll, "", "1.5e3", 32, std::nullopt, "not a hex value"},
        PlanCase{"Plus", kAll, "", "+5", 8, std::nullopt, "not a hex value"},
        PlanCase{"MinusZero", kAll, "", "-0", 8, std::nullopt, "not a hex value"},
        PlanCase{"MinusOne", kAll, "", "-1", 8, std::nullopt, "not a hex value"},
        PlanCase{"TrailingBlank", kAll, "", "5 ", 8, std::nullopt, "not a hex value"},
        PlanCase{"LeadingBlank", kAll, "", " 5", 8, std::nullopt, "not a hex value"},
        PlanCase{"Only0x", kAll, "", "0x", 8, std::nullopt, "not a hex value"},
        PlanCase{"Empty", kAll, "", "", 8, std::nullopt, "not a hex value"},
        PlanCase{"BitsAboveTheDoTotal", kAll, "", "1ff", 8, std::nullopt,
                 "bits above the module's 8 DO channels"},
        PlanCase{"BitAboveFourChannels", kAll, "", "10", 4, std::nullopt, "at most 0xf"},
        PlanCase{"InvalidUtf8IsShownEscaped", kAll, "", "\xff\xfe\xc3", 8, std::nullopt,
                 "\\xff\\xfe\\xc3"},
        PlanCase{"ChannelOn", kOne, "7", "ON", 8, WriteChannel{7, true}},
        PlanCase{"ChannelZeroOff", kOne, "0", "OFF", 8, WriteChannel{0, false}},
        PlanCase{"ChannelThirtyOne", kOne, "31", "ON", 32, WriteChannel{31, true}},
        PlanCase{"ChannelWithALeadingZero", kOne, "00", "ON", 8, std::nullopt, "no DO channel"},
        PlanCase{"ChannelZeroOne", kOne, "01", "ON", 8, std::nullopt, "no DO channel"},
        PlanCase{"ChannelMinusZero", kOne, "-0", "ON", 8, std::nullopt, "no DO channel"},
        PlanCase{"ChannelPlusOne", kOne, "+1", "ON", 8, std::nullopt, "no DO channel"},
        PlanCase{"ChannelPastTheTotal", kOne, "8", "ON", 8, std::nullopt, "no DO channel"},
        PlanCase{"ChannelHuge", kOne, "4294967296", "ON", 32, std::nullopt, "no DO channel"},
        PlanCase{"OnWithATrailingBlank", kOne, "1", "ON ", 8, std::nullopt, "ON or OFF"},
        PlanCase{"OnInLowerCase", kOne, "1", "on", 8, std::nullopt, "ON or OFF"},
        PlanCase{"ClearTakesAnyPayload", CommandKind::ClearLatches, "", "now", 8, ClearAll{}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ResponseTopicCase {
    const char* topic;
    bool refused;
};

class ResponseTopics : public ::testing::TestWithParam<ResponseTopicCase> {};

TEST_P(ResponseTopics, NeverTheBridgesOwnNorAWildcardNorTheBrokers) {
    const Topics topics("plant/zarvell", "line1");
    const ResponseTopicCase& c = GetParam();
    EXPECT_EQ(!topics.refusedResponseTopic(c.topic).empty(), c.refused) << c.topic;
}

INSTANTIATE_TEST_SUITE_P(
    Door, ResponseTopics,
    ::testing::Values(ResponseTopicCase{"replies/operator", false},
                      ResponseTopicCase{"plant/zarvellish/x", false},
                      ResponseTopicCase{"plant", false},
                      ResponseTopicCase{"homeassistantx/y", false},
                      ResponseTopicCase{"plant/zarvell/press-9/latches/clear", true},
                      ResponseTopicCase{"plant/zarvell/press-9/do/0/set", true},
                      ResponseTopicCase{"plant/zarvell/press-9/state", true},
                      ResponseTopicCase{"plant/zarvell/press-9/availability", true},
                      ResponseTopicCase{"plant/zarvell/bridge/line1/availability", true},
                      ResponseTopicCase{"plant/zarvell", true},
                      ResponseTopicCase{"homeassistant/switch/x/config", true},
                      ResponseTopicCase{"homeassistant", true},
                      ResponseTopicCase{"replies/+", true}, ResponseTopicCase{"replies/#", true},
                      ResponseTopicCase{"$SYS/broker", true}, ResponseTopicCase{"", true}));

TEST(ShownText, KeepsValidUtf8AndEscapesTheRest) {
    EXPECT_EQ(shownText("Ölpresse 7"), "Ölpresse 7");
    EXPECT_EQ(shownText("a\nb\x7f"), "a\\x0ab\\x7f");
    // A lone continuation byte, an overlong '/', a surrogate, a sequence cut short.
    EXPECT_EQ(shownText("\x80\xc0\xaf\xed\xa0\x80\xe2\x82"),
              "\\x80\\xc0\\xaf\\xed\\xa0\\x80\\xe2\\x82");
    // Cut after whole characters, never inside one.
    const std::string plain(100, 'a');
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += "ü";
    const std::string cut = shownText(many, 40);
    EXPECT_TRUE(validUtf8(cut)) << cut;
    EXPECT_EQ(cut, many.substr(0, 80) + "...");
    EXPECT_EQ(shownText(plain, 3), "aaa...");
}

TEST(Answers, SayWhatIsKnownAndStayValidJson) {
    auto answer =
        nlohmann::json::parse(answerPayload(true, {{"written", 165}, {"DO", std::nullopt}},
                                            "written; reading DO back failed: timeout"),
                              nullptr, false);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["written"], 165);
    EXPECT_TRUE(answer.contains("DO") && answer["DO"].is_null());
    EXPECT_EQ(answer["reason"], "written; reading DO back failed: timeout");

    auto refusal = nlohmann::json::parse(failurePayload("not \"this\"\n"), nullptr, false);
    ASSERT_TRUE(refusal.is_object()) << refusal;
    EXPECT_EQ(refusal["ok"], false);
    EXPECT_EQ(refusal["reason"], "not \"this\"\n");
    EXPECT_EQ(refusal["error"], "not \"this\"\n");
}

TEST(LogLimiter, SaysATopicOnceAnHourAndBoundsWhatItRemembers) {
    using namespace std::chrono_literals;
    LogLimiter limiter(1h, 2);
    const LogLimiter::Clock::time_point t0{};
    EXPECT_TRUE(limiter.allow("zarvell/a/state", t0));
    EXPECT_FALSE(limiter.allow("zarvell/a/state", t0 + 59min));
    EXPECT_TRUE(limiter.allow("zarvell/b/state", t0 + 1min));
    // Two remembered: a third topic shares one line an hour with those that do not fit.
    EXPECT_TRUE(limiter.allow("replies/1", t0 + 2min));
    EXPECT_FALSE(limiter.allow("replies/2", t0 + 3min));
    EXPECT_TRUE(limiter.allow("zarvell/a/state", t0 + 60min));
    // An hour on, the old ones are forgotten and make room.
    EXPECT_TRUE(limiter.allow("replies/3", t0 + 125min));
}

TEST(DeliveryQueueDrain, HandsOverInTheOrderQueuedWhenAnotherThreadAsksMeanwhile) {
    DeliveryQueue queue(10);
    queue.push({"t", "first", true, "state/a", std::nullopt});
    std::vector<std::string> sent;
    bool nested = false;
    const auto send = [&](OutMessage& message) {
        if (!nested) {
            nested = true;
            // A newer state is queued and another thread pumps while the first is being handed
            // over: it must not overtake it.
            queue.push({"t", "second", true, "state/b", std::nullopt});
            std::thread other([&] {
                queue.drain([] { return true; },
                            [&](OutMessage& m) {
                                sent.push_back(m.payload + " (other thread)");
                                return Handed::Taken;
                            });
            });
            other.join();
        }
        sent.push_back(message.payload);
        return Handed::Taken;
    };
    queue.drain([] { return true; }, send);
    EXPECT_EQ(sent, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(DeliveryQueueDrain, PutsBackWhatTheSenderCannotTakeYet) {
    DeliveryQueue queue(10);
    queue.push({"t", "one", false, {}, std::nullopt});
    queue.push({"t", "two", false, {}, std::nullopt});
    int calls = 0;
    queue.drain([] { return true; },
                [&](OutMessage&) {
                    ++calls;
                    return Handed::Later;
                });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.pop()->payload, "one");
}

TEST(LinkErrors, AreSaidInWordsNotAsUnknownErrors) {
    const std::string where = "127.0.0.1:1883";
    const std::string dropped = linkErrorText(MOSQ_ERR_KEEPALIVE, 0, where, 30, true);
    EXPECT_NE(dropped.find("did not answer a ping within the keepalive (30 s)"), std::string::npos)
        << dropped;
    const std::string never = linkErrorText(MOSQ_ERR_KEEPALIVE, 0, where, 5, false);
    EXPECT_NE(never.find("no answer from 127.0.0.1:1883 within the keepalive (5 s)"),
              std::string::npos)
        << never;
    for (int rc = 0; rc <= 30; ++rc)
        EXPECT_EQ(linkErrorText(rc, 0, where, 30, true).find("Unknown error"), std::string::npos)
            << rc;
}

TEST(States, ArePublishedOncePerChangeWhenTheLatchesAreCaptured) {
    modulevalues::ModuleReading found;
    found.values = {4u, 0u, 0u, 0u, 4u, 0u}; // DI 2 went on: its high latch is set
    modulevalues::ModuleReading afterTheClear = found;
    afterTheClear.values[4] = 0u;
    EXPECT_FALSE(stateChanged(found, afterTheClear, true));
    EXPECT_TRUE(stateChanged(found, afterTheClear, false)) << "without capture a latch is news";
    modulevalues::ModuleReading next = afterTheClear;
    next.values[0] = 5u;
    EXPECT_TRUE(stateChanged(afterTheClear, next, true));
}

TEST(Discovery, GivesEveryEntityQosOriginAndAnEventEntityPerInput) {
    const Topics topics("zarvell", "line1");
    const auto entries = discoveryEntries(topics, {"press-7", 2, 1});
    ASSERT_EQ(entries.size(), 5u);
    int events = 0;
    for (const Retained& entry : entries) {
        auto value = nlohmann::json::parse(entry.payload, nullptr, false);
        ASSERT_TRUE(value.is_object()) << entry.payload;
        EXPECT_EQ(value["qos"], 1) << entry.topic;
        nlohmann::json& origin = value["origin"];
        ASSERT_TRUE(origin.is_object() && origin["sw_version"].is_string()) << entry.topic;
        EXPECT_EQ(origin["name"], "zarvell-bridge");
        EXPECT_FALSE(origin["sw_version"].get<std::string>().empty());
        EXPECT_TRUE(value["device"].is_object() && value["device"].contains("sw_version"))
            << entry.topic;
        if (!entry.topic.starts_with("homeassistant/event/"))
            continue;
        ++events;
        EXPECT_EQ(value["state_topic"], "zarvell/press-7/event");
        EXPECT_EQ(value["event_types"], nlohmann::json({"rising", "falling", "pulse"}));
        // Its template picks its own channel's edges and makes a pulse's pair one event.
        ASSERT_TRUE(value["value_template"].is_string()) << entry.payload;
        const auto tmpl = value["value_template"].get<std::string>();
        EXPECT_NE(tmpl.find("value_json.channel == " + std::to_string(events - 1)),
                  std::string::npos)
            << tmpl;
        EXPECT_NE(tmpl.find("\"pulse\""), std::string::npos) << tmpl;
    }
    EXPECT_EQ(events, 2);
}

} // namespace
} // namespace zarvell::bridge
