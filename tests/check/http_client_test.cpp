#include "check/http_client.h"

#include "support/http_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::HttpServer;
using test::Reply;

const std::string Accepts = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                            "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const std::string ContentType = "Content-type: application/x-www-form-urlencoded\r\n";
// A GET offers compression; a HEAD has no body to compress.
const std::string AcceptEncoding = "Accept-Encoding: gzip, deflate\r\n";

std::string acceptsFor(const std::string& requestLine)
{
    return requestLine.starts_with("GET ") ? Accepts + AcceptEncoding : Accepts;
}
const std::string OkHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The request text of a plain check without proxy, cookie or credentials.
std::string plainRequest(const std::string& requestLine, const std::string& host, const std::string& extra = {})
{
    return requestLine + "\r\nHost: " + host + "\r\n" + acceptsFor(requestLine) + extra + ContentType + "\r\n";
}

template <typename Exception = TException, typename F>
std::string failureOf(F&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

struct Client : TNMHTTP
{
    Client()
    {
        TimeOut = 10000;
        Pump = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
        OnSuccess
            = [this](TNMHTTP&, CmdType kind) { events.push_back(kind == CmdHEAD ? "success HEAD" : "success GET"); };
        OnFailure
            = [this](TNMHTTP&, CmdType kind) { events.push_back(kind == CmdHEAD ? "failure HEAD" : "failure GET"); };
    }
    int pumps = 0;
    std::function<void()> onPump;
    std::vector<std::string> events;
};

} // namespace

