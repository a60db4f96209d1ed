#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "devserver/Server.h"
#include "dispatch/DispatchQueue.h"
#include "dispatch/RunLoop.h"
#include "dispatch/testing/ManualClockScope.h"
#include "foundation/JSON.h"
#include "foundation/URLSession.h"
#include "foundation/detail/HTTPEngine.h"
#include "foundation/testing/SilentOrigin.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    std::optional<Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
    bool onDelegateQueue = false;

    JSONValue json() const { return JSONDecoder::parse(stringFromData(data.value_or(Data{}))).value_or(JSONValue()); }
};

class HTTPTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        auto started = devserver::Server::start({});
        ASSERT_TRUE(started) << started.error();
        server_ = new std::shared_ptr<devserver::Server>(*started);
    }
    static void TearDownTestSuite() {
        (*server_)->stop();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        server().clearFaults();
        server().requestLog().clear();
    }

    static devserver::Server& server() { return **server_; }
    static URL url(const std::string& pathAndQuery) { return *URL::fromString(server().baseURL() + pathAndQuery); }

    // Starts the task and waits (a real-time bound: this is real input and output) for its completion.
    static std::future<Outcome> start(const std::shared_ptr<URLSession>& session, URLRequest request,
                                      std::shared_ptr<URLSessionDataTask>* taskOut = nullptr) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        auto task = session->dataTask(std::move(request), [promise, session](auto data, auto response, auto error) {
            promise->set_value(
                Outcome{std::move(data), std::move(response), std::move(error), session->delegateQueue().isCurrent()});
        });
        task->resume();
        if (taskOut) *taskOut = task;
        return future;
    }
    static Outcome load(const std::shared_ptr<URLSession>& session, URLRequest request) {
        auto future = start(session, std::move(request));
        if (future.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        return future.get();
    }
    static Outcome load(URLRequest request) { return load(URLSession::create(), std::move(request)); }

    // A failure without data; with a response of `status` (an answer refused for its size), or none.
    static void expectURLError(const Outcome& o, int code, const std::string& description,
                               std::optional<int> status = std::nullopt) {
        ASSERT_TRUE(o.error.has_value());
        EXPECT_EQ(o.error->domain(), "NSURLErrorDomain");
        EXPECT_EQ(o.error->code(), code);
        EXPECT_EQ(o.error->localizedDescription(), description);
        EXPECT_FALSE(o.data.has_value());
        EXPECT_EQ(o.response.has_value(), status.has_value());
        if (o.response && status) {
            EXPECT_EQ(o.response->statusCode, *status);
        }
    }

    static std::shared_ptr<devserver::Server>* server_;
};

std::shared_ptr<devserver::Server>* HTTPTest::server_ = nullptr;

TEST_F(HTTPTest, HeadersTravelBothWaysAndEveryStatusIsAnAnswer) {
    URLRequest request(url("/echo?header=X-Renewal:%203600&header=Set-Thing:a&header=set-thing:b"));
    request.setValue("Bearer abc", "Authorization");
    request.setValue("first", "X-Custom");
    request.setValue("second", "x-custom");  // same field, other spelling: replaces
    const Outcome ok = load(request);
    ASSERT_FALSE(ok.error) << ok.error->localizedDescription();
    ASSERT_TRUE(ok.response);
    EXPECT_TRUE(ok.onDelegateQueue);
    EXPECT_EQ(ok.response->statusCode, 200);
    EXPECT_EQ(ok.response->value("x-renewal"), "3600");
    EXPECT_EQ(ok.response->allHeaderFields().at("X-RENEWAL"), "3600");
    EXPECT_EQ(ok.response->value("Set-Thing"), "a, b");
    EXPECT_EQ(ok.response->mimeType(), "application/json");
    EXPECT_EQ(ok.response->url, request.url);

    const auto seen = server().requestLog().last();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("authorization"), "Bearer abc");
    EXPECT_EQ(seen->header("X-Custom"), "second");
    EXPECT_EQ(seen->queryValue("header"), "X-Renewal: 3600");
    // A request carries only the fields its maker set: no form content type is invented.
    EXPECT_FALSE(seen->header("Content-Type"));

    for (int status : {201, 204, 404, 500, 503}) {
        const Outcome o = load(URLRequest(url("/echo?status=" + std::to_string(status))));
        ASSERT_FALSE(o.error) << status << " " << o.error->localizedDescription();
        ASSERT_TRUE(o.response && o.data) << status;
        EXPECT_EQ(o.response->statusCode, status);
        if (status == 204) {
            EXPECT_TRUE(o.data->empty());
        }
    }
}

TEST_F(HTTPTest, MethodsAndBodiesArriveAsSent) {
    const std::string payload = "{\"a\":1}\n\x01\xff";
    for (const std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
        URLRequest request(url("/echo"));
        request.httpMethod = method;
        request.httpBody = dataFromString(payload);
        request.setValue("application/octet-stream", "Content-Type");
        const Outcome o = load(request);
        ASSERT_FALSE(o.error) << method;
        const auto seen = server().requestLog().last();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, method);
        EXPECT_EQ(seen->body, payload);
        EXPECT_EQ(seen->header("content-type"), "application/octet-stream");
    }
    URLRequest empty(url("/echo"));
    empty.httpMethod = "POST";
    ASSERT_FALSE(load(empty).error);
    EXPECT_EQ(server().requestLog().last()->header("Content-Length"), "0");

    URLRequest head(url("/echo/bytes?count=1000"));
    head.httpMethod = "HEAD";
    const Outcome h = load(head);
    ASSERT_FALSE(h.error);
    EXPECT_EQ(h.response->statusCode, 200);
    EXPECT_TRUE(h.data->empty());
}

