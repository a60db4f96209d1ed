#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <sstream>

#include "alamofire/Session.h"
#include "devserver/Server.h"
#include "dispatch/RunLoop.h"
#include "dispatch/testing/ManualClockScope.h"
#include "dispatch/testing/RestoreOnExit.h"
#include "foundation/URLError.h"
#include "foundation/URLSession.h"
#include "kitfoundation/Log.h"
#include "kitfoundation/networking/NetworkError.h"
#include "kitfoundation/networking/NetworkLogger.h"
#include "kitfoundation/networking/NetworkRequestMapper.h"
#include "kitfoundation/networking/NetworkService.h"

namespace {

using namespace lumora;
using foundation::JSONValue;

// ---- descriptions, no network ----

TEST(HTTPMethodTest, RawValuesAreUpperCase) {
    EXPECT_EQ(HTTPMethod(HTTPMethod::delete_).rawValue(), "DELETE");
    EXPECT_EQ(HTTPMethod(HTTPMethod::query).rawValue(), "QUERY");
    EXPECT_EQ(HTTPMethod::fromRawValue("OPTIONS"), HTTPMethod::options);
    EXPECT_EQ(HTTPMethod::fromRawValue("post"), std::nullopt);
}

TEST(NetworkRequestMapperTest, JoinsPathsWithOneSlash) {
    EXPECT_EQ(NetworkRequestMapper::join("https://h.example", "/api/v3/play"), "https://h.example/api/v3/play");
    EXPECT_EQ(NetworkRequestMapper::join("https://h.example/", "/api"), "https://h.example/api");
    EXPECT_EQ(NetworkRequestMapper::join("https://h.example/", "oauth/token"), "https://h.example/oauth/token");
    EXPECT_EQ(NetworkRequestMapper::join("https://h.example/base", "oauth/token"),
              "https://h.example/base/oauth/token");
    EXPECT_EQ(NetworkRequestMapper::join("https://h.example/", ""), "https://h.example/");
}

TEST(NetworkRequestMapperTest, QueryParametersFollowTheQueryAsTheDomainWritesIt) {
    NetworkRequest get(HTTPMethod::get, "https://h.example/s?x=a+b&y=%7e#part", "", {}, JSONValue{{"z", "+"}},
                       NetworkParameterEncoding::urlQuery);
    auto mapped = NetworkRequestMapper::map(get);
    ASSERT_TRUE(mapped) << mapped.error().localizedDescription();
    EXPECT_EQ(mapped->url.absoluteString(), "https://h.example/s?x=a+b&y=%7e&z=%2B#part");
    EXPECT_EQ(mapped->url.fragment(), "part");
    EXPECT_EQ(mapped->url.path(), "/s");
}

TEST(NetworkRequestMapperTest, BuildsMethodHeadersBodyAndQuery) {
    NetworkRequest post(HTTPMethod::post, "https://h.example/base", "items", {{"X-Vimond-Subprofile", "p1"}},
                        JSONValue{{"assetId", "a1"}, {"count", 2}});
    auto mapped = NetworkRequestMapper::map(post, 15);
    ASSERT_TRUE(mapped) << mapped.error().localizedDescription();
    EXPECT_EQ(mapped->httpMethod, "POST");
    EXPECT_EQ(mapped->url.absoluteString(), "https://h.example/base/items");
    EXPECT_EQ(mapped->value("x-vimond-subprofile"), "p1");
    EXPECT_EQ(mapped->value("Content-Type"), "application/json");
    EXPECT_EQ(foundation::stringFromData(*mapped->httpBody), R"({"assetId":"a1","count":2})");
    EXPECT_EQ(mapped->timeoutInterval, 15);

    // A content type set by the request stays.
    post.headerValues["content-type"] = "application/vnd.example+json";
    EXPECT_EQ(NetworkRequestMapper::map(post)->value("Content-Type"), "application/vnd.example+json");

    NetworkRequest get(HTTPMethod::get, "https://h.example/s?fixed=1", "", {},
                       JSONValue{{"q", "a b&c=d"}, {"n", 1.5}, {"on", true}, {"ids", {1, 2}}},
                       NetworkParameterEncoding::urlQuery);
    mapped = NetworkRequestMapper::map(get);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->url.absoluteString(),
              "https://h.example/s?fixed=1&q=a%20b%26c%3Dd&n=1.5&on=true&ids%5B%5D=1&ids%5B%5D=2");
    EXPECT_FALSE(mapped->httpBody.has_value());

