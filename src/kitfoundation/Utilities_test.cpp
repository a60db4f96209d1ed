#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "dispatch/testing/EnvironmentScope.h"
#include "dispatch/testing/ManualClockScope.h"
#include "dispatch/testing/RestoreOnExit.h"
#include "dispatch/testing/TemporaryFolder.h"
#include "foundation/Bundle.h"
#include "foundation/UUID.h"
#include "foundation/testing/MainBundleScope.h"
#include "kitfoundation/AppVersion.h"
#include "kitfoundation/Configuration.h"
#include "kitfoundation/DeviceInfo.h"
#include "kitfoundation/Log.h"
#include "kitfoundation/Utilities.h"

namespace {

using namespace lumora;

TEST(TimeFormattedTest, MinutesSecondsAndHours) {
    EXPECT_EQ(timeFormatted(0), "00:00");
    EXPECT_EQ(timeFormatted(59.99), "00:59");  // truncated, not rounded
    EXPECT_EQ(timeFormatted(61), "01:01");
    EXPECT_EQ(timeFormatted(3599), "59:59");
    EXPECT_EQ(timeFormatted(3600), "1:00:00");
    EXPECT_EQ(timeFormatted(36000 + 62), "10:01:02");
    EXPECT_EQ(timeFormatted(-5.5), "-00:05");
    EXPECT_EQ(timeFormatted(-3661), "-1:01:01");
}

TEST(TimeFormattedTest, UnrepresentableValuesGiveTheEmptyText) {
    EXPECT_EQ(timeFormatted(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(timeFormatted(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(timeFormatted(-std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(timeFormatted(9.3e18), "");
    EXPECT_EQ(timeFormatted(-9.3e18), "");
    EXPECT_EQ(timeFormatted(1e300), "");
    // The largest values that fit still format.
    EXPECT_FALSE(timeFormatted(9.2e18).empty());
    EXPECT_FALSE(timeFormatted(-9223372036854775808.0).empty());
}

TEST(CheckedConversionTest, GuardsEveryEdge) {
    EXPECT_EQ(checkedInt64(29.9), 29);
    EXPECT_EQ(checkedInt64(-29.9), -29);
    EXPECT_EQ(checkedInt64(std::nan("")), std::nullopt);
    EXPECT_EQ(checkedInt64(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(checkedInt(2147483647.9), 2147483647);
    EXPECT_EQ(checkedInt(2147483648.0), std::nullopt);
    EXPECT_EQ(checkedInt(-2147483648.5), -2147483647 - 1);
    EXPECT_EQ(checkedInt(-std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(MD5Test, LowerCaseHexOfTheBytes) {
    // Reference digests computed with md5sum.
    EXPECT_EQ(md5("agent/ios/sdk/Lumora"), "5413df9d11cfacd1a5d4fc4e5c1aac53");
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(AppVersionTest, ParsesLeniently) {
    EXPECT_EQ(AppVersion::parse("1.2.3"), (AppVersion{1, 2, 3}));
    EXPECT_EQ(AppVersion::parse("1.2"), (AppVersion{1, 2, 0}));
    EXPECT_EQ(AppVersion::parse("7"), (AppVersion{7, 0, 0}));
    EXPECT_EQ(AppVersion::parse("1.2.3-beta"), (AppVersion{1, 2, 3}));
    EXPECT_EQ(AppVersion::parse("1.2.3.4"), (AppVersion{1, 2, 3}));
    EXPECT_EQ(AppVersion::parse(" 4.5.6\n"), (AppVersion{4, 5, 6}));
    EXPECT_EQ(AppVersion::parse("garbage"), (AppVersion{0, 0, 0}));
    EXPECT_EQ(AppVersion::parse(""), (AppVersion{0, 0, 0}));
    EXPECT_EQ(AppVersion::parse("2.x.5"), (AppVersion{2, 0, 5}));
    EXPECT_EQ(AppVersion::parse("-1.2.3"), (AppVersion{0, 2, 3}));
    EXPECT_EQ(AppVersion::parse("99999999999.1.1"), (AppVersion{0, 1, 1}));
    EXPECT_EQ(AppVersion::parse("10.20.30").text(), "10.20.30");
    EXPECT_EQ(AppVersion::parse("1.2").text(), "1.2.0");
}

// ---- configuration ----

class ConfigurationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConfigurationKey::setSourceForTesting([this](std::string_view key) -> std::optional<std::string> {
            ++reads[std::string(key)];
            auto it = values.find(std::string(key));
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override { ConfigurationKey::setSourceForTesting(nullptr); }

    // Text values of the host's property list; a key absent here is missing (or not text).
    std::map<std::string, std::string> values;
    std::map<std::string, int> reads;
};

TEST_F(ConfigurationTest, DefaultsWhenTheHostSetsNothing) {
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceURL).value(), std::string(kDefaultPlayServiceURL));
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceAppName).hostValue(), std::nullopt);
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceAppName).value(), "");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventOriginator).value(), "ios_app");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventBuildName).value(), "ostra-ios_app");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventPageName).value(), "video");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventVideoProtocol).value(), "https");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventVideoFormat).value(), "application/vnd.apple.mpegurl");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventBuildVersion).value(), "unknown");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraPartnerSportName).value(), "");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraPartnerCode).value(), "");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraCollectorURL).hostValue(), std::nullopt);
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraCollectorURL).value(), "");
}