// Transfers reuse libcurl's handles: whatever one request set (a body, another method, no body for HEAD)
// must not leak into the next one.
TEST_F(HTTPTest, EachRequestOnAReusedHandleIsSentAsItsOwn) {
    struct Step {
        std::string method;
        std::optional<std::string> body;
    };
    const std::vector<Step> steps{{"HEAD", std::nullopt}, {"GET", std::nullopt},     {"POST", "one"},
                                  {"GET", std::nullopt},  {"DELETE", std::nullopt},  {"GET", std::nullopt},
                                  {"PUT", "two"},         {"HEAD", std::nullopt},    {"POST", std::nullopt},
                                  {"DELETE", "three"},    {"OPTIONS", std::nullopt}, {"GET", std::nullopt}};
    auto session = URLSession::create();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        URLRequest request(url("/echo?step=" + std::to_string(i)));
        request.httpMethod = step.method;
        if (step.body) request.httpBody = dataFromString(*step.body);
        const Outcome o = load(session, request);
        ASSERT_FALSE(o.error) << i << " " << step.method;
        const auto seen = server().requestLog().last();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->queryValue("step"), std::to_string(i));
        EXPECT_EQ(seen->method, step.method) << i;
        EXPECT_EQ(seen->body, step.body.value_or("")) << i << " " << step.method;
        if (step.method == "HEAD") {
            EXPECT_TRUE(o.data->empty()) << i;
        } else {
            EXPECT_EQ(o.json()["method"], step.method) << i;
        }
    }
}

TEST_F(HTTPTest, CompletionRunsOnTheQueueTheCallerNamed) {
    dispatch::RunLoop::main().adoptCurrentThread();
    auto session = URLSession::create(URLSessionConfiguration::default_(), dispatch::DispatchQueue::main());
    std::optional<Outcome> result;
    session
        ->dataTask(url("/echo"),
                   [&result](auto data, auto response, auto error) {
                       result = Outcome{std::move(data), std::move(response), std::move(error),
                                        dispatch::DispatchQueue::isMainThread()};
                   })
        ->resume();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return result.has_value(); }, 20s));
    EXPECT_TRUE(result->onDelegateQueue);
    EXPECT_EQ(result->response->statusCode, 200);
}

TEST_F(HTTPTest, RedirectsAreFollowedAndTheFinalURLReported) {
    const Outcome o = load(URLRequest(url("/echo/redirect?to=/echo%3Fstatus%3D202")));
    ASSERT_FALSE(o.error);
    EXPECT_EQ(o.response->statusCode, 202);
    EXPECT_EQ(o.response->url.path(), "/echo");
    EXPECT_EQ(server().requestLog().count(), 2u);
}

TEST_F(HTTPTest, SlowAnswerTimesOutOnTheManualClock) {
    dispatch::testing::ManualClockScope scope;
    server().injectFault("/echo", {.delay = 30s});
    URLRequest request(url("/echo"), 5.0);
    std::shared_ptr<URLSessionDataTask> task;
    auto future = start(URLSession::create(), request, &task);
    EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);  // nothing happens while time stands still
    scope.advance(4.9);
    EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
    scope.advance(0.2);
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    expectURLError(future.get(), URLError::timedOut, "The request timed out.");
    EXPECT_EQ(task->state(), URLSessionDataTask::State::completed);
}

TEST_F(HTTPTest, SlowAnswerTimesOutOnTheRealClock) {
    server().injectFault("/echo", {.delay = 30s});
    expectURLError(load(URLRequest(url("/echo"), 0.2)), URLError::timedOut, "The request timed out.");
}

TEST_F(HTTPTest, ATimeOutTooLongForTheClockNeverFallsDue) {
    // 1e300 s in nanoseconds saturates; added to the clock it used to overflow while the answer was awaited.
    server().injectFault("/echo", {.delay = 50ms});
    const Outcome o = load(URLRequest(url("/echo"), 1e300));
    EXPECT_FALSE(o.error);
    ASSERT_TRUE(o.response);
    EXPECT_EQ(o.response->statusCode, 200);
}

TEST_F(HTTPTest, RefusedConnection) {
    // A port that was free a moment ago and that nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    const auto closed = URL::fromString("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
    expectURLError(load(URLRequest(*closed)), URLError::cannotConnectToHost, "Could not connect to the server.");
}

TEST_F(HTTPTest, DroppedConnection) {
    // Several times: libcurl retries once on a reused connection that closes before answering.
    server().injectFault("/echo", {.dropConnection = true, .times = 3});
    expectURLError(load(URLRequest(url("/echo"))), URLError::networkConnectionLost, "The network connection was lost.");
}

