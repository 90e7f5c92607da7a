#include "logixsweb/ixs_interface.h"

#include <exception>

#include "logixsweb/logix_login_hash.h"

namespace logixsweb {
namespace http = platform::http;
namespace {

constexpr std::string_view REFRESH_CONFIRM = "0;URL=/confirmLogon.html";
constexpr std::string_view REFRESH_ACCEPTED = "0;URL=/general_information.html";

// Runs one exchange and turns the failures that mean "the unit could not be reached" into
// DisconnectError with `message`, keeping the HTTP error as its cause. Every other failure of
// the HTTP layer passes unconverted.
template <class Exchange>
http::Response converting_disconnects(const std::string& message, Exchange&& exchange) {
    try {
        return exchange();
    } catch (const http::ConnectError&) {
        std::throw_with_nested(DisconnectError(message));
    } catch (const http::ConnectTimeout&) {
        std::throw_with_nested(DisconnectError(message));
    } catch (const http::ConnectionClosed&) {
        std::throw_with_nested(DisconnectError(message));
    } catch (const http::BodyTimeout&) {
        std::throw_with_nested(DisconnectError(message));
    }
}

}  // namespace

IXSInterface::IXSInterface(std::string ip, std::string username, std::string password)
    : QObject(nullptr),
      _ip(std::move(ip)),
      _username(std::move(username)),
      _password(std::move(password)) {
    // A queued connection copies the message, which needs the type known to Qt at run time.
    static const int registered = qRegisterMetaType<IXSMessage>();
    static const int registered_request = qRegisterMetaType<IXSRequest>();
    static const int registered_handle = qRegisterMetaType<IXSRequestHandle>();
    (void)registered;
    (void)registered_request;
    (void)registered_handle;
}

IXSInterface::~IXSInterface() {
    {
        // A receiver reached by a pending scrape may restart polling while the timers are waited
        // for; a timer armed from now on would outlive the wait.
        std::lock_guard lock(_armed_mutex);
        _closing = true;
    }
    // Destroyed by a receiver on one of its own timer threads, which cannot wait for itself, the
    // client still waits for every other timer; that thread finds _exists cleared.
    _stop_polling(false);
    _exists->store(false);
}

void IXSInterface::_emit_sig(const IXSMessage& message) {
    emit ixs_sig(message);
}

std::string IXSInterface::_url() const {
    return "http://" + _ip + "/";
}

http::Headers IXSInterface::_minimum_header() const {
    return {
        {"Cookie", "SessionID=" + _cookie_sid.load()},
        {"Host", _ip},
        {"Connection", "keep-alive"},
        {"Origin", _url()},
    };
}

http::Timeouts IXSInterface::_timeouts() const {
    return http::Timeouts{.connect = TIMEOUT, .idle = TIMEOUT};
}

http::Response IXSInterface::_get_page(const std::string& page_url,
                                       const UseHeaders& use_headers) const {
    http::Headers headers;
    if (const bool* use_minimum = std::get_if<bool>(&use_headers)) {
        if (*use_minimum) headers = _minimum_header();
    } else {
        headers = std::get<http::Headers>(use_headers);
    }
    return converting_disconnects("Unable to fetch " + page_url,
                                  [&] { return http::get(page_url, headers, _timeouts()); });
}

http::Response IXSInterface::_post_page(const std::string& page_url,
                                        const http::FormFields& payload) const {
    const http::Headers headers = _minimum_header();
    return converting_disconnects("Unable to post to " + page_url, [&] {
        return http::post_form(page_url, headers, payload, _timeouts());
    });
}

platform::html::Document IXSInterface::_soup_from_page_text(const std::string& page_text,
                                                            const std::string& page_url) {
    try {
        return platform::html::Document::parse(page_text);
    } catch (const platform::html::LookupError&) {
        std::throw_with_nested(
            WebpageFormatError("Page URL:\n" + page_url + "\nWeb Page:\n" + page_text));
    }
}

std::pair<std::string, std::string> IXSInterface::_login_info_from_equip() const {
    const std::string root_url = _url();
    const http::Response login_page = _get_page(root_url, false);
    const std::string page_text = login_page.text();
    const platform::html::Document soup = _soup_from_page_text(page_text, root_url);

    const auto location_input =
        soup.find("input", {{.name = "id", .value = std::string("locationID")}});
    const auto session_input =
        soup.find("input", {{.name = "id", .value = std::string("tempSessionID")}});
    if (!location_input || !session_input)
        throw WebpageFormatError(
            "The webpage was not of the expected format. Could not find locationID or "
            "tempSessionID tags.\nWeb Page text:\n" +
            page_text + "\n");
    // A missing "value" attribute throws MissingAttribute, which is not of the client's family.
    return {location_input->attribute_at("value"), session_input->attribute_at("value")};
}

void IXSInterface::attempt_login() {
    const auto [locationid, temp_sessionid] = _login_info_from_equip();
    const std::string login_hash =
        LogixLoginHash().get_login_hash(temp_sessionid, locationid, _password);
    const http::FormFields login_form{
        {"query_name", "logon"},    {"username", _username},           {"password", ""},
        {"locationID", locationid}, {"tempSessionID", temp_sessionid}, {"hash", login_hash},
    };
    _cookie_sid.store(temp_sessionid);

    http::Response post_response = _post_page(_url() + "login.cgi", login_form);
    // A missing "Refresh" header throws MissingHeader, which is not of the client's family.
    if (post_response.header_at("Refresh") == REFRESH_CONFIRM) {
        const http::FormFields confirm_form{{"query_name", "confirmLogon"}, {"login", "Continue"}};
        post_response = _post_page(_url() + "confirmLogin.cgi", confirm_form);
    }
    if (post_response.header_at("Refresh") == REFRESH_ACCEPTED) {
        _emit_sig(IXSMessage(IXSInterfaceSendSignals::LOGIN_SUCCESS, true));
        return;
    }
    _cookie_sid.store("");
    throw UsernamePasswordError("The username / password was rejected.");
}

}  // namespace logixsweb
