#pragma once
// A fake ElectroLogIXS unit with a client logged in to it, and the messages the client sends.
// Header-only: the support library does not link the client.

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "support/fake_ixs_unit.h"

namespace logixsweb {

// Readable failure messages of GoogleTest for the client's maps.
inline void print_part(const std::string& text, std::ostream* os) {
    *os << '"' << text << '"';
}
inline void print_part(std::int64_t number, std::ostream* os) {
    *os << number;
}
inline void print_part(const std::optional<std::string>& key, std::ostream* os) {
    if (key)
        print_part(*key, os);
    else
        *os << "(no name)";
}
inline void print_part(const std::pair<bool, std::optional<ClearSetRunTimes>>& value,
                       std::ostream* os) {
    *os << (value.first ? "(true, " : "(false, ");
    if (value.second)
        *os << "(\"" << value.second->clear_time << "\", \"" << value.second->set_time << "\", \""
            << value.second->run_time << "\"))";
    else
        *os << "none)";
}
template <class Key, class Value>
void PrintTo(const InsertionOrderedMap<Key, Value>& map, std::ostream* os) {
    *os << "{";
    for (const auto& [key, value] : map) {
        print_part(key, os);
        *os << ": ";
        print_part(value, os);
        *os << ", ";
    }
    *os << "}";
}

}  // namespace logixsweb

namespace test_support {

// Every message a client sends, collected through a direct connection (on any thread).
class IxsMessageLog {
public:
    explicit IxsMessageLog(logixsweb::IXSInterface& client) {
        QObject::connect(&client, &logixsweb::IXSInterface::ixs_sig,
                         [this](const logixsweb::IXSMessage& message) {
                             std::lock_guard lock(_mutex);
                             _messages.push_back(message);
                             _changed.notify_all();
                         });
    }
    std::vector<logixsweb::IXSMessage> all() const {
        std::lock_guard lock(_mutex);
        return _messages;
    }
    // The first member of each message, in order.
    std::vector<logixsweb::IXSInterfaceSendSignals> members() const {
        std::vector<logixsweb::IXSInterfaceSendSignals> out;
        for (const auto& message : all()) out.push_back(message.entries().at(0).first);
        return out;
    }
    // The messages that hold `member`.
    std::vector<logixsweb::IXSMessage> with(logixsweb::IXSInterfaceSendSignals member) const {
        std::vector<logixsweb::IXSMessage> out;
        for (const auto& message : all())
            if (message.contains(member)) out.push_back(message);
        return out;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _messages.clear();
    }
    // Waits until `count` messages hold `member`; false when a generous bound passes first.
    bool wait_for(logixsweb::IXSInterfaceSendSignals member, std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(60), [&] {
            std::size_t seen = 0;
            for (const auto& message : _messages) seen += message.contains(member) ? 1 : 0;
            return seen >= count;
        });
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<logixsweb::IXSMessage> _messages;
};

// A started fake unit and a client that has logged in to it; messages are collected from
// after the login on.
struct LoggedInIxsClient {
    LoggedInIxsClient() {
        unit.start();
        client = std::make_unique<logixsweb::IXSInterface>(
            unit.address(), std::string(FakeIxsUnit::DEFAULT_USERNAME),
            std::string(FakeIxsUnit::DEFAULT_PASSWORD));
        client->attempt_login();
        log = std::make_unique<IxsMessageLog>(*client);
        unit.clear_requests();
    }
    // The client goes first: its last scrape may still send to the log.
    ~LoggedInIxsClient() { client.reset(); }
    LoggedInIxsClient(const LoggedInIxsClient&) = delete;
    LoggedInIxsClient& operator=(const LoggedInIxsClient&) = delete;
    // The targets ("/page.html?page=0&") of the GETs the unit received, in order.
    std::vector<std::string> get_targets() const {
        std::vector<std::string> out;
        for (const auto& request : unit.requests())
            if (request.method == "GET") out.push_back(request.target);
        return out;
    }

    FakeIxsUnit unit;
    std::unique_ptr<logixsweb::IXSInterface> client;
    std::unique_ptr<IxsMessageLog> log;
};

}  // namespace test_support