TEST_F(ConfigurationTest, HostValuesWinAndTheEmptyTextIsKept) {
    values = {{"SDK_PlayServiceURL", "http://127.0.0.1:1"},
              {"SDK_PlayerEventOriginator", ""},
              {"SDK_PlayServiceAppName", "Host"},
              {"CFBundleVersion", "421"}};
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceURL).value(), "http://127.0.0.1:1");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventOriginator).value(), "");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceAppName).hostValue(), "Host");
    // The build version falls back to the host's bundle version.
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventBuildVersion).value(), "421");
}

TEST_F(ConfigurationTest, EachKeyIsReadOnceAndKept) {
    values["SDK_YouboraPartnerCode"] = "first";
    const ConfigurationKey key = ConfigurationKey::youboraPartnerCode;
    EXPECT_EQ(key.value(), "first");
    values["SDK_YouboraPartnerCode"] = "changed later";
    EXPECT_EQ(key.value(), "first");
    EXPECT_EQ(key.hostValue(), "first");
    EXPECT_EQ(reads["SDK_YouboraPartnerCode"], 1);
    // A missing key is remembered as missing too.
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraPartnerSportName).value(), "");
    values["SDK_YouboraPartnerSportName"] = "late";
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::youboraPartnerSportName).value(), "");
    EXPECT_EQ(reads["SDK_YouboraPartnerSportName"], 1);
}

TEST_F(ConfigurationTest, RawValuesNameEverySetting) {
    const char* expected[] = {
        "SDK_PlayServiceURL",         "SDK_PlayServiceAppName",      "SDK_PlayerEventOriginator",
        "SDK_PlayerEventBuildName",   "SDK_PlayerEventPageName",     "SDK_PlayerEventVideoProtocol",
        "SDK_PlayerEventVideoFormat", "SDK_PlayerEventBuildVersion", "SDK_YouboraPartnerSportName",
        "SDK_YouboraPartnerCode",     "SDK_YouboraCollectorURL",     "SDK_SignUpURL",
        "SDK_ServiceWebAddress"};
    static_assert(std::size(expected) == ConfigurationKey::caseCount);
    for (int k = 0; k < ConfigurationKey::caseCount; ++k) {
        const ConfigurationKey key(static_cast<ConfigurationKey::Case>(k));
        EXPECT_EQ(key.rawValue(), expected[k]);
        EXPECT_EQ(ConfigurationKey::fromRawValue(expected[k]), key);
    }
    EXPECT_EQ(ConfigurationKey::fromRawValue("SDK_Unknown"), std::nullopt);
}

// The default source reads the main bundle's Info.plist and takes text values only.
TEST(ConfigurationBundleTest, NonTextValuesGiveTheDefault) {
    const dispatch::testing::TemporaryFolder folder("config");
    std::ofstream(folder / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>SDK_PlayerEventPageName</key><integer>7</integer>
<key>SDK_PlayerEventBuildName</key><string>host-build</string>
<key>SDK_PlayServiceAppName</key><string></string>
<key>CFBundleVersion</key><true/>
</dict></plist>)";
    const dispatch::testing::RestoreOnExit defaultSource([] { ConfigurationKey::setSourceForTesting(nullptr); });
    const foundation::testing::MainBundleScope mainBundle(folder.path().string());
    ConfigurationKey::setSourceForTesting(nullptr);

    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventPageName).value(), "video");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventBuildName).value(), "host-build");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playServiceAppName).hostValue(), "");
    EXPECT_EQ(ConfigurationKey(ConfigurationKey::playerEventBuildVersion).value(), "unknown");
}