    // No parameters: no body and no content type.
    mapped = NetworkRequestMapper::map(NetworkRequest(HTTPMethod::head, "https://h.example", "/x"));
    ASSERT_TRUE(mapped);
    EXPECT_FALSE(mapped->httpBody.has_value());
    EXPECT_FALSE(mapped->value("Content-Type").has_value());
}

TEST(NetworkRequestMapperTest, RefusesWhatCannotBeSentFaithfully) {
    const auto invalidReason = [](const NetworkRequest& r) -> std::string {
        auto mapped = NetworkRequestMapper::map(r);
        if (mapped) return "mapped";
        const auto* e = mapped.error().as<NetworkError>();
        return e && e->isInvalidRequest() ? e->reason() : "other error";
    };
    EXPECT_NE(invalidReason(NetworkRequest(HTTPMethod::get, "", "/x")).find("not valid"), std::string::npos);
    EXPECT_NE(invalidReason(NetworkRequest(HTTPMethod::get, "h.example", "/x")).find("not valid"), std::string::npos);
    EXPECT_NE(
        invalidReason(NetworkRequest(HTTPMethod::post, "https://h.example", "/x", {}, JSONValue{{"v", std::nan("")}}))
            .find("v"),
        std::string::npos);
    EXPECT_NE(invalidReason(NetworkRequest(HTTPMethod::get, "https://h.example", "/x", {}, JSONValue{{"v", INFINITY}},
                                           NetworkParameterEncoding::urlQuery))
                  .find("finite"),
              std::string::npos);
    EXPECT_NE(invalidReason(NetworkRequest(HTTPMethod::get, "https://h.example", "/x", {}, JSONValue::array({1}),
                                           NetworkParameterEncoding::urlQuery))
                  .find("object"),
              std::string::npos);
    EXPECT_NE(invalidReason(NetworkRequest(HTTPMethod::get, "https://h.example", "/x", {{"X-A", "v\r\nX-B: injected"}}))
                  .find("X-A"),
              std::string::npos);
}

TEST(AnyNetworkRequestCoordinatorTest, AddsHeadersAndParametersOverTheRequest) {
    auto base = std::make_shared<NetworkRequest>(HTTPMethod::put, "https://h.example", "/p",
                                                 NetworkHeaders{{"authorization", "old"}, {"Accept", "a/b"}},
                                                 JSONValue{{"a", 1}, {"b", 2}});
    AnyNetworkRequestCoordinator wrapped(base, {{"Authorization", "Bearer t"}}, JSONValue{{"b", 3}});
    auto twice = wrapped.addingHeaders({{"X-Extra", "1"}}).addingParameters(JSONValue{{"c", 4}});
    EXPECT_EQ(twice.method(), HTTPMethod::put);
    EXPECT_EQ(twice.base(), base);  // wrappers do not nest
    const auto headers = twice.headers();
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers.at("AUTHORIZATION"), "Bearer t");
    EXPECT_EQ(headers.at("x-extra"), "1");
    EXPECT_EQ(twice.parameters()->dump(), R"({"a":1,"b":3,"c":4})");

    AuthorizationRequestInterceptor withToken([] { return std::optional<std::string>("tok"); });
    EXPECT_EQ(withToken.intercept(base).headers().at("Authorization"), "Bearer tok");
    AuthorizationRequestInterceptor withoutToken([] { return std::optional<std::string>(); });
    EXPECT_EQ(withoutToken.intercept(base).headers().at("Authorization"), "old");
}

