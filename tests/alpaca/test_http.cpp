// The HTTP side: limits with their 4xx, junk, idle and slow clients, the bounded worker queue,
// the connection limit and a busy port.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alpaca/httpserver.h"
#include "alpaca/router.h"
#include "alpaca/workerpool.h"
#include "tests/alpaca/rawsocket.h"
#include "tests/alpaca/serverfixture.h"

namespace {

using namespace std::chrono_literals;

// Without a line end the search gives npos and the whole reply is returned, so an empty reply
// gives an empty string.
std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Each extra header must bring its own "\r\n"; the last one added here is the blank line that ends
// the headers.
std::string getRequest(const std::string& target, const std::string& extraHeaders = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n";
}

// The length is taken from the form itself, so the server knows where the body ends and a
// pipelined request can follow it.
std::string putRequest(const std::string& target, const std::string& form) {
    return "PUT " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
}

TEST_F(ServerTest, ATooLongRequestLineIs414) {
    RawSocket socket(port());
    ASSERT_TRUE(socket.send(getRequest("/api/v1/dome/0/azimuth?x=" + std::string(20000, 'a'))));
    // Reading stops once a line end has arrived, but the same read may have brought more, hence
    // the cut to the first line.
    EXPECT_EQ(statusLine(socket.receiveUntil("\r\n", 2s)), "HTTP/1.1 414 URI Too Long");
}

TEST_F(ServerTest, TooLongHeadersAre431) {
    std::string headers;
    // Forty lines of about 515 bytes make some 20 kB of headers, while each line alone stays
    // short.
    for (int i = 0; i < 40; ++i) headers += "X-Filler-" + std::to_string(i) + ": " + std::string(500, 'b') + "\r\n";
    RawSocket socket(port());
    ASSERT_TRUE(socket.send(getRequest("/api/v1/dome/0/azimuth", headers)));
    EXPECT_EQ(statusLine(socket.receiveUntil("\r\n", 2s)), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(ServerTest, ATooLongBodyIs413BeforeItIsRead) {
    // The form is 9015 bytes long and starts with a valid azimuth, so a server that acted on the
    // part it had read would leave a command in the dome.
    const auto reply = client->put("/api/v1/dome/0/slewtoazimuth", "Azimuth=10&Pad=" + std::string(9000, 'c'));
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(dome.commands().size(), 0u);
    // Announced but never sent: the answer does not wait for it.
    RawSocket socket(port());
    ASSERT_TRUE(socket.send("PUT /api/v1/dome/0/park HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\n"));
    // Only the 13 characters up to the space after the status are compared, which leaves the
    // reason phrase open.
    EXPECT_EQ(statusLine(socket.receiveUntil("\r\n", 2s)).substr(0, 13), "HTTP/1.1 413 ");
}

TEST_F(ServerTest, AChunkedBodyPastTheLimitClosesTheConnectionUnanswered) {
    RawSocket socket(port());
    std::string request = "PUT /api/v1/dome/0/park HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk has its size in hexadecimal, 3e8 for 1000 bytes. Twelve make 12000 bytes that no
    // Content-Length announced, and the closing chunk of size 0 is never sent.
    for (int i = 0; i < 12; ++i) request += "3e8\r\n" + std::string(1000, 'd') + "\r\n";
    // The result is ignored because the server may close the connection while bytes are still
    // going out. The JSON of an accepted park must not come back either way.
    socket.send(request);
    EXPECT_EQ(socket.receive(2s).find("200 OK"), std::string::npos);
    EXPECT_EQ(dome.commands().size(), 0u);
}

TEST_F(ServerTest, JunkIsRefusedWithA400AndTheServerGoesOn) {
    // The second string is given its length, 11, because it holds zero bytes that would otherwise
    // cut it short.
    for (const std::string& junk :
         {std::string("GARBAGE\r\n\r\n"), std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
          std::string("GET\r\n\r\n"), std::string("GET /api/v1/dome/0/azimuth HTTP/9.9\r\n\r\n")}) {
        RawSocket socket(port());
        socket.send(junk);
        const std::string reply = socket.receiveUntil("\r\n", 500ms);
        // No reply within the half second is accepted as well as a 4xx or a 505; what may not come
        // back is a success.
        EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 4", 0) == 0 || reply.rfind("HTTP/1.1 505", 0) == 0)
            << statusLine(reply);
    }
    EXPECT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
}

TEST_F(ServerTest, ASlowClientSendingByteByByteIsServed) {
    RawSocket socket(port());
    // The request is 78 bytes long, so at 5 ms a byte it takes about 0.4 s and reaches the server
    // in many small reads.
    for (char c : getRequest("/api/v1/dome/0/azimuth?ClientTransactionID=3")) {
        ASSERT_TRUE(socket.send(std::string(1, c)));
        std::this_thread::sleep_for(5ms);
    }
    const std::string reply = socket.receiveUntil("\"ErrorNumber\"", 2s);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("\"ClientTransactionID\":3"), std::string::npos);
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
    RawSocket socket(port());
    // All three go out in one piece before any answer is read. The middle one is a PUT, which goes
    // through the worker queue, so the GET behind it has a chance to overtake.
    socket.send(getRequest("/api/v1/dome/0/azimuth?ClientTransactionID=1") +
                putRequest("/api/v1/dome/0/abortslew", "ClientTransactionID=2") +
                getRequest("/api/v1/dome/0/slewing?ClientTransactionID=3"));
    const std::string replies = socket.receiveUntil("\"ClientTransactionID\":3", 2s);
    const auto first = replies.find("\"ClientTransactionID\":1");
    const auto second = replies.find("\"ClientTransactionID\":2");
    const auto third = replies.find("\"ClientTransactionID\":3");
    // A marker that is missing gives npos, the largest value, so the two comparisons below fail
    // for an absent answer as well as for a misplaced one.
    ASSERT_NE(third, std::string::npos) << replies;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// The real time-out on real sockets: a second so the test is short.
TEST_F(ServerTest, IdleAndStalledConnectionsAreClosedAfterTheTimeout) {
    alpaca::HttpLimits limits;
    limits.idleTimeoutSeconds = 1;
    // Replaces the server that SetUp started, and its port with it, so the sockets are opened only
    // afterwards.
    ASSERT_EQ(start(limits), "");
    RawSocket idle(port());
    RawSocket stalled(port());
    // The blank line is missing, so the server keeps waiting for the rest of the headers.
    stalled.send("GET /api/v1/dome/0/azimuth HTTP/1.1\r\nHost: x\r\n");
    RawSocket kept(port());
    kept.send(getRequest("/api/v1/dome/0/azimuth"));
    // The answer must come well before the one-second time-out; only then does this connection
    // count as idle.
    EXPECT_EQ(statusLine(kept.receiveUntil("\r\n", 300ms)), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle.closedWithin(5s));
    EXPECT_TRUE(stalled.closedWithin(5s));
    EXPECT_TRUE(kept.closedWithin(5s)) << "idle after its answer";
}

TEST_F(ServerTest, KeepsAnsweringBesideManyIdleConnectionsAndAStreamOfJunk) {
    std::vector<RawSocket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(port());
        ASSERT_TRUE(idle.back().connected()) << i;
    }
    // Half-way requests hold their connections too.
    for (int i = 0; i < 20; ++i) idle[static_cast<std::size_t>(i)].send("GET /api/v1/dome/0/azimuth HTTP/1.1\r\nHo");
    std::thread junk([&] {
        std::string bytes;
        // A fixed sequence of values from 0 to 250, the same in each run, so a failure can be
        // repeated.
        for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 251);
        for (int i = 0; i < 50; ++i) {
            RawSocket socket(port());
            socket.send(bytes);
        }
    });
    // Far below the 30 s after which the idle ones would be closed: a starved server would miss it.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
    // Taken before the join, so the time the junk thread still needs is not counted.
    const auto took = std::chrono::steady_clock::now() - started;
    junk.join();
    EXPECT_LT(took, 5s);
    // A new connection, since the fixture's client would reuse the one it already has.
    HttpClient fresh(port());
    EXPECT_EQ(fresh.get("/api/v1/dome/0/azimuth").status, 200);
}

TEST_F(ServerTest, AConnectionPastTheLimitIsClosedAtOnce) {
    alpaca::HttpLimits limits;
    limits.networkThreads = 1;
    limits.connectionLimit = 8;
    ASSERT_EQ(start(limits), "");
    std::vector<RawSocket> held;
    // Seven, not eight: an HttpClient connects at its first request, not when it is made.
    for (int i = 0; i < 7; ++i) held.emplace_back(port());
    // The client's own connection is the eighth.
    ASSERT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
    RawSocket refused(port());
    EXPECT_TRUE(refused.closedWithin(2s));
    // Goes over the connection the client already holds, so it needs no new place.
    EXPECT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200);
    // Once the held ones are gone (the server sees them close a moment later), others get in.
    held.clear();
    long status = 0;
    // A refused attempt leaves the status at 0 and the loop tries again, for at least two seconds
    // in all. Each client is destroyed at the end of its round and gives its place back.
    for (int i = 0; i < 40 && status != 200; ++i) {
        std::this_thread::sleep_for(50ms);
        HttpClient other(port());
        status = other.get("/api/v1/dome/0/azimuth").status;
    }
    EXPECT_EQ(status, 200);
}