TEST_F(HTTPTest, InjectedFaultsAnswerInsteadOfTheRouteForTheirCount) {
    server().injectFault("/echo", {.status = 503, .body = std::string("{\"e\":1}"), .times = 2, .method = "GET"});
    EXPECT_EQ(load(URLRequest(url("/echo"))).response->statusCode, 503);
    URLRequest post(url("/echo"));
    post.httpMethod = "POST";
    EXPECT_EQ(load(post).response->statusCode, 200);  // other method: untouched
    const Outcome second = load(URLRequest(url("/echo")));
    EXPECT_EQ(second.response->statusCode, 503);
    EXPECT_EQ(stringFromData(*second.data), "{\"e\":1}");
    EXPECT_EQ(load(URLRequest(url("/echo"))).response->statusCode, 200);
    EXPECT_EQ(server().requestLog().entries("/echo").size(), 4u);
}

TEST_F(HTTPTest, ControlEndpointsSpeakTheDocumentedJSON) {
    URLRequest fault(url("/_devserver/faults"));
    fault.httpMethod = "POST";
    fault.httpBody = dataFromString(R"({"path":"/echo","status":418,"times":1})");
    EXPECT_EQ(load(fault).response->statusCode, 201);
    fault.httpBody = dataFromString(R"({"status":418})");
    EXPECT_EQ(load(fault).response->statusCode, 400);

    URLRequest post(url("/echo?a=1&b=x+y"));
    post.httpMethod = "POST";
    post.httpBody = dataFromString("c=3");
    post.setValue("application/x-www-form-urlencoded", "Content-Type");
    EXPECT_EQ(load(post).response->statusCode, 418);

    const Outcome log = load(URLRequest(url("/_devserver/requests")));
    const JSONValue entries = log.json();
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.size(), 1u);  // control requests are not recorded
    EXPECT_EQ(entries[0]["method"], "POST");
    EXPECT_EQ(entries[0]["path"], "/echo");
    EXPECT_EQ(entries[0]["query"], "a=1&b=x+y");
    EXPECT_EQ(entries[0]["queryParameters"], JSONValue::parse(R"([["a","1"],["b","x y"]])"));
    EXPECT_EQ(entries[0]["body"], "c=3");
    EXPECT_EQ(entries[0]["service"], "echo");

    URLRequest clear(url("/_devserver/requests"));
    clear.httpMethod = "DELETE";
    EXPECT_EQ(load(clear).response->statusCode, 204);
    EXPECT_EQ(server().requestLog().count(), 0u);
    EXPECT_EQ(load(URLRequest(url("/_devserver/health"))).json()["services"], JSONValue::parse(R"(["echo"])"));
    EXPECT_EQ(load(URLRequest(url("/nowhere"))).json()["error"], "no route");
}

// The local back end compresses JSON answers of 1 KiB or more in the first encoding the client accepts of
// "br" and "gzip", and sends smaller ones as they are; the session hands over the decoded body either way.
TEST_F(HTTPTest, AnswersOfAKibibyteOrMoreArriveCompressedAndDecoded) {
    auto echoed = [](std::size_t bodyBytes, std::optional<std::string> acceptEncoding) {
        URLRequest request(url("/echo"));
        request.httpMethod = "POST";
        request.httpBody = dataFromString(std::string(bodyBytes, 'a'));
        if (acceptEncoding) request.setValue(*acceptEncoding, "Accept-Encoding");
        return load(request);
    };
    const Outcome small = echoed(100, std::nullopt);
    ASSERT_TRUE(small.response && small.data);
    EXPECT_LT(small.data->size(), 1024u);
    EXPECT_FALSE(small.response->value("Content-Encoding")) << "a small answer goes as it is";
    EXPECT_EQ(small.json()["bodyLength"], 100);

    struct Case {
        std::optional<std::string> acceptEncoding;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "br"},
                                           {"gzip", "gzip"},
                                           {"br;q=0, gzip", "gzip"},
                                           {"identity", std::nullopt},
                                           {"*", "br"}}) {
        const Outcome large = echoed(4000, c.acceptEncoding);
        ASSERT_TRUE(large.response && large.data) << c.acceptEncoding.value_or("(the session's)");
        EXPECT_EQ(large.response->value("Content-Encoding"), c.expected) << c.acceptEncoding.value_or("");
        EXPECT_EQ(large.json()["bodyLength"], 4000) << c.acceptEncoding.value_or("");
        EXPECT_EQ(large.json()["body"], std::string(4000, 'a'));
    }
}

TEST_F(HTTPTest, LargeBodiesArriveWholeAndTheSizeCapIsAClearError) {
    const std::size_t size = 8u * 1024u * 1024u + 3u;
    const Outcome big = load(URLRequest(url("/echo/bytes?count=" + std::to_string(size))));
    ASSERT_FALSE(big.error);
    ASSERT_EQ(big.data->size(), size);
    bool patternHolds = true;
    for (std::size_t i = 0; i < size; i += 4093) patternHolds &= (*big.data)[i] == "0123456789abcdef"[i % 16];
    EXPECT_TRUE(patternHolds);

    URLSessionConfiguration capped;
    capped.maximumResponseSize = 1024 * 1024;
    auto session = URLSession::create(capped);
    for (const std::string chunked : {"0", "1"}) {  // announced length, then none
        const Outcome o = load(session, URLRequest(url("/echo/bytes?count=5000000&chunked=" + chunked)));
        expectURLError(o, URLError::dataLengthExceedsMaximum,
                       "resource exceeds maximum size (larger than 1048576 bytes)", 200);
    }
    EXPECT_FALSE(load(session, URLRequest(url("/echo/bytes?count=1048576&chunked=1"))).error);
}