// ---- device ----

TEST(DeviceInfoTest, IdentifierIsKeptPrivatelyAndStable) {
    const dispatch::testing::TemporaryFolder folder("device");
    const std::string path = (folder / "data" / "com.example.host" / "device-id").string();

    const std::string first = DeviceInfo::loadOrCreateIdentifier(path);
    ASSERT_TRUE(foundation::UUID::fromString(first).has_value());
    EXPECT_EQ(first, foundation::UUID::fromString(first)->uuidString());  // upper case
    EXPECT_EQ(DeviceInfo::loadOrCreateIdentifier(path), first);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A damaged file is replaced by a fresh identifier that then stays.
    std::ofstream(path, std::ios::trunc) << "not a uuid";
    const std::string replaced = DeviceInfo::loadOrCreateIdentifier(path);
    EXPECT_NE(replaced, first);
    EXPECT_TRUE(foundation::UUID::fromString(replaced).has_value());
    EXPECT_EQ(DeviceInfo::loadOrCreateIdentifier(path), replaced);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "data" / "com.example.host"),
                            std::filesystem::directory_iterator{}),
              1);
}

// What a child process wrote to `fd` until it closed it; nothing when it said nothing by `deadline`.
std::optional<std::string> answerOf(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Processes that start together over a damaged identifier file each repair it as they find it; however their
// repairs interleave, all of them end with the one identifier the file then holds.
TEST(DeviceInfoTest, ProcessesRepairingADamagedFileTogetherAllEndWithTheIdentifierOnDisk) {
    constexpr int kTrials = 30;
    constexpr int kProcesses = 16;
    const dispatch::testing::TemporaryFolder folder("device-repair");
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto trialFolder = folder / std::to_string(trial);
        std::filesystem::create_directories(trialFolder);
        const std::string path = (trialFolder / "device-id").string();
        std::ofstream(path, std::ios::trunc) << "not a uuid";

        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<std::pair<pid_t, int>> children;  // each child and the read end of its answer
        for (int k = 0; k < kProcesses; ++k) {
            int answer[2];
            ASSERT_EQ(::pipe(answer), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                ::close(answer[0]);
                char go;
                [[maybe_unused]] const auto started = ::read(start[0], &go, 1);  // end of file: all start at once
                // On a thread of its own, which seeds its own identifiers (the forked thread's generator is a
                // copy of the parent's, the same in every child).
                std::string id;
                std::thread([&] { id = DeviceInfo::loadOrCreateIdentifier(path); }).join();
                [[maybe_unused]] const auto written = ::write(answer[1], id.data(), id.size());
                ::_exit(0);
            }
            ::close(answer[1]);
            children.emplace_back(pid, answer[0]);
        }
        ::close(start[0]);
        ::close(start[1]);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::set<std::string> ids;
        int silent = 0;
        for (const auto& [pid, fd] : children) {
            const auto id = answerOf(fd, deadline);
            ::close(fd);
            if (!id || id->empty()) {
                ++silent;
                ::kill(pid, SIGKILL);
            } else {
                ids.insert(*id);
            }
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_EQ(silent, 0) << "trial " << trial << ": processes that gave no identifier";
        std::ifstream file(path);
        std::string onDisk;
        std::getline(file, onDisk);
        EXPECT_EQ(ids, std::set<std::string>{onDisk}) << "trial " << trial;
        if (ids.size() != 1) break;
    }
}

TEST(DeviceInfoTest, DescribesTheSystemFromOsReleaseAndUname) {
    const dispatch::testing::TemporaryFolder folder("osrel");
    std::filesystem::create_directories(folder / "dmi");
    std::ofstream(folder / "os-release") << "# comment\nNAME=\"Example \\\"OS\\\"\"\nVERSION_ID='42.1'\nID=example\n";
    std::ofstream(folder / "dmi" / "sys_vendor") << "  Maker Inc.\n";
    DeviceInfo::Sources sources;
    sources.osReleasePath = (folder / "os-release").string();
    sources.firmwareFolder = (folder / "dmi").string();
    sources.identifierPath = (folder / "id" / "device-id").string();

    const DeviceInfo info = DeviceInfo::make(sources);
    EXPECT_EQ(info.systemName, "Example \"OS\"");
    EXPECT_EQ(info.systemVersion, "42.1");
    EXPECT_EQ(info.manufacturer, "Maker Inc.");
    EXPECT_FALSE(info.code.empty());
    EXPECT_EQ(info.internalModelName, info.code);  // no product name in the firmware folder
    EXPECT_EQ(info.model, "Linux");
    EXPECT_EQ(DeviceInfo::make(sources).identifier, info.identifier);

    // Without os-release or firmware facts the kernel's own names are used.
    sources.osReleasePath = (folder / "missing").string();
    sources.firmwareFolder = (folder / "missing").string();
    const DeviceInfo bare = DeviceInfo::make(sources);
    EXPECT_EQ(bare.systemName, "Linux");
    EXPECT_FALSE(bare.systemVersion.empty());
    EXPECT_EQ(bare.manufacturer, "unknown");
    // A FIFO in place of a fact file is no fact (and no wait for a writer that never comes).
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    sources.osReleasePath = (folder / "fifo").string();
    EXPECT_EQ(DeviceInfo::make(sources).systemName, "Linux");

    // The current device keeps its identifier under $XDG_DATA_HOME/<bundle id or "lumora">/device-id.
    const dispatch::testing::EnvironmentScope env("XDG_DATA_HOME", (folder / "xdg").string());
    const auto path = DeviceInfo::identifierPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->rfind((folder / "xdg").string(), 0), 0u);
    EXPECT_EQ(path->substr(path->size() - 10), "/device-id");
    const std::string id = DeviceInfo::current().identifier;
    EXPECT_EQ(DeviceInfo::current().identifier, id);
    EXPECT_EQ(DeviceInfo::loadOrCreateIdentifier(*path), id);
}