TEST(NetworkErrorTest, MessagesAndMappings) {
    const OrvNetworkError api{"1006", "Invalid token"};
    EXPECT_EQ(api.localizedDescription(), "Network Error. Code: 1006 - Message: Invalid token");
    EXPECT_EQ(OrvNetworkError::fromBody(foundation::dataFromString(R"({"code":3003,"message":"No"})")),
              (OrvNetworkError{"3003", "No"}));
    EXPECT_EQ(OrvNetworkError::fromBody(foundation::dataFromString(R"({"code":"7"})")), (OrvNetworkError{"7", ""}));
    EXPECT_EQ(OrvNetworkError::fromBody(foundation::dataFromString("<html>")), std::nullopt);
    EXPECT_EQ(OrvNetworkError::fromBody(foundation::dataFromString(R"({"message":"no code"})")), std::nullopt);

    EXPECT_EQ(NetworkError::fromStatus(204, {}), std::nullopt);
    EXPECT_TRUE(NetworkError::fromStatus(409, {})->isConflict());
    EXPECT_EQ(NetworkError::fromStatus(401, {})->statusCode(), 401);
    EXPECT_TRUE(NetworkError::fromStatus(503, {})->isServer());
    EXPECT_TRUE(NetworkError::fromStatus(302, {})->isInvalidResponse());
    EXPECT_EQ(NetworkError::fromStatus(400, foundation::dataFromString(R"({"code":"1","message":"m"})"))
                  ->localizedDescription(),
              "Network Error. Code: 1 - Message: m");

    using foundation::URLError::make;
    EXPECT_TRUE(NetworkError::fromTransport(make(foundation::URLError::timedOut)).isTimeout());
    EXPECT_TRUE(NetworkError::fromTransport(make(foundation::URLError::cancelled)).isCancelled());
    EXPECT_TRUE(NetworkError::fromTransport(make(foundation::URLError::cannotConnectToHost)).isNoConnection());
    const auto lost = NetworkError::fromTransport(make(foundation::URLError::networkConnectionLost));
    EXPECT_FALSE(lost.isNoConnection());
    EXPECT_EQ(lost.localizedDescription(), "Unknown network error. Reason: The network connection was lost.");
    EXPECT_TRUE(NetworkError::fromTransport(make(foundation::URLError::dataLengthExceedsMaximum)).isInvalidResponse());
    EXPECT_TRUE(NetworkError::fromTransport(make(foundation::URLError::secureConnectionFailed)).isUnknown());
    EXPECT_TRUE(NetworkError::fromTransport(LumoraNetworkError::server()).isUnknown());

    EXPECT_EQ(LumoraNetworkError::unauthorised().localizedDescription(), "Unauthorised");
    const foundation::Error erased = LumoraNetworkError::unauthorised();
    ASSERT_TRUE(erased.is<LumoraNetworkError>());
    EXPECT_TRUE(erased.as<LumoraNetworkError>()->isUnauthorised());
    EXPECT_EQ(NetworkError::custom("Own words").localizedDescription(), "Own words");
}

