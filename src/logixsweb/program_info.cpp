// The program checksums, the linked-locations table and the list of live status pages.

#include <re2/re2.h>

#include "logixsweb/ixs_interface.h"
#include "logixsweb/page_limits.h"

namespace logixsweb {
namespace html = platform::html;

// Fetches the vital page, then the non-vital one, and emits and returns vital CRC, vital checksum,
// non-vital CRC and non-vital checksum as one string; a missing id on either page throws before
// anything is emitted.
std::string IXSInterface::get_crc_chk_combo() {
    const std::string vital =
        _id_values_from_url(_url() + "general_vital_program.html", "VCRC.value", "VCKS.value");
    const std::string non_vital = _id_values_from_url(_url() + "general_non-vital_program.html",
                                                      "NVCRC2.value", "NVCKS.value");
    const std::string combination = vital + non_vital;
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::CRC_CHK_COMBO, combination));
    return combination;
}

std::string IXSInterface::_id_values_from_url(const std::string& page_url,
                                              const std::string& crc_id,
                                              const std::string& chk_id) const {
    const std::string page_text = _get_page(page_url).text();
    const html::Document soup = _soup_from_page_text(page_text, page_url);
    const auto crc = soup.find("", {{.name = "id", .value = crc_id}});
    const auto chk = soup.find("", {{.name = "id", .value = chk_id}});
    if (!crc || !chk)
        throw WebpageFormatError("The webpage was not of the expected format. " + crc_id + " or " +
                                 chk_id + " tag could not be found.\nWeb Page text:\n" + page_text);
    return crc->text() + chk->text();
}

void IXSInterface::_get_links_table() {
    const std::string page_url = _url() + "configuration_vital_comm.html?port_num=6&";
    const html::Document soup = _soup_from_page_text(_get_page(page_url).text(), page_url);
    LinkedLocsTable cells = soup.find_all("td", {{.name = "class", .value = "paramtitle"}});
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::LINKED_LOCS_TABLE, std::move(cells)));
    // Set only after the emit, so a fetch or parse that throws leaves it false and the next
    // _collect_program_info fetches the table again.
    _got_links_table = true;
}

void IXSInterface::_get_status_page_urls() {
    // Captures only the total after the slash: "Page 1/12" gives "12", hence URLs for pages 0 to
    // 11.
    static const RE2 page_count_pattern(R"(Page (?:\d+)/(\d+))");
    const std::string page_url = _url() + "status_all_statuses_realtime.html?page=0&";
    const std::string page_text = _get_page(page_url).text();
    const html::Document soup = _soup_from_page_text(page_text, page_url);
    const auto cell = soup.find("td", {{.name = "class", .value = "paramdetail_simple"}});
    if (!cell)
        throw WebpageFormatError(
            "The webpage was not of the expected format. Could not find paramdetail_simple to get "
            "the number of status pages.\nWeb Page text:\n" +
            page_text);
    const std::optional<std::string> first_child = cell->first_child_string();
    // A cell with no content throws std::out_of_range, not WebpageFormatError.
    if (!first_child) throw std::out_of_range("the paramdetail_simple cell has no content");
    const std::string count_text = trim_white_space(*first_child);
    std::string count_digits;
    if (!RE2::PartialMatch(count_text, page_count_pattern, &count_digits))
        throw WebpageFormatError("Cannot cannot find the page number.\nWeb Page text:\n" +
                                 page_text);
    // Bounded before the reserve, so a count such as 999999999 throws instead of allocating.
    const std::size_t page_count = checked_page_count(count_digits, page_url, page_text);

    std::vector<std::string> status_urls;
    status_urls.reserve(page_count);
    for (std::size_t n = 0; n < page_count; ++n)
        status_urls.push_back(_url() +
                              "status_all_statuses_realtime.html?page=" + std::to_string(n) + "&");
    // Replaced whole in one store; a scrape running meanwhile keeps the snapshot it already took.
    _status_urls.store(std::move(status_urls));
}

// Runs in this order: status URLs, timer settings and URLs, the links table until it has once
// succeeded, then PROG_INFO_COMPLETE; a throw in any step skips the later ones and the completion
// message, while lists already stored stay.
void IXSInterface::_collect_program_info() {
    _get_status_page_urls();
    _get_timers_info();
    if (!_got_links_table) _get_links_table();
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::PROG_INFO_COMPLETE, true));
}

}  // namespace logixsweb