// ---- log ----

TEST(DebugLogTest, PrintsOneLineOnlyWhenEnabled) {
    const dispatch::testing::ValueScope keepSwitch(debugLogEnabled);
    debugLogEnabled = false;
    ::testing::internal::CaptureStdout();
    debugLog("hidden");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    debugLogEnabled = true;
    ::testing::internal::CaptureStdout();
    debugLog("☣️ Play asset: ", std::string("abc"), 3, 2.5, 12.0, true, std::optional<int>{},
             std::optional<int>{4});
    debugLog();
    const std::string out = ::testing::internal::GetCapturedStdout();

    const std::string head = "[Lumora: " + sdkVersion() + "]";
    EXPECT_EQ(out, head + " ☣️ Play asset:  abc 3 2.5 12.0 true nil 4\n" + head + "\n");
}

TEST(DebugLogTest, TokensAndCredentialsInAnyItemAreMasked) {
    // A server's error page quoting the request's credential, a token in an error's text, a token in a
    // field of any name: the captured output holds none of them, and the rest of each line as it was.
    const std::string jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ2aWV3ZXItYSJ9.c2lnbmF0dXJlLWJ5dGVz";
    const dispatch::testing::ValueScope keepSwitch(debugLogEnabled);
    debugLogEnabled = true;
    ::testing::internal::CaptureStdout();
    debugLog("☣️ Play request failed:", "<h1>500</h1> Authorization was Bearer " + jwt);
    debugLog("☣️ Token:", foundation::NSError{"test", 1, "expired token " + jwt, nullptr});
    debugLog(R"({"viewer":"ada","jwt":")" + jwt + R"("})");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const std::string head = "[Lumora: " + sdkVersion() + "]";
    EXPECT_EQ(out, head + " ☣️ Play request failed: <h1>500</h1> Authorization was Bearer <masked>\n" + head +
                       " ☣️ Token: expired token <masked>\n" + head + R"( {"viewer":"ada","jwt":"<masked>"})" +
                       "\n");
    EXPECT_EQ(out.find("eyJ"), std::string::npos);
}

TEST(DebugLogTest, TimeStringsReadTheOneClock) {
    // 2026-01-01T00:00:00Z + 3723.456 s = 01:02:03.456
    dispatch::testing::ManualClockScope scope;
    scope.advance(3723.456);
    EXPECT_EQ(Debug::timeString(), "03.456");
    EXPECT_EQ(Debug::clockTimeString(), "01:02:03.456");
}

}  // namespace