TEST(NetworkLoggerTest, BlocksAreFramedAndSecretsMasked) {
    dispatch::testing::ManualClockScope scope;
    scope.advance(3600 * 13 + 60 * 4 + 5.067);
    foundation::URLRequest request(*foundation::URL::fromString("https://h.example/login?access_token=abc&x=1"));
    request.httpMethod = "POST";
    request.setValue("Bearer secret-token", "Authorization");
    request.setValue("application/json", "Content-Type");
    request.httpBody =
        foundation::dataFromString(R"({"username":"ada","password":"hunter2","nested":{"refresh_token":"r"}})");

    const std::string block = NetworkLogger::describeRequest(request);
    const std::string expected =
        "================Executing Network Request================\n"
        "Time: 13:04:05.067\n"
        "Request: POST https://h.example/login?access_token=masked&x=1\n"
        "Headers:\n"
        "    Authorization: <masked>\n"
        "    Content-Type: application/json\n"
        R"(Body: {"username":"ada","password":"<masked>","nested":{"refresh_token":"<masked>"}})"
        "\n"
        "=========================================================\n";
    EXPECT_EQ(block, expected);
    EXPECT_EQ(std::string(NetworkLogger::requestBanner).size(), 57u);
    EXPECT_EQ(std::string(NetworkLogger::responseBanner).size(), 57u);
    EXPECT_EQ(std::string(NetworkLogger::closingBanner), std::string(57, '='));

    foundation::HTTPURLResponse response(request.url, 200, {{"Set-Cookie", "s=1"}});
    const std::string answer =
        NetworkLogger::describeResponse(request, response, foundation::Data{0xff, 0x00, 0x01}, std::nullopt);
    EXPECT_NE(answer.find("Status: 200\n"), std::string::npos);
    EXPECT_NE(answer.find("    Set-Cookie: <masked>\n"), std::string::npos);
    EXPECT_NE(answer.find("Body: <3 bytes>\n"), std::string::npos);

    const std::string form = NetworkLogger::describeRequest([&] {
        auto r = request;
        r.httpBody = foundation::dataFromString("username=ada&password=hunter2");
        return r;
    }());
    EXPECT_NE(form.find("Body: username=ada&password=<masked>\n"), std::string::npos);

    const std::string failed = NetworkLogger::describeResponse(
        request, std::nullopt, std::nullopt, foundation::URLError::make(foundation::URLError::timedOut));
    EXPECT_NE(failed.find("Error: The request timed out."), std::string::npos);

    // An answer refused for its size: its status and headers, and why there is no body.
    const std::string capped = NetworkLogger::describeResponse(
        request, foundation::HTTPURLResponse(request.url, 403, {{"Content-Type", "text/html"}}), std::nullopt,
        foundation::URLError::make(foundation::URLError::dataLengthExceedsMaximum));
    EXPECT_NE(capped.find("Status: 403\nHeaders:\n    Content-Type: text/html\nError: resource exceeds maximum size\n"),
              std::string::npos)
        << capped;
    EXPECT_EQ(capped.find("Body:"), std::string::npos);
}

