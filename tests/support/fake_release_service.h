#pragma once
// A fake release-message service: GET /channels/{channel}/messages answers, for the right bearer
// credential and the channel "ferrowick_stable", with the answer set by the test (a JSON list of
// messages by default). A wrong or missing credential gets 401, another channel 404.
//
// The answer may be changed at any time, also while the fake serves. The silent service
// (set_silent) and a refused connection (closed_port) come from FakeServer.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.h"

namespace test_support {

class FakeReleaseService : public FakeServer {
public:
    static constexpr std::string_view CHANNEL = "ferrowick_stable";
    // The length of a real credential: 76 characters of base64 text.
    static constexpr std::string_view DEFAULT_TOKEN =
        "ZmFrZS1yZWxlYXNlLXRva2VuLWZvci10ZXN0cy1vbmx5LW5ldmVyLWEtcmVhbC1jcmVkZW50aWFs";

    // A service that accepts `token`; serve it with start() or start_on(port).
    explicit FakeReleaseService(std::string token = std::string(DEFAULT_TOKEN));
    // Stops serving before the service's own state goes.
    ~FakeReleaseService() override;

    // A JSON list of messages whose "content" entries are these texts, newest first.
    static std::string messages(const std::vector<std::string>& contents);

    // Answers an authorised query with `status` and `body` as they are.
    void set_answer(std::string body, int status = 200);
    // Answers an authorised query with messages(contents).
    void publish(const std::vector<std::string>& contents) { set_answer(messages(contents)); }

    // "http://127.0.0.1:PORT", the service's address as a build is given it.
    std::string url() const;
    const std::string& token() const { return _token; }

private:
    std::string _token;
    mutable std::mutex _settings;
    std::string _body = "[]";
    int _status = 200;
};

}  // namespace test_support
