/*
 * Serves a fake release-message endpoint on top of FakeServer. The constructor registers one GET
 * route that checks the bearer credential first and the channel second. Only a request that passes
 * both gets the status and body last stored by set_answer, read under _settings. messages builds
 * the JSON list that publish stores.
 */
#include "support/fake_release_service.h"

#include <fmt/format.h>

namespace test_support {
namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            out += fmt::format("\\u{:04x}", b);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

FakeReleaseService::FakeReleaseService(std::string token) : _token(std::move(token)) {
    on_get(R"(/channels/([^/]+)/messages)",
           [this](const httplib::Request& req, httplib::Response& res) {
               if (req.get_header_value("Authorization") != "Bearer " + _token) {
                   res.status = 401;
                   res.set_content(R"({"error": "unauthorized"})", "application/json");
                   return;
               }
               if (req.matches[1].str() != CHANNEL) {
                   res.status = 404;
                   res.set_content(R"({"error": "no such channel"})", "application/json");
                   return;
               }
               // Reading both under the lock keeps a concurrent set_answer from pairing an old
               // status with a new body.
               std::lock_guard lock(_settings);
               res.status = _status;
               res.set_content(_body, "application/json");
           });
}

FakeReleaseService::~FakeReleaseService() {
    stop();
}

std::string FakeReleaseService::messages(const std::vector<std::string>& contents) {
    std::string out = "[";
    for (const auto& content : contents) {
        if (out.size() > 1) out += ", ";
        // Each id is the length of the list text built so far, so the first message gets id 1 and
        // later ids only grow.
        out += R"({"id": )" + std::to_string(out.size()) + R"(, "content": )" +
               json_string(content) + "}";
    }
    return out + "]";
}

void FakeReleaseService::set_answer(std::string body, int status) {
    std::lock_guard lock(_settings);
    _body = std::move(body);
    _status = status;
}

std::string FakeReleaseService::url() const {
    return "http://" + address();
}

}  // namespace test_support