TEST(NetworkLoggerTest, TokensAreMaskedByTheirShapeInAnyFieldHeaderOrText) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ2aWV3ZXItYSJ9.c2lnbmF0dXJl";
    foundation::URLRequest request(*foundation::URL::fromString("https://h.example/api/v3/play"));
    request.setValue("Bearer " + jwt, "X-Forwarded-Authorization");
    request.httpBody = foundation::dataFromString(R"({"assetId":"a1","jwt":")" + jwt + R"(","ctx":")" + jwt + R"("})");
    const std::string sent = NetworkLogger::describeRequest(request);
    EXPECT_NE(sent.find("    X-Forwarded-Authorization: Bearer <masked>\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"(Body: {"assetId":"a1","jwt":"<masked>","ctx":"<masked>"})"), std::string::npos) << sent;

    // A 500 answer whose page quotes the credential; a debug header echoing it.
    foundation::HTTPURLResponse response(request.url, 500, {{"X-Echo", "Bearer " + jwt}});
    const std::string answer = NetworkLogger::describeResponse(
        request, response, foundation::dataFromString("Internal error for Bearer " + jwt + " (trace 42)"),
        std::nullopt);
    EXPECT_NE(answer.find("    X-Echo: Bearer <masked>\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Body: Internal error for Bearer <masked> (trace 42)\n"), std::string::npos) << answer;
    for (const auto& block : {sent, answer}) EXPECT_EQ(block.find("eyJ"), std::string::npos) << block;
}

TEST(NetworkLoggerTest, SecretsAreMaskedInBodiesThatAreNotJSONAndBodiesAreCut) {
    foundation::URLRequest request(*foundation::URL::fromString("https://h.example/oauth/token"));
    foundation::HTTPURLResponse response(request.url, 200, {});
    auto logged = [&](const std::string& body) {
        return NetworkLogger::describeResponse(request, response, foundation::dataFromString(body), std::nullopt);
    };
    // Cut short mid-body, a trailing comma, a value that is not a string, an unterminated secret.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {R"({"access_token":"eyJhbGciOi.eyJzdWIi.c2ln","expires_in":36)",
         R"(Body: {"access_token":"<masked>","expires_in":36)"},
        {R"({"id_token": "tok-1", "refresh_token" : "tok-2",})",
         R"(Body: {"id_token": "<masked>", "refresh_token" : "<masked>",})"},
        {R"({"client_secret":12345,"password":null,"name":"ada"})" + std::string(","),
         R"(Body: {"client_secret":"<masked>","password":"<masked>","name":"ada"},)"},
        {R"({"user":"ada","password":"hunt)", R"(Body: {"user":"ada","password":"<masked>")"},
        {R"({"note":"say \"password\": x","token":"a\"b"})" + std::string("}"),
         R"(Body: {"note":"say \"password\": x","token":"<masked>"}})"},
        {"error: invalid grant for refresh_token=r-123&client_id=kit password=p4ss",
         "Body: error: invalid grant for refresh_token=<masked>&client_id=kit password=<masked>"},
    };
    for (const auto& [body, shown] : bodies) {
        const std::string block = logged(body);
        EXPECT_NE(block.find(shown + "\n"), std::string::npos) << block;
        for (const char* secret : {"eyJhbGciOi", "tok-1", "tok-2", "12345", "hunt", "a\\\"b", "r-123", "p4ss"}) {
            EXPECT_EQ(block.find(secret), std::string::npos) << secret << " in " << block;
        }
    }
    // A long body is cut after 4096 bytes, and a secret running across the cut is masked up to it.
    const std::string longBody =
        "{\"list\":\"" + std::string(4080, 'x') + "\",\"token\":\"" + std::string(100, 's') + "\"";
    const std::string block = logged(longBody);
    EXPECT_EQ(block.find("sss"), std::string::npos) << block;
    EXPECT_NE(block.find("... (" + std::to_string(longBody.size()) + " bytes)"), std::string::npos);
    EXPECT_LT(block.size(), 4096u + 300u);
}

// ---- against the local back end ----

struct Profile {
    std::string name;
    int count = 0;
    static Profile decode(const foundation::KeyedDecodingContainer& c) {
        return Profile{c.decode<std::string>("name"), c.decode<int>("count")};
    }
};

class KitRoutes : public devserver::Service {
  public:
    std::string name() const override { return "kit"; }
    void registerRoutes(devserver::Router& router) override {
        router.add("*", "/api/*", [](const devserver::RecordedRequest&) {
            return devserver::Reply::json(200, R"({"name":"Ada","count":3})");
        });
        router.add("GET", "/missing-key",
                   [](const devserver::RecordedRequest&) { return devserver::Reply::json(200, R"({"name":"Ada"})"); });
        router.add("GET", "/not-json",
                   [](const devserver::RecordedRequest&) { return devserver::Reply::json(200, "{not json"); });
        router.add("GET", "/e400", [](const devserver::RecordedRequest&) {
            return devserver::Reply::json(400, R"({"code":"1006","message":"Invalid token"})");
        });
        router.add("GET", "/e409", [](const devserver::RecordedRequest&) {
            return devserver::Reply::json(409, R"({"code":3003,"message":"Busy"})");
        });
        router.add("GET", "/e500",
                   [](const devserver::RecordedRequest&) { return devserver::Reply::text(500, "boom"); });
    }
};

class NetworkServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = devserver::Server::start({.services = {std::make_shared<KitRoutes>()}, .echo = false});
        ASSERT_TRUE(started) << started.error();
        server = *started;
        session = foundation::URLSession::create(foundation::URLSessionConfiguration::default_(),
                                                 dispatch::DispatchQueue::main());
        handler = URLSessionNetworkRequestHandler::create(session, 1.0);
        auto interceptor = std::make_shared<AuthorizationRequestInterceptor>([this] { return token; });
        service = NetworkService::create(handler, {interceptor});
    }
    void TearDown() override {
        if (session) session->invalidateAndCancel();
        if (server) server->stop();
    }

    template <class T>
    std::expected<T, foundation::Error> send(std::shared_ptr<const NetworkRequestType> request) {
        std::optional<std::expected<T, foundation::Error>> result;
        service->request<T>(std::move(request), [&](std::expected<T, foundation::Error> r) { result = std::move(r); });
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return result.has_value(); }));
        if (!result) return std::unexpected(foundation::Error(NetworkError::custom("no answer")));
        return std::move(*result);
    }
    std::shared_ptr<NetworkRequest> get(std::string path) {
        return std::make_shared<NetworkRequest>(HTTPMethod::get, server->baseURL(), std::move(path));
    }
    static const NetworkError* networkError(const std::expected<Profile, foundation::Error>& r) {
        return r ? nullptr : r.error().as<NetworkError>();
    }

    dispatch::testing::ManualClockScope clock;
    std::shared_ptr<devserver::Server> server;
    std::shared_ptr<foundation::URLSession> session;
    std::shared_ptr<URLSessionNetworkRequestHandler> handler;
    std::shared_ptr<NetworkService> service;
    std::optional<std::string> token = "viewer-token";
};

TEST_F(NetworkServiceTest, SendsWhatTheMapperBuiltAndDecodesTheAnswer) {
    auto post =
        std::make_shared<NetworkRequest>(HTTPMethod::post, server->baseURL() + "/", "/api/v3/play",
                                         NetworkHeaders{{"X-Vimond-Subprofile", "kids"}}, JSONValue{{"assetId", "a1"}});
    auto profile = send<Profile>(post);
    ASSERT_TRUE(profile) << profile.error().localizedDescription();
    EXPECT_EQ(profile->name, "Ada");
    EXPECT_EQ(profile->count, 3);

    auto seen = server->requestLog().last();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->path, "/api/v3/play");
    EXPECT_EQ(seen->header("Authorization"), "Bearer viewer-token");
    EXPECT_EQ(seen->header("X-Vimond-Subprofile"), "kids");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->body, R"({"assetId":"a1"})");

    token.reset();
    auto query =
        std::make_shared<NetworkRequest>(HTTPMethod::get, server->baseURL(), "api/search", NetworkHeaders{},
                                         JSONValue{{"q", "a&b c"}, {"page", 2}}, NetworkParameterEncoding::urlQuery);
    ASSERT_TRUE(send<Profile>(query));
    seen = server->requestLog().last();
    EXPECT_EQ(seen->path, "/api/search");
    EXPECT_EQ(seen->queryValue("q"), "a&b c");
    EXPECT_EQ(seen->queryValue("page"), "2");
    EXPECT_EQ(seen->header("Authorization"), std::nullopt);
    EXPECT_EQ(seen->body, "");
}