TEST(HttpClient, SendsDirectHeadAndGetLineForLine)
{
    HttpServer server({ Reply::bytes(OkHead + "<html>head body</html>"), Reply::bytes(OkHead + "<html>page</html>") });
    Client client;
    client.Head(server.url("/dir/page.html?q=1"));
    EXPECT_EQ(server.request(0), plainRequest("HEAD /dir/page.html?q=1 HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.Header, OkHead);
    EXPECT_EQ(client.Body, "<html>head body</html>"); // HEAD still reads to the close
    EXPECT_EQ(client.Port, server.port());

    client.Get(server.url("/"));
    EXPECT_EQ(server.request(1), plainRequest("GET / HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(client.Body, "<html>page</html>");
    EXPECT_EQ(client.events, (std::vector<std::string> { "success HEAD", "success GET" }));
    EXPECT_FALSE(client.Connected());
}

TEST(HttpClient, ParsesURLsWithoutSchemeAndBareHosts)
{
    HttpServer server({ Reply::bytes(OkHead), Reply::bytes(OkHead), Reply::bytes(OkHead) });
    Client client;
    client.Get(server.hostPort() + "/path/file.txt");
    EXPECT_EQ(server.request(0), plainRequest("GET /path/file.txt HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(client.Path(), "/path/file.txt");

    const std::string bare = "localhost:" + std::to_string(server.port());
    client.Get(bare);
    EXPECT_EQ(server.request(1), plainRequest("GET / HTTP/1.0", "localhost"));
    EXPECT_EQ(client.URL(), bare + "/");
    EXPECT_EQ(client.Host, "localhost");

    client.Head("HTTP://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.request(2), plainRequest("HEAD / HTTP/1.0", "127.0.0.1"));
}

TEST(HttpClient, ProxyGetsTheWholeURLAndOneHostLine)
{
    HttpServer proxy({ Reply::bytes(OkHead + "via proxy") });
    Client client;
    client.Proxy = "127.0.0.1";
    client.ProxyPort = static_cast<int16_t>(proxy.port());
    client.Get("http://pages.example.test:8080/index.html");
    EXPECT_EQ(proxy.request(0),
        "GET http://pages.example.test:8080/index.html HTTP/1.0\r\n"
        "Proxy-Connection: Keep-Alive\r\n"
        "Host: pages.example.test\r\n"
            + Accepts + AcceptEncoding + ContentType + "\r\n");
    EXPECT_EQ(client.Body, "via proxy");
    EXPECT_EQ(client.Port, 8080u);
}

TEST(HttpClient, CredentialsGoAsOneBase64Line)
{
    HttpServer server({ Reply::bytes(OkHead) });
    Client client;
    client.HeaderInfo.UserId = "vantrel-user-0123456";
    client.HeaderInfo.Password = "pass-word-with-29-characters!";
    client.Get(server.url("/secret"));
    EXPECT_EQ(server.request(0),
        plainRequest("GET /secret HTTP/1.0", "127.0.0.1",
            "Authorization: Basic dmFudHJlbC11c2VyLTAxMjM0NTY6cGFzcy13b3JkLXdpdGgtMjktY2hhcmFjdGVycyE=\r\n"));

    EXPECT_EQ(TNMUUProcessor::Encode(""), "");
    EXPECT_EQ(TNMUUProcessor::Encode("f"), "Zg==");
    EXPECT_EQ(TNMUUProcessor::Encode("fo"), "Zm8=");
    EXPECT_EQ(TNMUUProcessor::Encode("foo"), "Zm9v");
    EXPECT_EQ(TNMUUProcessor::Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(TNMUUProcessor::Encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(TNMUUProcessor::Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(TNMUUProcessor::Encode(std::string("\xff\xfe\x00\x80", 4)), "//4AgA==");
}

TEST(HttpClient, OnlyUserIdOrOnlyPasswordSendsNoCredentials)
{
    HttpServer server({ Reply::bytes(OkHead), Reply::bytes(OkHead) });
    Client client;
    client.HeaderInfo.UserId = "user";
    client.Get(server.url("/"));
    client.HeaderInfo.UserId.clear();
    client.HeaderInfo.Password = "secret";
    client.Get(server.url("/"));
    EXPECT_EQ(server.request(0), plainRequest("GET / HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(server.request(1), plainRequest("GET / HTTP/1.0", "127.0.0.1"));
}

TEST(HttpClient, UserAgentLineRules)
{
    struct Case
    {
        std::vector<std::string> before;
        std::string userAgent;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        { { "GET / HTTP/1.0", "Host: h", "" }, "UA/1", { "GET / HTTP/1.0", "Host: h", "User-Agent: UA/1", "" } },
        { { "GET / HTTP/1.0", "", "x", "" }, "UA", { "GET / HTTP/1.0", "User-Agent: UA", "", "x", "" } },
        { { "GET / HTTP/1.0", "Host: h" }, "UA", { "GET / HTTP/1.0", "Host: h", "User-Agent: UA", "" } },
        { { "", "Host: h" }, "UA", { "", "Host: h", "User-Agent: UA", "" } },
        { {}, "UA", { "User-Agent: UA", "" } },
        { { "GET / HTTP/1.0", "" }, "", { "GET / HTTP/1.0", "" } },
    };
    for (const Case& c : cases) {
        TExStringList list;
        for (const auto& line : c.before)
            list.Add(line);
        addUserAgentLine(list, c.userAgent);
        EXPECT_EQ(list.Lines(), c.after) << c.userAgent << " " << c.before.size();
    }

    HttpServer server({ Reply::bytes(OkHead) });
    Client client;
    client.OnAboutToSend = [](TNMHTTP& http) { addUserAgentLine(http.RequestHeaders(), "Mozilla/4.0 (Vantrel)"); };
    client.Head(server.url("/"));
    EXPECT_EQ(server.request(0),
        "HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + Accepts + ContentType + "User-Agent: Mozilla/4.0 (Vantrel)\r\n\r\n");
}

TEST(HttpClient, HeaderListSetsByNameWithoutCase)
{
    TExStringList list;
    list.Add("GET / HTTP/1.0");
    list.Add("no colon here");
    list.Add("host: old");
    list.SetValue("Host", "new");
    list.SetValue("X-Extra", "1");
    list.SetValue("no colon here", "v");
    EXPECT_EQ(list.Lines(),
        (std::vector<std::string> {
            "GET / HTTP/1.0", "no colon here", "Host: new", "X-Extra: 1", "no colon here: v" }));
    EXPECT_EQ(list.IndexOfName("HOST"), 2);
    EXPECT_EQ(list.IndexOfName("Accept"), -1);
    EXPECT_EQ(list.Text(), "GET / HTTP/1.0\r\nno colon here\r\nHost: new\r\nX-Extra: 1\r\nno colon here: v\r\n");

    // The owner's Referer, From and User-Agent values go in by name.
    HttpServer server({ Reply::bytes(OkHead) });
    Client client;
    client.HeaderInfo.Referer = "http://from.example.test/";
    client.HeaderInfo.LocalMailAddress = "agent text";
    client.HeaderInfo.LocalProgram = "me@example.test";
    client.Get(server.url("/"));
    EXPECT_EQ(server.request(0),
        plainRequest("GET / HTTP/1.0", "127.0.0.1",
            "User-Agent: agent text\r\nFrom: me@example.test\r\nReferer: http://from.example.test/\r\n"));
}

TEST(HttpClient, RedirectToAbsolutePathKeepsHost)
{
    HttpServer server({ Reply::bytes("HTTP/1.0 302 Found\r\nLocation: /moved/here.html\r\n\r\nmoved"),
        Reply::bytes(OkHead + "final") });
    Client client;
    client.Get(server.url("/old.html"));
    EXPECT_EQ(server.request(0), plainRequest("GET /old.html HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(server.request(1), plainRequest("GET /moved/here.html HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(client.Header, OkHead);
    EXPECT_EQ(client.Body, "final");
    EXPECT_EQ(client.events, (std::vector<std::string> { "success GET" }));
}

TEST(HttpClient, RedirectToBareFileNameStaysOnTheServer)
{
    HttpServer server(
        { Reply::bytes("HTTP/1.0 301 Moved\r\nLocation: next.html\r\n\r\n"), Reply::bytes(OkHead + "next") });
    Client client;
    client.Head(server.url("/deep/start.html"));
    EXPECT_EQ(server.request(1), plainRequest("HEAD /next.html HTTP/1.0", "127.0.0.1"));
    EXPECT_EQ(client.URL(), server.url("/next.html"));
    EXPECT_EQ(client.Body, "next");
}

TEST(HttpClient, CookieAndCredentialsStayWithTheirHost)
{
    HttpServer other({ Reply::bytes(OkHead + "other") });
    HttpServer origin(
        { Reply::bytes("HTTP/1.0 302 Found\r\nSet-Cookie: session=abc; path=/\r\nLocation: http://localhost:"
              + std::to_string(other.port()) + "/landing\r\n\r\n"),
            Reply::bytes(OkHead + "again") });
    Client client;
    client.HeaderInfo.UserId = "user";
    client.HeaderInfo.Password = "secret";
    client.Get(origin.url("/start"));
    const std::string auth = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
    EXPECT_EQ(origin.request(0), plainRequest("GET /start HTTP/1.0", "127.0.0.1", auth));
    EXPECT_EQ(other.request(0), plainRequest("GET /landing HTTP/1.0", "localhost"));
    EXPECT_EQ(client.Body, "other");
    EXPECT_EQ(client.HeaderInfo.Cookie, "session=abc; path=/");

    // A later request to the host that set the cookie carries it.
    client.Get(origin.url("/later"));
    EXPECT_EQ(
        origin.request(1), plainRequest("GET /later HTTP/1.0", "127.0.0.1", "Cookie: session=abc; path=/\r\n" + auth));
}

TEST(HttpClient, CookieOfARedirectionGoesToTheSameHost)
{
    HttpServer server({ Reply::bytes("HTTP/1.0 302 Found\r\nSet-Cookie: id=7\r\nLocation: /in\r\n\r\n"),
        Reply::bytes("HTTP/1.0 200 OK\r\nSet-Cookie:ignored\r\n\r\n"),
        Reply::bytes("HTTP/1.0 200 OK\r\nSet-Cookie: x=1\rEvil: 2\r\n\r\n") });
    Client client;
    client.Get(server.url("/"));
    EXPECT_EQ(server.request(1), plainRequest("GET /in HTTP/1.0", "127.0.0.1", "Cookie: id=7\r\n"));
    EXPECT_EQ(client.CookieReceived(), ""); // a field name is known only with a blank after its colon
    EXPECT_EQ(client.HeaderInfo.Cookie, "id=7");
    client.Get(server.url("/"));
    EXPECT_EQ(client.CookieReceived(), "x=1");
}

TEST(HttpClient, RedirectionsAreBounded)
{
    std::vector<Reply> loop(21, Reply::bytes("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"));
    HttpServer looping(loop);
    Client client;
    EXPECT_EQ(failureOf([&] { client.Get(looping.url("/loop")); }), "Too many redirections");
    EXPECT_EQ(looping.connectionCount(), 21u);

    std::vector<Reply> twenty(20, Reply::bytes("HTTP/1.0 307 Again\r\nLocation: /loop\r\n\r\n"));
    twenty.push_back(Reply::bytes(OkHead + "done"));
    HttpServer ending(twenty);
    client.Get(ending.url("/loop"));
    EXPECT_EQ(ending.connectionCount(), 21u);
    EXPECT_EQ(client.Body, "done");
}

TEST(HttpClient, RedirectHandlerCanStopTheTransaction)
{
    HttpServer server({ Reply::bytes("HTTP/1.0 302 Found\r\nLocation: /else\r\n\r\nthis page") });
    Client client;
    int redirects = 0;
    client.OnRedirect = [&](TNMHTTP& http, bool& handled) {
        ++redirects;
        EXPECT_EQ(http.URL(), "/else");
        handled = true;
    };
    client.Get(server.url("/"));
    EXPECT_EQ(redirects, 1);
    EXPECT_EQ(client.StatusCode(), 302);
    EXPECT_EQ(client.Body, "this page");
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_TRUE(client.events.empty());
}

TEST(HttpClient, ErrorStatusIsNoException)
{
    HttpServer server({ Reply::bytes("HTTP/1.0 404 Not Found\r\n\r\n<h1>gone</h1>"),
        Reply::bytes("HTTP/1.0 401 Unauthorized\r\n\r\n") });
    Client client;
    client.Get(server.url("/missing"));
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.Body, "<h1>gone</h1>");
    EXPECT_EQ(client.Header, "HTTP/1.0 404 Not Found\r\n\r\n");
    int asked = 0;
    client.OnAuthenticationNeeded = [&](TNMHTTP&) { ++asked; };
    client.Head(server.url("/closed"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(client.events, (std::vector<std::string> { "failure GET", "failure HEAD" }));
}

TEST(HttpClient, ReadsAnswersThatComeInPieces)
{
    std::string big(200000, 'z');
    HttpServer server({ Reply::inPieces({ "HTTP/1.0 200 O", "K\r\nX-A: 1\r", "\n\r", "\nbody ", big }, 2) });
    Client client;
    client.Get(server.url("/"));
    EXPECT_EQ(client.Header, "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n");
    EXPECT_EQ(client.Body, "body " + big);
}

TEST(HttpClient, FailuresOfTheURL)
{
    Client client;
    EXPECT_EQ(failureOf([&] { client.Get(""); }), "Empty URL");
    EXPECT_EQ(
        failureOf<TConvertError>([&] { client.Get("http://127.0.0.1:8o/"); }), "'8o' is not a valid integer value");
    EXPECT_EQ(failureOf<TConvertError>([&] { client.Get("http://127.0.0.1:/"); }), "'' is not a valid integer value");
    EXPECT_EQ(
        failureOf<TConvertError>([&] { client.Get("http://127.0.0.1:70000/"); }), "'70000' is out of the port range");
    EXPECT_EQ(failureOf([&] { client.Get("http://127.0.0.1/" + std::string(8192, 'a')); }), "URL too long");
    EXPECT_EQ(failureOf([&] { client.Get("http://127.0.0.1/a\r\nX: y"); }), "Invalid character in URL");
    client.InputFileMode = true;
    EXPECT_EQ(failureOf([&] { client.Get("http://127.0.0.1/"); }), "File mode is not supported");
}

TEST(HttpClient, LongPathsAndLocationsAreTakenWhole)
{
    const std::string longPath = "/" + std::string(3000, 'p');
    const std::string longLocation = "/" + std::string(5000, 'l');
    HttpServer server(
        { Reply::bytes("HTTP/1.0 302 Found\r\nLocation: " + longLocation + "\r\n\r\n"), Reply::bytes(OkHead) });
    const std::string longReferer = "http://r.example.test/" + std::string(20000, 'r');
    Client client;
    client.HeaderInfo.Referer = longReferer;
    client.Get(server.url(longPath));
    const std::string referer = "Referer: " + longReferer + "\r\n";
    EXPECT_EQ(server.request(0), plainRequest("GET " + longPath + " HTTP/1.0", "127.0.0.1", referer));
    EXPECT_EQ(server.request(1), plainRequest("GET " + longLocation + " HTTP/1.0", "127.0.0.1", referer));
    EXPECT_GT(server.request(0).size(), 16384u);
}

TEST(HttpClient, ConnectFailures)
{
    Client client;
    int failed = 0;
    client.OnConnectionFailed = [&](TPowersock&) { ++failed; };
    EXPECT_EQ(
        failureOf<TSocketError>([&] { client.Get("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/"); }),
        "Connection Failed");

    test::SilentListener listener;
    client.TimeOut = 150;
    const std::string silent = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Head(silent); }), "Connection Timed out");
    client.TimeOut = 10000;
    client.pumps = 0;
    client.onPump = [&] {
        if (client.pumps == 5)
            client.Cancel();
    };
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Head(silent); }), "Connection Canceled");
    EXPECT_EQ(failed, 3);
    client.onPump = nullptr;

    client.OnStatus = [](TPowersock& sock, const std::string& text) {
        if (text == "Resolve Host")
            sock.Cancel();
    };
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get("http://localhost:1/"); }), "Host Lookup Canceled");
    client.OnStatus = nullptr;

    // Every failure above leaves the client ready for the next request.
    HttpServer server({ Reply::bytes(OkHead + "works") });
    client.Get(server.url("/"));
    EXPECT_EQ(client.Body, "works");
    EXPECT_TRUE(client.events == std::vector<std::string> { "success GET" });
}

TEST(HttpClient, CancelWhileReadingTheHeadOrTheBody)
{
    HttpServer server(
        { Reply::stall("HTTP/1.0 200 OK\r\n"), Reply::stall(OkHead + "half a bo"), Reply::bytes(OkHead + "ok") });
    Client client;
    // Cancel once the client holds what the server sent before it went silent.
    client.onPump = [&] {
        if (client.Header == "HTTP/1.0 200 OK\r\n")
            client.Cancel();
    };
    EXPECT_EQ(failureOf<TAbortError>([&] { client.Get(server.url("/")); }), "Socket readln aborted");
    client.onPump = [&] {
        if (client.Header == OkHead && client.Body == "half a bo")
            client.Cancel();
    };
    EXPECT_EQ(failureOf<TAbortError>([&] { client.Get(server.url("/")); }), "Socket capture aborted");
    EXPECT_EQ(client.Header, OkHead);
    client.onPump = nullptr;
    client.Get(server.url("/"));
    EXPECT_EQ(client.Body, "ok");
    EXPECT_EQ(server.connectionCount(), 3u);
}

TEST(HttpClient, SilenceAfterTheConnectTimesOut)
{
    HttpServer server({ Reply::stall(), Reply::stall("HTTP/1.0 200 OK\r\n\r\nstill") });
    Client client;
    client.TimeOut = 150;
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Receive Timed out");
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Receive Timed out");
    EXPECT_TRUE(client.events.empty());
}

TEST(HttpClient, BrokenAnswersFailTheRequest)
{
    std::string manyLines;
    for (int i = 0; i < 1100; ++i)
        manyLines += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    HttpServer server({
        Reply::bytes(""),
        Reply::bytes("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"),
        Reply::bytes("HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'x') + "\r\n\r\n"),
        Reply::bytes("HTTP/1.0 200 OK\r\n" + manyLines + "\r\n"),
        Reply::bytes(OkHead + std::string(TNMHTTP::MaxBodyLength + 1, 'b')),
        Reply::bytes("garbage\n\nbody"),
    });
    Client client;
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Incomplete response");
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Incomplete response");
    EXPECT_EQ(client.Header, "");
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Response header line too long");
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Response header too large");
    EXPECT_EQ(client.Header, "");
    EXPECT_EQ(failureOf<TSocketError>([&] { client.Get(server.url("/")); }), "Response body too large");
    EXPECT_EQ(client.Body, "");
    EXPECT_TRUE(client.events.empty());

    // No status code at all is code 0: the transaction ends there, the caller judges the status line.
    client.Get(server.url("/"));
    EXPECT_EQ(client.StatusCode(), 0);
    EXPECT_EQ(client.Header, "garbage\n\n");
    EXPECT_EQ(client.Body, "body");
}

TEST(HttpClient, CancelDuringARedirectedAnswerIsNotLost)
{
    HttpServer server({ Reply::bytes("HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"), Reply::bytes(OkHead) });
    Client client;
    client.OnStatus = [](TPowersock& sock, const std::string& text) {
        if (text == "Disconnecting")
            sock.Cancel();
    };
    EXPECT_EQ(failureOf<TAbortError>([&] { client.Get(server.url("/")); }), "Socket capture aborted");
    EXPECT_EQ(server.connectionCount(), 1u);
}