TEST_F(HTTPTest, ARequestsOwnSizeCapAbortsTheTransferOnceItIsPassed) {
    // A session that would take 64 MiB; the request allows 64 KiB. A body of 8 MiB without an announced
    // length is cut off as it arrives: the task never holds more than the cap.
    URLRequest capped(url("/echo/bytes?count=8388608&chunked=1"));
    capped.maximumResponseSize = 64 * 1024;
    std::shared_ptr<URLSessionDataTask> task;
    auto future = start(URLSession::create(), capped, &task);
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    expectURLError(future.get(), URLError::dataLengthExceedsMaximum,
                   "resource exceeds maximum size (larger than 65536 bytes)", 200);
    EXPECT_LE(task->countOfBytesReceived(), 64 * 1024);

    // An announced length over the cap fails before the body; a body at the cap arrives whole; a request's
    // cap may also be larger than its session's.
    capped.url = url("/echo/bytes?count=65537");
    expectURLError(load(capped), URLError::dataLengthExceedsMaximum,
                   "resource exceeds maximum size (larger than 65536 bytes)", 200);
    capped.url = url("/echo/bytes?count=65536&chunked=1");
    EXPECT_EQ(load(capped).data->size(), 65536u);
    URLSessionConfiguration small;
    small.maximumResponseSize = 1024;
    capped.maximumResponseSize = 4096;
    capped.url = url("/echo/bytes?count=4000");
    EXPECT_EQ(load(URLSession::create(small), capped).data->size(), 4000u);
}

TEST_F(HTTPTest, AnAnswerOverTheSizeCapKeepsItsStatusAndLosesItsBody) {
    // A refusal with a large error page, its length announced or not, and other statuses alike: the body is
    // refused, the status stays for whoever reads it.
    URLSessionConfiguration capped;
    capped.maximumResponseSize = 64 * 1024;
    auto session = URLSession::create(capped);
    for (const int status : {403, 500, 200}) {
        for (const std::string chunked : {"0", "1"}) {
            const std::string path =
                "/echo/bytes?count=1153434&status=" + std::to_string(status) + "&chunked=" + chunked;
            std::shared_ptr<URLSessionDataTask> task;
            auto future = start(session, URLRequest(url(path)), &task);
            ASSERT_EQ(future.wait_for(20s), std::future_status::ready) << path;
            const Outcome o = future.get();
            expectURLError(o, URLError::dataLengthExceedsMaximum,
                           "resource exceeds maximum size (larger than 65536 bytes)", status);
            ASSERT_TRUE(o.response) << path;
            EXPECT_EQ(o.response->url, url(path));
            EXPECT_EQ(o.response->value("Content-Type"), "application/octet-stream") << path;
            EXPECT_EQ(task->response()->statusCode, status) << path;
            EXPECT_LE(task->countOfBytesReceived(), 64 * 1024) << path;
        }
    }
    // A failure that comes before any answer still has none.
    server().injectFault("/echo", {.dropConnection = true, .times = 3});
    expectURLError(load(session, URLRequest(url("/echo"))), URLError::networkConnectionLost,
                   "The network connection was lost.");
}

// A socket listening on a free port of 127.0.0.1 for one connection; `port` is set to that port.
int listenOnLoopback(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    listen(listener, 1);
    return listener;
}

// A server on 127.0.0.1 that answers one connection with fixed bytes, whatever it was asked, then closes.
class OneAnswerServer {
  public:
    explicit OneAnswerServer(std::string answer) {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this, answer = std::move(answer)] {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The client may stop reading (and close) before the whole answer is sent.
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            close(connection);
        });
    }
    ~OneAnswerServer() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    URL url() const { return *URL::fromString("http://127.0.0.1:" + std::to_string(port_) + "/x"); }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(HTTPCancel, CancellingADataTaskClosesItsConnectionAtOnce) {
    // The request would wait a minute for its answer; on the manual clock that minute never passes. A cancelled
    // task hangs up at once (its completion says so by itself whether or not the transfer ends).
    dispatch::testing::ManualClockScope clock;
    for (const bool wholeSession : {false, true}) {
        foundation::testing::SilentOrigin server;
        auto session = URLSession::create();
        std::shared_ptr<URLSessionDataTask> task;
        auto future = HTTPTest::start(session, URLRequest(*URL::fromString(server.url("/held")), 60.0), &task);
        ASSERT_TRUE(server.waitForRequests(1, 5s)) << "the request never arrived";
        EXPECT_EQ(server.hangUps(), 0);
        if (wholeSession) {
            session->invalidateAndCancel();
        } else {
            task->cancel();
        }
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
        HTTPTest::expectURLError(future.get(), URLError::cancelled, "cancelled");
        ASSERT_TRUE(server.waitForHangUps(1, 5s))
            << "the connection stayed open after " << (wholeSession ? "invalidateAndCancel" : "cancel");
    }
}