TEST_F(NetworkServiceTest, StatusCodesBecomeNetworkErrors) {
    auto r400 = send<Profile>(get("/e400"));
    ASSERT_TRUE(networkError(r400));
    EXPECT_TRUE(networkError(r400)->isClient());
    EXPECT_EQ(networkError(r400)->statusCode(), 400);
    EXPECT_EQ(r400.error().localizedDescription(), "Network Error. Code: 1006 - Message: Invalid token");

    auto r409 = send<Profile>(get("/e409"));
    ASSERT_TRUE(networkError(r409));
    EXPECT_TRUE(networkError(r409)->isConflict());
    EXPECT_EQ(networkError(r409)->apiError(), (OrvNetworkError{"3003", "Busy"}));

    auto r500 = send<Profile>(get("/e500"));
    ASSERT_TRUE(networkError(r500));
    EXPECT_TRUE(networkError(r500)->isServer());
    EXPECT_EQ(networkError(r500)->apiError(), std::nullopt);
    EXPECT_EQ(r500.error().localizedDescription(), "Server error. Status code: 500");

    server->injectFault("/api/fault", {.status = 403, .body = R"({"code":"limit","message":"Too many"})"});
    auto r403 = send<Profile>(get("/api/fault"));
    ASSERT_TRUE(networkError(r403));
    EXPECT_EQ(networkError(r403)->statusCode(), 403);
}

TEST_F(NetworkServiceTest, BadBodiesAreParseErrorsNamingTheKey) {
    auto missing = send<Profile>(get("/missing-key"));
    ASSERT_TRUE(networkError(missing));
    EXPECT_TRUE(networkError(missing)->isParse());
    EXPECT_NE(missing.error().localizedDescription().find("count"), std::string::npos);

    auto garbled = send<Profile>(get("/not-json"));
    ASSERT_TRUE(networkError(garbled));
    EXPECT_TRUE(networkError(garbled)->isParse());
}

TEST_F(NetworkServiceTest, TimeOutRefusalAndCancellation) {
    // The answer is held back for 5 s of real time; the 1 s time-out runs on the manual clock.
    server->injectFault("/api/slow", {.delay = std::chrono::milliseconds(5000)});
    std::optional<NetworkResult> slow;
    service->requestData(get("/api/slow"), [&](NetworkResult r) { slow = std::move(r); });
    clock.advance(1.5);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return slow.has_value(); }));
    ASSERT_FALSE(*slow);
    EXPECT_TRUE(slow->error().as<NetworkError>()->isTimeout());

    server->injectFault("/api/held", {.delay = std::chrono::milliseconds(5000)});
    std::optional<NetworkResult> held;
    auto task = service->requestData(get("/api/held"), [&](NetworkResult r) { held = std::move(r); });
    task->cancel();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return held.has_value(); }));
    EXPECT_TRUE(held->error().as<NetworkError>()->isCancelled());

    const std::string closed = server->baseURL();
    server->stop();
    auto refused = send<Profile>(std::make_shared<NetworkRequest>(HTTPMethod::get, closed, "/api/x"));
    ASSERT_TRUE(networkError(refused));
    EXPECT_TRUE(networkError(refused)->isNoConnection()) << refused.error().localizedDescription();
}

TEST_F(NetworkServiceTest, AnswersOverTheCapAreRefusedWhileTheyArriveNamingTheCap) {
    // A 2 MiB answer that would decode: over the default 1 MiB cap of a JSON endpoint it is refused (the
    // transfer aborted once past the cap, so no more than the cap is ever held); a request with a larger
    // cap of its own takes it.
    const std::string padded = R"({"name":"Ada","count":3,"pad":")" + std::string(2 * 1024 * 1024, 'x') + R"("})";
    server->injectFault("/api/large", {.status = 200, .body = padded, .times = 2});
    auto refused = send<Profile>(get("/api/large"));
    ASSERT_TRUE(networkError(refused));
    EXPECT_TRUE(networkError(refused)->isInvalidResponse());
    EXPECT_EQ(refused.error().localizedDescription(),
              "Invalid response. Reason: resource exceeds maximum size (larger than 1048576 bytes)");

    auto larger = get("/api/large");
    larger->maximumResponseSizeValue = 4 * 1024 * 1024;
    auto taken = send<Profile>(larger);
    ASSERT_TRUE(taken) << taken.error().localizedDescription();
    EXPECT_EQ(taken->count, 3);

    // A refusal or a failure of the service whose page is over the cap is still the refusal or the failure.
    for (const int status : {403, 409, 503}) {
        server->injectFault("/api/large", {.status = status, .body = padded});
        auto failed = send<Profile>(get("/api/large"));
        ASSERT_TRUE(networkError(failed)) << status;
        EXPECT_EQ(networkError(failed)->statusCode(), status);
        EXPECT_EQ(networkError(failed)->isClient(), status == 403);
        EXPECT_EQ(networkError(failed)->isConflict(), status == 409);
        EXPECT_EQ(networkError(failed)->isServer(), status == 503);
        EXPECT_EQ(networkError(failed)->apiError(), std::nullopt);
    }

    // An interceptor's coordinator keeps the cap of the request it wraps.
    EXPECT_EQ(AnyNetworkRequestCoordinator(larger).addingHeaders({{"X-A", "1"}}).maximumResponseSize(),
              4u * 1024 * 1024);
}