// The HTTP server alone, with the routes over a fake dome, so that a test can watch its queue.
class WorkerQueue : public ::testing::Test {
protected:
    void serve(alpaca::HttpLimits limits) {
        http = std::make_unique<alpaca::HttpServer>([this](const alpaca::HttpRequest& r) { return router.handle(r); },
                                                    limits);
        ASSERT_EQ(http->start("127.0.0.1", 0), "");
    }
    // Serves with one worker and room for `queueCapacity` PUTs, and keeps the worker busy with a
    // park the dome holds, sent on `running`, until the dome's commands are released.
    void occupyTheOneWorker(unsigned queueCapacity, std::optional<RawSocket>& running) {
        alpaca::HttpLimits limits;
        limits.workers = 1;
        limits.queueCapacity = queueCapacity;
        serve(limits);
        // The hold must be in place before the park is sent, or the worker could finish it at
        // once. waitHeld then returns with the park inside the dome, so the queue is empty and the
        // worker busy.
        dome.holdCommands();
        running.emplace(http->port());
        running->send(putRequest("/api/v1/dome/0/park", "ClientTransactionID=1"));
        ASSERT_TRUE(dome.waitHeld(1));
    }
    // Waits until `count` PUTs wait for a worker; false after two seconds.
    bool awaitQueued(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            if (http->workers().queued() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    FakeDome dome;
    alpaca::Router router{dome, {}, "3f2c8d4e-0000-4000-8000-000000000001"};
    // Declared last and so destroyed first: its handler calls the router, which in turn uses the
    // dome.
    std::unique_ptr<alpaca::HttpServer> http;
};

TEST_F(WorkerQueue, WhenFullIsAnswered503AtOnceWhileReadsGoOn) {
    std::optional<RawSocket> running;
    // A failed ASSERT inside the helper only leaves the helper; this wrapper makes the test stop
    // too.
    ASSERT_NO_FATAL_FAILURE(occupyTheOneWorker(2, running));
    std::vector<RawSocket> queued;
    for (int i = 2; i <= 3; ++i) {
        queued.emplace_back(http->port());
        queued.back().send(putRequest("/api/v1/dome/0/findhome", "ClientTransactionID=" + std::to_string(i)));
    }
    // The two PUTs travel on separate connections, so the test waits until both are queued.
    // Otherwise the next one could still find a free place.
    ASSERT_TRUE(awaitQueued(2));

    HttpClient client(http->port());
    const auto refused = client.put("/api/v1/dome/0/abortslew", "");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.at("retry-after"), "1");
    EXPECT_EQ(client.get("/api/v1/dome/0/azimuth").status, 200) << "a GET never waits for the workers";

    dome.releaseCommands();
    EXPECT_NE(running->receiveUntil("\"ClientTransactionID\":1", 2s).find("\"ClientTransactionID\":1"),
              std::string::npos);
    // Entry 0 was sent with transaction 2 and entry 1 with 3, hence the offset.
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const std::string id = "\"ClientTransactionID\":" + std::to_string(i + 2);
        EXPECT_NE(queued[i].receiveUntil(id, 2s).find(id), std::string::npos);
    }
    // The refused abortslew must have left no trace, and the queued PUTs run after the park.
    EXPECT_EQ(dome.commands(), (std::vector<std::string>{"park", "findHome", "findHome"}));
}