// An answer whose header fields take `headerBytes` in all, in lines of `lineBytes` (the last one shorter).
std::string answerWithHeaders(std::size_t headerBytes, std::size_t lineBytes,
                              const std::string& statusLine = "HTTP/1.1 200 OK") {
    std::string answer = statusLine + "\r\nContent-Length: 2\r\n";
    for (int i = 0; answer.size() < headerBytes; ++i) {
        const std::string name = "X-Filler-" + std::to_string(i) + ": ";
        const std::size_t fill = std::min(lineBytes, headerBytes - answer.size());
        answer += name + std::string(fill > name.size() + 2 ? fill - name.size() - 2 : 1, 'a') + "\r\n";
    }
    return answer + "\r\nok";
}

TEST(HTTPHeaders, HeadersTooLargeAreNamedAsTheCauseAtAnySize) {
    const std::string tooLarge = "bad server response (the response headers are larger than 262144 bytes)";
    struct Case {
        std::size_t headerBytes;
        std::size_t lineBytes;
    };
    // Below the limit in many lines; above it in many lines (up to and past libcurl's own bound); one line
    // alone larger than libcurl takes.
    const std::vector<Case> cases = {{200 * 1024, 1024},      {270 * 1024, 1024},  {400 * 1024, 1024},
                                     {900 * 1024, 8192},      {1100 * 1024, 8192}, {150 * 1024, 150 * 1024},
                                     {600 * 1024, 300 * 1024}};
    for (const Case& c : cases) {
        OneAnswerServer server(answerWithHeaders(c.headerBytes, c.lineBytes));
        const auto o = HTTPTest::load(URLRequest(server.url()));
        const std::string what = std::to_string(c.headerBytes) + " bytes in lines of " + std::to_string(c.lineBytes);
        if (c.headerBytes <= kMaximumResponseHeaderBytes && c.lineBytes < 100 * 1024) {
            ASSERT_FALSE(o.error) << what << ": " << o.error->localizedDescription();
            EXPECT_EQ(stringFromData(*o.data), "ok") << what;
            EXPECT_EQ(o.response->value("X-Filler-0")->size(), c.lineBytes - 14) << what;
            continue;
        }
        ASSERT_TRUE(o.error) << what;
        EXPECT_EQ(o.error->domain(), "NSURLErrorDomain") << what;
        EXPECT_EQ(o.error->code(), URLError::badServerResponse) << what;
        EXPECT_EQ(o.error->localizedDescription(), tooLarge) << what;
        EXPECT_FALSE(o.data) << what;
        // The status had arrived: the answer keeps it.
        ASSERT_TRUE(o.response) << what;
        EXPECT_EQ(o.response->statusCode, 200) << what;
    }
}

TEST(HTTPHeaders, AnAnswerRefusedForItsSizeKeepsItsStatusAndTheFieldsWithinTheCap) {
    // A refusal whose header fields run past the cap: its status, and the fields that came before the cap.
    for (const std::size_t lineBytes : {std::size_t{1024}, std::size_t{150 * 1024}}) {
        OneAnswerServer server(answerWithHeaders(400 * 1024, lineBytes, "HTTP/1.1 403 Forbidden"));
        auto session = URLSession::create();
        std::shared_ptr<URLSessionDataTask> task;
        auto future = HTTPTest::start(session, URLRequest(server.url()), &task);
        ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
        const Outcome o = future.get();
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code(), URLError::badServerResponse);
        EXPECT_FALSE(o.data);
        ASSERT_TRUE(o.response);
        EXPECT_EQ(o.response->statusCode, 403);
        EXPECT_EQ(o.response->value("Content-Length"), "2");
        EXPECT_EQ(o.response->value("X-Filler-0").has_value(), lineBytes < 100 * 1024);
        EXPECT_EQ(task->response()->statusCode, 403);
        EXPECT_EQ(task->error()->code(), URLError::badServerResponse);
    }
}

TEST(HTTPHeaders, LinesBecomeFieldsOnlyWhenTheyAreFields) {
    HTTPHeaderFields fields;
    using namespace std::string_view_literals;
    for (std::string_view line :
         {"HTTP/1.1 301 Moved\r\n"sv, "Location: /a\r\n"sv, "HTTP/1.1 200 OK\r\n"sv, "Set-Thing: a\r\n"sv,
          "set-thing:b  \r\n"sv, "  folded: continuation\r\n"sv, "Bad Name: x\r\n"sv, ": no name\r\n"sv,
          "no colon\r\n"sv, "Empty:\r\n"sv, "Split: a\rInjected: b\r\n"sv, "Nul: a\0b\r\n"sv, "X-Renewal :\t3600\r\n"sv,
          "X-List:\r\n"sv, "X-List: a\r\n"sv, "X-List:\r\n"sv, "X-List: b\r\n"sv, "\r\n"sv}) {
        detail::addResponseHeaderLine(fields, line);
    }
    EXPECT_EQ(fields,
              (HTTPHeaderFields{{"Set-Thing", "a, b"}, {"Empty", ""}, {"X-Renewal", "3600"}, {"X-List", "a, b"}}));
}