TEST_F(NetworkServiceTest, InterceptorAlsoAdaptsSessionLayerRequests) {
    auto af = alamofire::Session::create();
    auto interceptor = std::make_shared<AuthorizationRequestInterceptor>([this] { return token; });
    std::optional<alamofire::DataResponse<foundation::Data>> out;
    af->request(server->baseURL() + "/api/events", alamofire::HTTPMethod::post, JSONValue{{"n", 1}},
                alamofire::JSONEncoding::default_(), {}, interceptor)
        ->responseData([&](alamofire::DataResponse<foundation::Data> r) { out = std::move(r); });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return out.has_value(); }));
    ASSERT_TRUE(out->value());
    EXPECT_EQ(server->requestLog().last()->header("Authorization"), "Bearer viewer-token");
    af->session()->invalidateAndCancel();
}

TEST_F(NetworkServiceTest, InvalidRequestsFailWithoutTouchingTheNetwork) {
    auto bad = send<Profile>(std::make_shared<NetworkRequest>(HTTPMethod::get, "not a url", "/x"));
    ASSERT_TRUE(networkError(bad));
    EXPECT_TRUE(networkError(bad)->isInvalidRequest());
    EXPECT_EQ(server->requestLog().count(), 0u);
}

TEST_F(NetworkServiceTest, LogsBothBlocksOnlyWhenEnabled) {
    // Each capture ends before its assertion: a failed one never leaves the output captured.
    ::testing::internal::CaptureStdout();
    const bool quietSent = send<Profile>(get("/api/quiet")).has_value();
    const std::string quiet = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(quietSent);
    EXPECT_EQ(quiet, "");

    const dispatch::testing::ValueScope keepSwitch(debugLogEnabled);
    debugLogEnabled = true;
    ::testing::internal::CaptureStdout();
    auto login = std::make_shared<NetworkRequest>(HTTPMethod::post, server->baseURL(), "/api/login", NetworkHeaders{},
                                                  JSONValue{{"username", "ada"}, {"password", "hunter2"}});
    const bool loginSent = send<Profile>(login).has_value();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loginSent);

    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front(), NetworkLogger::requestBanner);
    const auto responseAt = std::find(lines.begin(), lines.end(), std::string(NetworkLogger::responseBanner));
    ASSERT_NE(responseAt, lines.end());
    EXPECT_EQ(*(responseAt - 1), std::string(57, '='));
    EXPECT_EQ(lines.back(), std::string(57, '='));
    // "Time: HH:mm:ss.SSS"
    ASSERT_EQ(lines[1].size(), 18u);
    for (std::size_t k = 6; k < 18; ++k) {
        const char c = lines[1][k];
        EXPECT_TRUE((k == 8 || k == 11) ? c == ':'
                    : k == 14           ? c == '.'
                                        : std::isdigit(static_cast<unsigned char>(c)) != 0)
            << lines[1];
    }
    EXPECT_NE(out.find("Status: 200"), std::string::npos);
    EXPECT_EQ(out.find("viewer-token"), std::string::npos);
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    EXPECT_NE(out.find("\"username\":\"ada\""), std::string::npos);
}

}  // namespace