TEST_F(WorkerQueue, IsAnswered503WhenTheServerStopsWhileTheRunningPutEnds) {
    std::optional<RawSocket> running;
    // The default capacity has room for the PUT below, so its 503 comes from the stop and not from
    // a full queue.
    ASSERT_NO_FATAL_FAILURE(occupyTheOneWorker(alpaca::HttpLimits{}.queueCapacity, running));
    RawSocket queued(http->port());
    queued.send(putRequest("/api/v1/dome/0/findhome", ""));
    ASSERT_TRUE(awaitQueued(1));
    // Runs on a thread of its own, because the dome still holds the park and only this thread will
    // release it.
    std::thread stopping([&] { http->stop(); });
    // Checked before the release: the waiting PUT gets its answer while the other is still
    // running.
    EXPECT_EQ(statusLine(queued.receiveUntil("\r\n", 2s)), "HTTP/1.1 503 Service Unavailable");
    dome.releaseCommands();
    stopping.join();
    // The queued findhome was answered but never reached the dome.
    EXPECT_EQ(dome.commands(), std::vector<std::string>{"park"});
}

TEST_F(ServerTest, ASecondServerOnABusyPortIsRefused) {
    FakeDome other;
    alpaca::MemorySettings otherSettings;
    alpaca::AlpacaServer second(other, otherSettings, loopbackOptions(port()));
    EXPECT_EQ(second.start(), "port busy: 127.0.0.1 port " + std::to_string(port()) + " is in use by another program");
    EXPECT_EQ(client->get("/api/v1/dome/0/azimuth").status, 200) << "the first one goes on";
}

TEST_F(ServerTest, LetsItsPortGoWhenItStops) {
    // Read first, because stop() destroys the server that port() asks.
    const std::uint16_t used = port();
    stop();
    FakeDome other;
    alpaca::MemorySettings otherSettings;
    alpaca::AlpacaServer again(other, otherSettings, loopbackOptions(used));
    ASSERT_EQ(again.start(), "");
    HttpClient reconnected(used);
    EXPECT_EQ(reconnected.get("/api/v1/dome/0/azimuth").status, 200);
}

TEST_F(ServerTest, AnAddressThatIsNoNumericAddressIsRefused) {
    alpaca::ServerOptions options = loopbackOptions();
    // The refusal names the address as not numeric.
    options.address = "localhost.invalid";
    alpaca::AlpacaServer other(dome, settings, options);
    EXPECT_EQ(other.start(), "\"localhost.invalid\" is not a numeric IPv4 or IPv6 address");
}

}  // namespace