TEST(HTTPHeaders, LinesKeptAsReceivedAreTheSameFieldsWheneverAndWhereverRead) {
    const std::string lines =
        "Set-Thing: a\r\nset-thing:b  \r\n  folded: continuation\r\nBad Name: x\r\nEmpty:\r\n"
        "Split: a\rInjected: b\r\nX-Renewal :\t3600\r\nX-List:\r\nX-List: a\r\nX-List: b\r\n";
    const HTTPHeaderFields expected{{"Set-Thing", "a, b"}, {"Empty", ""}, {"X-Renewal", "3600"}, {"X-List", "a, b"}};
    const URL address = *URL::fromString("https://h/");
    const auto received = HTTPURLResponse::withHeaderLines(address, 200, lines);
    // Copied before and after the fields are first read, moved, compared with one made from fields.
    const HTTPURLResponse early = received;
    EXPECT_EQ(received.allHeaderFields(), expected);
    HTTPURLResponse late = received;
    HTTPURLResponse moved = std::move(late);
    EXPECT_EQ(early.value("SET-THING"), "a, b");
    EXPECT_EQ(moved.allHeaderFields(), expected);
    EXPECT_EQ(moved, HTTPURLResponse(address, 200, expected));
    EXPECT_NE(moved, HTTPURLResponse(address, 200, {{"Set-Thing", "a"}}));
    // First read on several threads at once: every reader sees the same fields.
    const auto shared = HTTPURLResponse::withHeaderLines(address, 200, lines);
    std::vector<std::thread> readers;
    std::atomic<int> matched{0};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            if (shared.allHeaderFields() == expected) ++matched;
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(matched, 4);
}

TEST(HTTPBodies, AnAnnouncedLengthIsTheServersWordAndTheCapStillHolds) {
    auto session = URLSession::create();
    auto answer = [&](const std::string& text, std::optional<std::size_t> cap = std::nullopt) {
        OneAnswerServer server(text);
        URLRequest request(server.url());
        request.maximumResponseSize = cap;
        return HTTPTest::load(session, request);
    };
    // Shorter than what follows: the answer is the announced bytes.
    const auto shorter = answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokay");
    ASSERT_FALSE(shorter.error) << shorter.error->localizedDescription();
    EXPECT_EQ(stringFromData(*shorter.data), "ok");
    // Longer than what follows before the server hangs up: a lost connection, no body.
    HTTPTest::expectURLError(answer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nok"),
                             URLError::networkConnectionLost, "The network connection was lost.");
    // Over the cap, whatever follows: refused before the body, with the status.
    HTTPTest::expectURLError(answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 5000\r\n\r\nno", 1024),
                             URLError::dataLengthExceedsMaximum,
                             "resource exceeds maximum size (larger than 1024 bytes)", 403);
    // Beyond any memory, under a cap that allows anything (on the handle the capped request above used, whose
    // cap no longer holds): the announcement reserves no such room.
    HTTPTest::expectURLError(answer("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nok", SIZE_MAX),
                             URLError::networkConnectionLost, "The network connection was lost.");
    // None (the end of the connection ends the body), and a body larger than any room made in advance.
    const std::string bytes(17u * 1024u * 1024u + 5u, 'x');
    for (const std::string& head :
         {std::string("Connection: close"), "Content-Length: " + std::to_string(bytes.size())}) {
        const auto whole = answer("HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n" + bytes);
        ASSERT_FALSE(whole.error) << head << ": " << whole.error->localizedDescription();
        EXPECT_EQ(whole.data->size(), bytes.size()) << head;
        EXPECT_EQ(whole.data->back(), 'x') << head;
    }
}

TEST_F(HTTPTest, CancelAnswersOnceWithCancelled) {
    server().injectFault("/echo", {.delay = 30s});
    auto session = URLSession::create();
    std::atomic<int> calls{0};
    std::promise<Outcome> promise;
    auto task = session->dataTask(url("/echo"), [&](auto data, auto response, auto error) {
        if (calls.fetch_add(1) == 0)
            promise.set_value(Outcome{std::move(data), std::move(response), std::move(error), true});
    });
    task->resume();
    EXPECT_EQ(task->state(), URLSessionDataTask::State::running);
    task->cancel();
    task->cancel();
    auto future = promise.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    expectURLError(future.get(), URLError::cancelled, "cancelled");
    // A later load on the same serial queue comes after anything the first task could still deliver.
    EXPECT_FALSE(load(session, URLRequest(url("/echo/bytes?count=1"))).error);
    EXPECT_EQ(calls.load(), 1);

    // Cancelled before it starts: answered at once, and resume() afterwards does nothing.
    const std::size_t logged = server().requestLog().count();
    std::promise<Outcome> early;
    auto idle = session->dataTask(url("/echo"), [&early](auto d, auto r, auto e) { early.set_value({d, r, e, true}); });
    idle->cancel();
    idle->resume();
    auto earlyOutcome = early.get_future();
    ASSERT_EQ(earlyOutcome.wait_for(5s), std::future_status::ready);
    expectURLError(earlyOutcome.get(), URLError::cancelled, "cancelled");
    EXPECT_EQ(server().requestLog().count(), logged);
}

TEST_F(HTTPTest, InvalidateAndCancelEndsEveryRunningTask) {
    server().injectFault("/echo", {.delay = 30s, .times = 0});
    auto session = URLSession::create();
    std::vector<std::future<Outcome>> futures;
    for (int i = 0; i < 3; ++i) futures.push_back(start(session, URLRequest(url("/echo"))));
    session->invalidateAndCancel();
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
        expectURLError(f.get(), URLError::cancelled, "cancelled");
    }
    expectURLError(load(session, URLRequest(url("/echo/bytes?count=1"))), URLError::cancelled, "cancelled");
}

TEST_F(HTTPTest, ManyConcurrentRequestsAllComplete) {
    auto session = URLSession::create();
    std::vector<std::future<Outcome>> futures;
    for (int i = 0; i < 24; ++i)
        futures.push_back(start(session, URLRequest(url("/echo?delayMs=100&n=" + std::to_string(i)))));
    // One bound for them all: requests that never complete fail the test once, not one after another.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(futures[i].wait_until(deadline), std::future_status::ready);
        const Outcome o = futures[i].get();
        ASSERT_FALSE(o.error) << o.error->localizedDescription();
        EXPECT_EQ(o.json()["queryParameters"]["n"], std::to_string(i));
    }
}

TEST_F(HTTPTest, RequestsHandedOverFromManyThreadsAtOnceAllComplete) {
    // Each thread starts its next request the moment the last one answers, so requests reach the I/O thread
    // while it works, while it watches its sockets and while it has nothing in flight: none may wait for a
    // wake-up that never comes.
    auto session = URLSession::create();
    std::atomic<int> failures{0};
    // One bound for the whole test: a thread stops at its first failure, so requests that never complete
    // fail the test once instead of one after another.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (const int count : {1, 4}) {  // one thread alone (no other request to wake the I/O thread), then four
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 25 && failures.load() == 0; ++i) {
                    auto future = start(session, URLRequest(url("/echo/bytes?count=1&t=" + std::to_string(t))));
                    if (future.wait_until(deadline) != std::future_status::ready || future.get().error) ++failures;
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(HTTPTest, OnlyHTTPAndHTTPSReachTheNetworkAndUnsafeHeadersNever) {
    for (const char* text : {"ftp://127.0.0.1/x", "file:///etc/passwd", "skd://key"}) {
        expectURLError(load(URLRequest(*URL::fromString(text))), URLError::unsupportedURL, "unsupported URL");
    }
    URLRequest injected(url("/echo"));
    injected.setValue("a\r\nX-Evil: 1", "X-Note");
    const Outcome o = load(injected);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code(), URLError::badURL);
    URLRequest badMethod(url("/echo"));
    badMethod.httpMethod = "GET /x HTTP/1.1\r\n";
    EXPECT_EQ(load(badMethod).error->code(), URLError::badURL);
    EXPECT_EQ(server().requestLog().count(), 0u);
}

class AgentProtocol final : public URLProtocol {
  public:
    bool canInit(const URLRequest& request) const override { return request.url.host() == "127.0.0.1"; }
    URLRequest canonicalRequest(const URLRequest& request) const override {
        URLRequest copy = request;
        copy.setValue("Lumora-Test/1.0", "User-Agent");
        return copy;
    }
};

TEST_F(HTTPTest, RegisteredProtocolsRewriteRequestsForTheirHosts) {
    auto registry = URLProtocolRegistry::create();
    EXPECT_TRUE(registry->registerClass<AgentProtocol>());
    EXPECT_FALSE(registry->registerClass<AgentProtocol>());  // registering again changes nothing
    EXPECT_TRUE(registry->isRegistered(typeid(AgentProtocol)));
    URLSessionConfiguration config;
    config.protocolRegistry = registry;
    config.httpAdditionalHeaders.emplace("X-Session", "1");
    auto session = URLSession::create(config);

    std::shared_ptr<URLSessionDataTask> task;
    auto first = start(session, URLRequest(url("/echo")), &task);
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
    ASSERT_FALSE(first.get().error);
    EXPECT_FALSE(task->originalRequest().value("User-Agent"));
    EXPECT_EQ(task->currentRequest()->value("User-Agent"), "Lumora-Test/1.0");  // the request as sent
    EXPECT_GT(task->countOfBytesReceived(), 0);
    auto seen = server().requestLog().last();
    EXPECT_EQ(seen->header("user-agent"), "Lumora-Test/1.0");
    EXPECT_EQ(seen->header("X-Session"), "1");

    // Other hosts are not claimed.
    const auto other = URL::fromString("http://localhost:" + std::to_string(server().port()) + "/echo");
    ASSERT_FALSE(load(session, URLRequest(*other)).error);
    EXPECT_NE(server().requestLog().last()->header("user-agent"), "Lumora-Test/1.0");

    registry->unregisterClass<AgentProtocol>();
    ASSERT_FALSE(load(session, URLRequest(url("/echo"))).error);
    EXPECT_NE(server().requestLog().last()->header("user-agent"), "Lumora-Test/1.0");
}

TEST_F(HTTPTest, SynchronousDownloadIsBounded) {
    auto ok = downloadSynchronously(url("/echo/bytes?count=100"), 10);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stringFromData(*ok).substr(0, 20), "0123456789abcdef0123");
    EXPECT_EQ(ok->size(), 100u);

    auto missing = downloadSynchronously(url("/echo?status=404"), 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), URLError::badServerResponse);
    EXPECT_NE(missing.error().localizedDescription().find("404"), std::string::npos);

    auto tooBig = downloadSynchronously(url("/echo/bytes?count=5000&chunked=1"), 10, 4096);
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().code(), URLError::dataLengthExceedsMaximum);

    server().injectFault("/echo/bytes", {.delay = 30s});
    auto slow = downloadSynchronously(url("/echo/bytes?count=1"), 0.2);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().code(), URLError::timedOut);

    auto ftp = downloadSynchronously(*URL::fromString("ftp://127.0.0.1/cert.der"), 1);
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().code(), URLError::unsupportedURL);
}

// A test authority and a certificate it issued for 127.0.0.1 and localhost (valid until 2125).
constexpr const char* kTestAuthority = R"(-----BEGIN CERTIFICATE-----
MIIBmTCCAT+gAwIBAgIUGwvcTZITOYIpSvl7fR7xCi+wvX4wCgYIKoZIzj0EAwIw
GTEXMBUGA1UEAwwOTHVtb3JhIFRlc3QgQ0EwIBcNMjYxMjA2MjEyOTM0WhgPMjEy
NjExMTIyMTI5MzRaMBkxFzAVBgNVBAMMDkx1bW9yYSBUZXN0IENBMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAETrlR5tduNrGatOFHqrj/KszQEHEy0j+srPETcess
tlDTnb/PHU0UTTuF2fYf8lZYj5ybATTyntKXfM+RBnuCYaNjMGEwHQYDVR0OBBYE
FKDYQ/FgFG+d1M1OowXdbl5eQtbWMB8GA1UdIwQYMBaAFKDYQ/FgFG+d1M1OowXd
bl5eQtbWMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMAoGCCqGSM49
BAMCA0gAMEUCIQCDXw7l0DuztATvrRTNTZT9uhP6WyJmCfUUS5bDaP5GWQIgPKO/
fbhYK0wxu5bx4ll449KvU53vFb6zb22F1dZ/iKM=
-----END CERTIFICATE-----
)";
constexpr const char* kServerCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBrzCCAVWgAwIBAgIUVphE3utirt1ZgsFQzDBEb+n6ubswCgYIKoZIzj0EAwIw
GTEXMBUGA1UEAwwOTHVtb3JhIFRlc3QgQ0EwIBcNMjYxMjA2MjEyOTM0WhgPMjEy
NjExMTIyMTI5MzRaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEG
CCqGSM49AwEHA0IABA2vEjFmyWW3Mc2SXfC9D1MHxtc6ncAYCIuHWZEj0krKd+TT
ZDCdXs+0o5md1gdBf32AGDwcfxkrqSnR5/GyPWujfjB8MBoGA1UdEQQTMBGHBH8A
AAGCCWxvY2FsaG9zdDAJBgNVHRMEAjAAMBMGA1UdJQQMMAoGCCsGAQUFBwMBMB0G
A1UdDgQWBBSfmbriz/2GjVxELhe+mivcyeWhAzAfBgNVHSMEGDAWgBSg2EPxYBRv
ndTNTqMF3W5eXkLW1jAKBggqhkjOPQQDAgNIADBFAiEA0DPhhfPPewYZo4sqRC4Y
I5XuE+r9ndG0Zz+GqNVDIV4CIGlbrhjrFcUGGv3YurycRljhlZ44ZvyAgXrhc6hl
g0NH
-----END CERTIFICATE-----
)";
constexpr const char* kServerKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgPB4PaHtqcWauUw04
2rWJ/pHB+ayj7I9EjagoogA0mEWhRANCAAQNrxIxZslltzHNkl3wvQ9TB8bXOp3A
GAiLh1mRI9JKynfk02QwnV7PtKOZndYHQX99gBg8HH8ZK6kp0efxsj1r
-----END PRIVATE KEY-----
)";

std::string writeTemporary(const std::string& name, const char* text) {
    const std::string path = ::testing::TempDir() + "lumora-" + std::to_string(getpid()) + "-" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    return path;
}

TEST(HTTPSTest, CertificatesAreVerifiedAndATestAuthorityCanBeTrusted) {
    const std::string ca = writeTemporary("ca.pem", kTestAuthority);
    devserver::Options options;
    options.tlsCertificateFile = writeTemporary("server.pem", kServerCertificate);
    options.tlsKeyFile = writeTemporary("server.key", kServerKey);
    auto server = devserver::Server::start(options);
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ((*server)->baseURL().rfind("https://127.0.0.1:", 0), 0u);
    const URL url = *URL::fromString((*server)->baseURL() + "/echo");

    // An authority the system does not know: refused, and nothing reaches the server.
    auto untrusted = HTTPTest::load(URLSession::create(), URLRequest(url));
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->code(), URLError::serverCertificateUntrusted);
    EXPECT_EQ(untrusted.error->localizedDescription(), "The certificate for this server is invalid.");
    EXPECT_EQ((*server)->requestLog().count(), 0u);

    URLSessionConfiguration config;
    config.trustedCertificatesFile = ca;
    auto trusted = HTTPTest::load(URLSession::create(config), URLRequest(url));
    ASSERT_FALSE(trusted.error) << trusted.error->localizedDescription();
    EXPECT_EQ(trusted.response->statusCode, 200);

    (*server)->stop();
    for (const auto& path : {ca, options.tlsCertificateFile, options.tlsKeyFile}) std::remove(path.c_str());
}

}  // namespace
}  // namespace foundation
